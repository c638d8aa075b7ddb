// Confidence intervals in the station report, and the fit table of the
// distribution comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "analysis/compare.hpp"
#include "analysis/station.hpp"
#include "shell/station.hpp"
#include "uncertainty/refit.hpp"

namespace zorv {
namespace {

// Runs the station report and the distribution comparison against a frontend that stores what they
// send it, then checks the stored text, figures and returned results. Report lines and figures
// pile up in the order they arrive, so each run whose output is judged separately gets its own
// recorder. The ticks must be set before a comparison runs, because they are handed back as the
// user's choice of distributions.
class Rec : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override { figures.push_back(f); }
  std::vector<bool> choicefig() override { return ticked; }
  bool has(const std::string& s) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(s) != std::string::npos; });
  }
  std::vector<std::string> lines;
  std::vector<Figure> figures;
  std::vector<bool> ticked;
};

StationTable table() { return qload(std::string(ZORV_TEST_DATA) + "/us_mi_southwest.dat"); }

// Reading stops at the first token that is not a number, so a row with text in a column gives a
// smaller count.
int numbers(const std::string& line) {
  std::istringstream in(line);
  int k = 0;
  for (double v; in >> v;) ++k;
  return k;
}

// The pointer refers into the recorder's own vector, so it holds only while that recorder lives
// and no further figure is drawn. It is null when figure 4 was not drawn.
const Figure* probplotof(const Rec& r) {
  for (const Figure& f : r.figures)
    if (f.number == 4) return &f;
  return nullptr;
}

TEST(StationCi, OffByDefaultTheReportIsUnchanged) {
  Rec r;
  Settings s;
  s.method = 2;
  zorvmom(table(), s, 0, r);
  EXPECT_TRUE(r.has("Obs.(approx.)      SE \n") || r.has("Obs.(approx.)      SE "));
  EXPECT_FALSE(r.has("lower"));
  EXPECT_FALSE(r.has("bootstrap"));
  const auto legend = probplotof(r)->legendentries();
  EXPECT_NE(std::find(legend.begin(), legend.end(), "95% CI"), legend.end());
}

TEST(StationCi, BootstrapColumnsNoteAndBandForEveryMethod) {
  const StationTable t = table();
  for (int meth : {1, 2, 3}) {
    Rec r;
    Settings s;
    s.method = meth;
    s.bias = 1;
    s.a = -0.44;
    s.b = 0.12;
    // Only the method and the number of resamples are set here; the 90% level and the seed
    // expected in the note below come from the defaults.
    s.ci.method = 1;
    s.ci.B = 200;
    const StationResult res = meth == 1 ? zorvmlk(t, s, r) : meth == 2 ? zorvmom(t, s, 0, r) : zorvpwm(t, s, 0, r);
    ASSERT_TRUE(res.valid) << meth;
    // The resamples are fitted as the report fits: same parameters from the record.
    const RecordFit again = fitrecord({&family(s.distno), meth, s.bias, s.a, s.b}, t.record(0));
    ASSERT_EQ(again.para.size(), res.spara.size());
    for (size_t k = 0; k < res.spara.size(); ++k) EXPECT_DOUBLE_EQ(again.para[k], res.spara[k]) << meth;

    EXPECT_TRUE(r.has("90% lower     90% upper")) << meth;
    EXPECT_TRUE(r.has("Parametric bootstrap: 90% percentile intervals, B = 200, seed 20030305")) << meth;
    // Many failed resamples are said to narrow the interval.
    EXPECT_EQ(r.has("of the resamples could not be fitted: the interval"), 20 * res.ci.iv.failed > res.ci.iv.B) << meth;
    ASSERT_EQ(res.quantiles.size(), 5u);
    // A NaN limit fails this comparison too, so every row must have both limits.
    for (const QuantileRow& q : res.quantiles) EXPECT_TRUE(q.cilower < q.ciupper) << meth;
    // Percentile limits come from the resamples and need not enclose the estimate, so this is
    // asked of the first return period only.
    EXPECT_TRUE(res.quantiles[0].cilower < res.quantiles[0].atsite && res.quantiles[0].atsite < res.quantiles[0].ciupper);
    const auto row = std::find_if(r.lines.begin(), r.lines.end(), [](const std::string& l) { return l.rfind("  10.00", 0) == 0; });
    ASSERT_NE(row, r.lines.end());
    // The six usual columns, T to SE, and the two limits.
    EXPECT_EQ(numbers(*row), 8);
    const auto legend = probplotof(r)->legendentries();
    EXPECT_NE(std::find(legend.begin(), legend.end(), "90% bootstrap CI"), legend.end()) << meth;
    EXPECT_EQ(std::find(legend.begin(), legend.end(), "95% CI"), legend.end()) << meth;
  }
}

TEST(StationCi, ProfileOnlyForMaximumLikelihood) {
  const StationTable t = table();
  Settings s;
  s.ci.method = 2;
  s.method = 2;
  Rec mom;
  const StationResult m = zorvmom(t, s, 0, mom);
  EXPECT_TRUE(mom.has("***No confidence intervals: profile-likelihood intervals are for ML fits"));
  EXPECT_FALSE(mom.has("lower"));
  // The refusal costs only the limits: the quantile rows are still there, with NaN in place of the
  // interval.
  EXPECT_TRUE(std::isnan(m.quantiles[0].cilower));
  s.method = 1;
  Rec ml;
  const StationResult l = zorvmlk(t, s, ml);
  ASSERT_TRUE(l.valid);
  EXPECT_TRUE(ml.has("Profile likelihood: 90% intervals"));
  // The likelihood peaks at the estimate, so a profile interval has to enclose it, here in every
  // row.
  for (const QuantileRow& q : l.quantiles) EXPECT_TRUE(q.cilower < q.atsite && q.atsite < q.ciupper);
  const auto legend = probplotof(ml)->legendentries();
  EXPECT_NE(std::find(legend.begin(), legend.end(), "90% profile CI"), legend.end());
}

TEST(FitTableOfComparison, TheChosenDistributionsRankedAfterTheNotices) {
  const StationTable t = table();
  Settings s;
  s.method = 3;
  Rec r;
  r.ticked.assign(13, false);
  // Distribution numbers count from 1 and the ticks from 0.
  for (int d : {1, 2, 5, 13}) r.ticked[static_cast<size_t>(d - 1)] = true;  // gev pe3 ev1 lp3
  const DistComparison c = zorvpwmdist(t, s, r);
  ASSERT_EQ(c.table.rows.size(), 4u);  // the normal reference is not a row
  EXPECT_TRUE(c.table.rows[0].best);
  // The row before a valid one is compared whether valid or not, so a NaN AIC ranked above a valid
  // fit would fail here.
  for (size_t k = 1; k < c.table.rows.size(); ++k)
    if (c.table.rows[k].valid) {
      EXPECT_LE(c.table.rows[k - 1].aic, c.table.rows[k].aic);
    }
  EXPECT_EQ(c.table.station, t.site[0]);
  EXPECT_TRUE(r.has("Fit Table: Station 4096400, PWM Method"));
  EXPECT_TRUE(r.lines.back().find("smallest AIC") != std::string::npos);
}

}  // namespace
}  // namespace zorv

// The station report on a record with historical floods and perception
// thresholds: maximum likelihood uses them unless asked not to, and a record
// without them is analysed exactly as its station file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "analysis/session.hpp"
#include "recorder.hpp"
#include "records/table.hpp"
#include "uncertainty/censored.hpp"

using namespace zorv;

namespace {

using Recorder = testsupport::ReportRecorder;

std::string data(const char* f) { return std::string(ZORV_TEST_DATA) + "/records/" + f; }

Settings ml(const char* code) {
  Settings s;
  s.method = 1;
  s.distno = static_cast<int>(family(code) - catalogue().data()) + 1;
  return s;
}

}  // namespace

TEST(HistoryInTheReport, MaximumLikelihoodUsesTheWholeRecord) {
  const StationTable t = records::load_table(data("b17c_ex3_back_creek.csv"));
  Settings s = ml("gev");
  Recorder used, ignored;
  std::string error;
  const auto a = runstation(t, s, 0, used, error);
  s.history = false;
  const auto b = runstation(t, s, 0, ignored, error);
  ASSERT_TRUE(a && b && a->valid && b->valid) << error;
  EXPECT_EQ(a->history, "56 exact values, 28 years known below a value");
  EXPECT_TRUE(b->history.empty());
  // The fit is the maximum of the censored likelihood of the record.
  const CensoredSample cs = censoredsample(*records::record_of(t, 0));
  const CensoredFit direct = censoredfit("gev", cs, b->spara);
  ASSERT_TRUE(direct.ok()) << direct.why;
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(a->spara[k], direct.para[k], 1e-9 * std::abs(direct.para[k]));
  EXPECT_GT(censoredloglik("gev", a->spara, cs), censoredloglik("gev", b->spara, cs));
  EXPECT_NE(std::find(used.lines.begin(), used.lines.end(),
                      " ***Historical and censored values used: 56 exact values, 28 years known below a value; the at-site fit "
                      "of the whole record follows*** "),
            used.lines.end());
}

TEST(HistoryInTheReport, ARecordWithoutHistoryIsItsStationFile) {
  // Moose River: 68 exact systematic values and nothing else.
  const StationTable rec = records::load_table(data("b17c_ex1_moose.csv"));
  StationTable plain = rec;
  plain.source.reset();
  plain.ids.clear();
  for (const char* code : {"gev", "lp3", "nrm"}) {
    Recorder a, b;
    std::string error;
    const auto x = runstation(rec, ml(code), 0, a, error), y = runstation(plain, ml(code), 0, b, error);
    ASSERT_TRUE(x && y) << error;
    EXPECT_TRUE(x->history.empty());
    EXPECT_EQ(x->spara, y->spara) << code;
  }
}

TEST(HistoryInTheReport, FiguresNameTheGaugeAsTheRecordWritesIt) {
  const StationTable t = records::load_table(data("b17c_ex3_back_creek.csv"));
  Recorder r;
  std::string error;
  ASSERT_TRUE(runstation(t, ml("gev"), 0, r, error)) << error;
  EXPECT_NE(std::find_if(r.titles.begin(), r.titles.end(),
                         [](const std::string& s) { return s.rfind("Station  01614000,", 0) == 0; }),
            r.titles.end());
}

// Back Creek: 84 years with information, two floods of 21000 or more in all of
// them (1943 gauged, 1936 historical). Their plotting positions are those of the
// top of the 84 years: 1/3 and 2/3 of 2/84 (Weibull, a = 0).
TEST(HistoryInTheReport, HistoricalPeaksAtTheirPlottingPositions) {
  const StationTable t = records::load_table(data("b17c_ex3_back_creek.csv"));
  Recorder r;
  std::string error;
  const auto res = runstation(t, ml("gev"), 0, r, error);
  ASSERT_TRUE(res && res->valid) << error;
  const Figure* plot = nullptr;
  for (const Figure& f : r.figures)
    if (f.number == 4) plot = &f;
  ASSERT_NE(plot, nullptr);
  const Series* hist = nullptr;
  for (const Series& s : plot->series)
    if (s.legend == "Historical") hist = &s;
  ASSERT_NE(hist, nullptr);
  ASSERT_EQ(hist->y, Vec{22000});
  const QFn q = family("gev")->q;
  EXPECT_NEAR(hist->x[0], q({1 - 2.0 / 3 * 2 / 84}, res->spara, res->spara).qs[0], 1e-9 * 22000);
  // The largest systematic flood, 22400, is the top of the observed points.
  const Series& obs = plot->series[0];
  ASSERT_FALSE(obs.y.empty());
  EXPECT_EQ(obs.y.back(), 22400);
  EXPECT_NEAR(obs.x.back(), q({1 - 1.0 / 3 * 2 / 84}, res->spara, res->spara).qs[0], 1e-9 * 22400);
}

// Profile-likelihood intervals of a fit of the historical values profile its
// censored likelihood: at each end the profile, maximised here by a plain
// search over the two other parameters, lies half the chi-square quantile
// below the maximum. The bootstrap, which resamples the systematic values,
// gives none and says why.
TEST(HistoryInTheReport, IntervalsOnTheCensoredLikelihood) {
  const StationTable t = records::load_table(data("b17c_ex3_back_creek.csv"));
  Settings s = ml("gev");
  s.ci.method = 2;
  s.retprd = {10, 100};
  Recorder r;
  std::string error;
  const auto res = runstation(t, s, 0, r, error);
  ASSERT_TRUE(res && res->valid) << error;
  ASSERT_TRUE(res->ci.shown()) << res->ci.iv.note;
  const CensoredSample cs = censoredsample(*records::record_of(t, 0));
  const double lmax = censoredloglik("gev", res->spara, cs), half = 0.5 * 2.705543454095404;  // chi2(1) at 0.9
  const QFn q = family("gev")->q;
  for (const QuantileRow& row : res->quantiles) {
    const double F = 1 - 1 / row.T;
    for (double end : {row.cilower, row.ciupper}) {
      ASSERT_TRUE(std::isfinite(end));
      // max over (log alpha, k) with u set so that the quantile is end: a compass
      // search, its step halved down to 1e-6 whenever no move gains
      auto at = [&](double la, double k) {
        const double a = std::exp(la), u = end - q({F}, {0, a, k}, {0, a, k}).qs[0];
        const double l = censoredloglik("gev", {u, a, k}, cs);
        return std::isnan(l) ? -INFINITY : l;
      };
      double la = std::log(res->spara[1]), k = res->spara[2], best = at(la, k);
      for (double step = 0.1; step > 1e-6;) {
        bool moved = false;
        for (const auto& [da, dk] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}})
          if (const double l = at(la + da * step, k + dk * step); l > best) {
            best = l, la += da * step, k += dk * step, moved = true;
            break;
          }
        if (!moved) step /= 2;
      }
      EXPECT_NEAR(best, lmax - half, 0.01) << "T " << row.T << " end " << end;
    }
  }
  s.ci.method = 1;
  Recorder b;
  const auto boot = runstation(t, s, 0, b, error);
  ASSERT_TRUE(boot && boot->valid) << error;
  EXPECT_FALSE(boot->ci.shown());
  EXPECT_NE(boot->ci.iv.note.find("no bootstrap intervals for the fit of the historical"), std::string::npos);
}

// The comparison commands: distributions at one station, growth curves of
// chosen stations, and the fit test. The families of the registry are looked
// up as they are; cases that need one that is not there yet are skipped.
#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>

#include "analysis/common.hpp"
#include "analysis/compare.hpp"
#include "analysis/session.hpp"
#include "stats/moments.hpp"
#include "stats/pwm.hpp"

using namespace zorv;

namespace {

// Records what a procedure shows and answers its choosers.
class Recorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override { figures.push_back(f); }
  std::vector<int> qvsite(const Vec& site) override {
    asked.push_back("qvsite");
    sites = site;
    return stations;
  }
  std::vector<bool> choicefig() override {
    asked.push_back("choicefig");
    return ticked;
  }
  const Figure* window(int n) const {
    for (const auto& f : figures)
      if (f.number == n) return &f;
    return nullptr;
  }

  std::vector<std::string> lines, asked;
  std::vector<Figure> figures;
  std::vector<int> stations;
  std::vector<bool> ticked;
  Vec sites;
};

int distno(const char* code) { return static_cast<int>(family(code) - catalogue().data()) + 1; }

bool has(const std::string& name) { return lookup(name).has_value(); }

std::vector<bool> tick(std::initializer_list<const char*> codes) {
  std::vector<bool> t(nchoice, false);
  for (const char* c : codes) t[static_cast<size_t>(distno(c) - 1)] = true;
  return t;
}

StationTable table(const std::vector<Vec>& records, const Vec& ids) {
  StationTable t;
  t.region = "Test region";
  t.site = ids;
  size_t longest = 0;
  for (const auto& r : records) longest = std::max(longest, r.size());
  t.obs = Matrix::Zero(static_cast<Eigen::Index>(longest), static_cast<Eigen::Index>(records.size()));
  for (size_t j = 0; j < records.size(); ++j) {
    t.nobs.push_back(static_cast<double>(records[j].size()));
    for (size_t k = 0; k < records[j].size(); ++k)
      t.obs(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(j)) = records[j][k];
  }
  return t;
}

// Skewed records of unequal length, in no particular order.
Vec record(int n, double scale, double shift) {
  Vec x;
  for (int k = 0; k < n; ++k) {
    const double u = std::fmod(k * 0.61803398875 + shift, 1.0) * 0.96 + 0.02;
    x.push_back(std::round(10 * (scale - 0.3 * scale * std::log(-std::log(u)))) / 10);
  }
  return x;
}

// Four stations 1001, 1005, 1010, 1020.
StationTable region() {
  return table({record(24, 150, 0.1), record(30, 90, 0.37), record(18, 400, 0.71), record(27, 60, 0.9)},
               {1001, 1005, 1010, 1020});
}

// Station 1 has a constant record: no fit of it is a distribution.
StationTable withconstant() {
  return table({Vec(10, 50.0), record(12, 40, 0.2), record(9, 100, 0.6)}, {1001, 1005, 1010});
}

Settings settings(int meth, const char* code = "gev", int sn = 1) {
  Settings s;
  s.method = meth;
  s.distno = distno(code);
  s.sn = sn;
  return s;
}

DistComparison dist(const StationTable& t, const Settings& s, Recorder& r) {
  return s.method == 1 ? zorvmlkdist(t, s, r) : s.method == 2 ? zorvmomdist(t, s, r) : zorvpwmdist(t, s, r);
}

SiteComparison pool(const StationTable& t, const Settings& s, const std::vector<int>& ch, Recorder& r) {
  return s.method == 1 ? zorvmlkpool(t, s, ch, r) : s.method == 2 ? zorvmompool(t, s, ch, r)
                                                                    : zorvpwmpool(t, s, ch, r);
}

// The at-site fit and quantiles of one distribution at station i, by the
// statistics the procedures use.
struct Direct {
  Vec spara, rpara;
  QFn q;
};
Direct direct(const StationTable& t, int meth, const char* code, int i, int bias = 1) {
  ReportList out;
  proc::MethodStats st = proc::methodstats(t, meth, proc::estimator(meth, bias), 0, 1, out);
  const proc::Fits f = proc::fitmember(code, meth);
  Direct d;
  d.spara = proc::fitatsite(f, st, i, t.record(i), 0, out);
  d.rpara = proc::fitregional(f, st, st.mean(i), 0, out);
  d.q = member<QFn>(std::string(code) + "q");
  return d;
}

void near(const Vec& a, const Vec& b, const std::string& what, double tol = 1e-9) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol * std::max(1.0, std::abs(b[k]))) << what << k;
}

size_t count(const std::vector<std::string>& lines, const std::string& l) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), l));
}

}  // namespace

// ---------------------------------------------------------------- distributions

TEST(CompareDists, TheReferenceIsTheFirstFitAndTheOthersAreCurves) {
  const StationTable t = region();
  for (int meth : {1, 2, 3}) {
    Recorder r;
    r.ticked = tick({"ev1", "exp", "gev"});
    const DistComparison res = dist(t, settings(meth, "gev", 2), r);
    ASSERT_EQ(r.asked, std::vector<std::string>{"choicefig"});

    // The normal distribution first when it is there, then the boxes in box order.
    std::vector<int> expected;
    if (has(std::string("nrm") + method(meth).fitsuffix)) expected.push_back(normalno);
    for (const char* c : {"gev", "ev1", "exp"}) expected.push_back(distno(c));
    ASSERT_EQ(res.fitted, expected) << meth;
    ASSERT_TRUE(res.drawn);
    const Figure* f = r.window(5);
    ASSERT_NE(f, nullptr);

    // One curve per fitted distribution after the reference, then the points.
    ASSERT_EQ(f->series.size(), expected.size());
    std::vector<std::string> legend;
    for (size_t k = 1; k < expected.size(); ++k) legend.push_back(family(expected[k]).shortname);
    legend.push_back("Observed");
    const std::vector<std::string> entries = f->legendentries();
    ASSERT_EQ(entries.size(), legend.size());
    for (size_t k = 0; k < legend.size(); ++k) {
      std::string name = legend[k];
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // A fit whose support leaves out observations is named as such.
      EXPECT_TRUE(entries[k] == legend[k] || entries[k].rfind(name + " (", 0) == 0) << entries[k];
    }

    const Direct ref = direct(t, meth, family(expected[0]).code, 1);
    const Vec r81 = ref.q(plotgrid(), ref.rpara, ref.spara).qs;
    for (size_t k = 1; k < expected.size(); ++k) {
      const Direct d = direct(t, meth, family(expected[k]).code, 1);
      near(f->series[k - 1].x, r81, "abscissa");
      near(f->series[k - 1].y, d.q(plotgrid(), d.rpara, d.spara).qs, family(expected[k]).code);
    }
    // Observations: the sorted record at the reference quantiles of its plotting positions.
    Vec x = t.record(1);
    std::sort(x.begin(), x.end());
    const Series& obs = f->series.back();
    near(obs.y, x, "record");
    near(obs.x, ref.q(proc::plotpositions(static_cast<int>(x.size()), 0, 1), ref.rpara, ref.spara).qs, "positions");
    EXPECT_NEAR(f->xmin, ref.q(probticks(), ref.rpara, ref.spara).qs[0], 1e-9);
    EXPECT_EQ(f->xmax, r81.back());
    EXPECT_NE(f->title.find(std::string(method(meth).plotlabel) + " Method (Normal Paper)"), std::string::npos);
  }
}

TEST(CompareDists, NothingTickedIsTheNormalDistributionTwice) {
  const StationTable t = region();
  for (const std::vector<bool>& none : {std::vector<bool>{}, std::vector<bool>(nchoice, false)}) {
    Recorder r;
    r.ticked = none;
    const DistComparison res = zorvmomdist(t, settings(2), r);
    if (has("nrmfitm")) {
      EXPECT_EQ(res.fitted, (std::vector<int>{normalno, normalno}));
      ASSERT_NE(r.window(5), nullptr);
      EXPECT_EQ(r.window(5)->legendentries(), (std::vector<std::string>{"NORMAL", "Observed"}));
      // Ticking only "Normal" gives the same plot.
      Recorder only;
      only.ticked = tick({"nrm"});
      zorvmomdist(t, settings(2), only);
      ASSERT_NE(only.window(5), nullptr);
      EXPECT_EQ(only.window(5)->series.size(), r.window(5)->series.size());
      EXPECT_EQ(only.window(5)->series[0].y, r.window(5)->series[0].y);
    } else {
      // Without the reference nothing fits: a notice per entry, no plot.
      EXPECT_TRUE(res.fitted.empty());
      EXPECT_EQ(count(r.lines, " ***Normal skipped: nrmfitm is not available*** "), 2u);
      EXPECT_EQ(r.lines.back(), " ***No distribution could be fitted: nothing to plot*** ");
      EXPECT_TRUE(r.figures.empty());
    }
  }
}

TEST(CompareDists, AFailedFitLeavesANoticeAndNoCurve) {
  // Station 1 is skewed to the left: the three-parameter lognormal has no
  // moment fit there, EV1 and the exponential fit.
  Vec left = record(20, 40, 0.2);
  for (double& v : left) v = 200 - v;
  const StationTable t = table({left, record(12, 40, 0.2), record(9, 100, 0.6)}, {1001, 1005, 1010});
  Recorder r;
  r.ticked = tick({"ln3", "ev1", "exp"});
  const DistComparison res = zorvmomdist(t, settings(2), r);
  EXPECT_EQ(count(r.lines, " ***3-Parameter Log-Normal left out: invalid parameters*** "), 1u);
  EXPECT_EQ(std::find(res.fitted.begin(), res.fitted.end(), distno("ln3")), res.fitted.end());
  ASSERT_NE(r.window(5), nullptr);
  const std::vector<std::string> legend = r.window(5)->legendentries();
  EXPECT_EQ(legend.back(), "Observed");
  EXPECT_EQ(legend.size(), res.fitted.size());  // curves after the reference, and the points
  EXPECT_EQ(std::count(legend.begin(), legend.end(), "LN3   "), 0);
}

TEST(CompareDists, AConstantRecordHasNoDistribution) {
  // Zero scale: every quantile equal, which is no distribution of the record.
  const StationTable t = withconstant();
  Recorder r;
  r.ticked = tick({"gev", "ev1", "exp"});
  const DistComparison res = zorvmomdist(t, settings(2), r);
  EXPECT_TRUE(res.fitted.empty());
  EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                          [](const std::string& l) { return l.find(" left out: ") != std::string::npos; }),
            4);  // the normal reference too
  EXPECT_EQ(r.window(5), nullptr);
}

TEST(CompareDists, AllThirteenTickedEveryEntryAccountedForOnce) {
  const StationTable t = region();
  Recorder r;
  r.ticked = std::vector<bool>(nchoice, true);
  const DistComparison res = zorvpwmdist(t, settings(3), r);
  // The reference and the 13 boxes: each fitted, failed or not there yet.
  size_t notices = 0;
  for (const auto& l : r.lines)
    if (l.find(" left out: invalid parameters*** ") != std::string::npos || l.find(" is not available*** ") != std::string::npos) ++notices;
  EXPECT_EQ(res.fitted.size() + notices, 14u);
  ASSERT_NE(r.window(5), nullptr);
  EXPECT_EQ(r.window(5)->series.size(), res.fitted.size());  // curves after the reference, and the points
}

TEST(CompareDists, MlIgnoresTheEstimatorAndMomDoesNot) {
  const StationTable t = region();
  auto curves = [&](int meth, int bias) {
    Recorder r;
    r.ticked = tick({"gev", "ev1"});
    Settings s = settings(meth, "gev", 3);
    s.bias = bias;
    dist(t, s, r);
    return r.window(5)->series;
  };
  const auto ml1 = curves(1, 1), ml2 = curves(1, 2), mom1 = curves(2, 1), mom2 = curves(2, 2);
  for (size_t k = 0; k < ml1.size(); ++k) EXPECT_EQ(ml1[k].y, ml2[k].y);
  EXPECT_NE(mom1[0].y, mom2[0].y);
}

TEST(CompareDists, LogPearsonUnderPwmUsesTheLogarithmsAlone) {
  if (!has("lp3fit") || !has("nrmfit")) GTEST_SKIP() << "lp3 or nrm is not in the registry yet";
  StationTable t = region();
  t.obs(3, 1) = 0;  // a zero flow at station 2: log(1) = 0 in the region's log space
  Recorder with, without;
  with.ticked = tick({"gev", "lp3"});
  without.ticked = tick({"gev"});
  // Station 1: station 2's own lp3, with the zero, is no distribution (its
  // quantiles stop at the bound of a strong negative skewness).
  zorvpwmdist(t, settings(3, "gev", 1), with);
  zorvpwmdist(t, settings(3, "gev", 1), without);
  const auto& a = with.window(5)->series;
  const auto& b = without.window(5)->series;
  ASSERT_EQ(a.size(), b.size() + 1);  // the lp3 curve fitted
  EXPECT_EQ(a[a.size() - 3].y, b[b.size() - 2].y);  // GEV unchanged by lp3 after it

  // The L-moments of the logarithms about their mean (plotting-position PWMs
  // are not shift invariant), the mean then put back into l1.
  ReportList out;
  Matrix logs = proc::logobs(t.obs);
  const auto n = static_cast<Eigen::Index>(t.nobs[0]);
  const double mean = logs.col(0).head(n).mean();
  logs.col(0).head(n).array() -= mean;
  Pwm lp = pwmom(t.nobs, logs, out, "pp", 0, 1);
  Vec lmom = row(lp.lmom, 0), tau = row(lp.tau, 0);
  lmom[0] += mean;
  tau[0] = lmom[1] / lmom[0];
  const Vec spara = member<FitFn>("lp3fit")(lmom, tau, row(lp.malpha, 0), 0, out);
  near(a[a.size() - 2].y, member<QFn>("lp3q")(plotgrid(), spara, spara).qs, "lp3 from log-space moments");
}

TEST(CompareDists, AStationOutsideTheTableStopsBeforeTheChooser) {
  const StationTable t = region();
  Recorder r;
  std::string error;
  EXPECT_FALSE(runcomparison(t, settings(2, "gev", 9), 3, r, error));
  EXPECT_EQ(error, "Station position 9 is outside 1..4");
  EXPECT_TRUE(r.asked.empty());
  EXPECT_EQ(r.lines, std::vector<std::string>{" ***Command stopped: Station position 9 is outside 1..4*** "});
}

// ---------------------------------------------------------------- sites

TEST(CompareSites, GrowthCurvesOfTheChosenStationsAscending) {
  const StationTable t = region();
  for (int meth : {1, 2, 3}) {
    Recorder r;
    const SiteComparison res = pool(t, settings(meth, "ev1"), {4, 2, 4}, r);
    EXPECT_EQ(res.fitted, (std::vector<int>{2, 4}));
    const Figure* f = r.window(6);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->legendentries(), (std::vector<std::string>{"Regional", "Site 1005", "Site 1020", "Obs. All"}));
    EXPECT_EQ(f->title, std::string("Site Comparison, EV1    Distribution, ") + method(meth).plotlabel + " Method");
    ASSERT_EQ(f->series.size(), 5u);  // regional, two stations, two point sets

    // The last station fitted gives the regional curve; every curve over its own mean.
    for (int sn : {2, 4}) {
      const int i = sn - 1;
      const Direct d = direct(t, meth, "ev1", i);
      const Vec x = t.record(i);
      double m = 0;
      for (double v : x) m += v;
      m /= static_cast<double>(x.size());
      const Quantiles g = d.q(plotgrid(), d.rpara, d.spara);
      const size_t j = sn == 2 ? 1 : 2;
      Vec at = g.qs, rg = g.qrs;
      for (double& v : at) v /= m;
      for (double& v : rg) v /= m;
      near(f->series[j].y, at, "at-site growth curve");
      if (sn == 4) near(f->series[0].y, rg, "regional growth curve");
      Vec pts = x;
      std::sort(pts.begin(), pts.end());
      for (double& v : pts) v /= m;
      near(f->series[2 + j].y, pts, "points");
    }
  }
}

TEST(CompareSites, TheRegionalCurveDoesNotDependOnTheChoice) {
  const StationTable t = region();
  for (int meth : {1, 2, 3}) {
    Recorder a, b;
    pool(t, settings(meth, "ev1"), {1}, a);
    pool(t, settings(meth, "ev1"), {3}, b);
    // The same up to the tolerance of the ML iterations.
    near(a.window(6)->series[0].y, b.window(6)->series[0].y, "regional", 1e-7);
  }
}

TEST(CompareSites, AFailedStationIsLeftOutAndTheRestGoesOn) {
  // By ML the constant station 1 fails; the pooled regional fit still stands.
  const StationTable t = withconstant();
  Recorder r;
  const SiteComparison res = zorvmlkpool(t, settings(1, "ev1"), {1, 2, 3}, r);
  EXPECT_EQ(res.fitted, (std::vector<int>{2, 3}));
  EXPECT_EQ(r.lines, (std::vector<std::string>{"", " ***Station 1001 left out: invalid parameters*** "}));
  ASSERT_NE(r.window(6), nullptr);
  EXPECT_EQ(r.window(6)->legendentries(), (std::vector<std::string>{"Regional", "Site 1005", "Site 1010", "Obs. All"}));

  // Nothing fits: notices only, no plot.
  Recorder none;
  EXPECT_FALSE(zorvmlkpool(t, settings(1, "ev1"), {1}, none).drawn);
  EXPECT_TRUE(none.figures.empty());
  EXPECT_EQ(none.lines.size(), 2u);
}

TEST(CompareSites, MlIgnoresTheEstimator) {
  const StationTable t = region();
  Recorder a, b;
  Settings s1 = settings(1, "gev"), s2 = settings(1, "gev");
  s2.bias = 2;
  zorvmlkpool(t, s1, {1, 2}, a);
  zorvmlkpool(t, s2, {1, 2}, b);
  for (size_t k = 0; k < a.window(6)->series.size(); ++k) EXPECT_EQ(a.window(6)->series[k].y, b.window(6)->series[k].y);
}

TEST(CompareSites, LogPearsonGrowthIsOverTheUntransformedMean) {
  if (!has("lp3fit")) GTEST_SKIP() << "lp3 is not in the registry yet";
  const StationTable t = region();
  Recorder r;
  Settings s = settings(3, "lp3");
  s.bias = 2;  // unbiased moments, as above
  zorvpwmpool(t, s, {2}, r);
  ASSERT_NE(r.window(6), nullptr);
  Vec x = t.record(1);
  std::sort(x.begin(), x.end());
  double m = 0;
  for (double v : x) m += v;
  m /= static_cast<double>(x.size());
  for (double& v : x) v /= m;
  near(r.window(6)->series[2].y, x, "points over the mean of the flows");
}

TEST(CompareSites, PositionsOutsideTheTableOrAMissingMemberStop) {
  const StationTable t = region();
  Recorder r;
  EXPECT_THROW(zorvmompool(t, settings(2), {1, 5}, r), CommandError);
  EXPECT_THROW(zorvmompool(t, settings(2, "wk4"), {1}, r), LookupError);  // no moment fit
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(r.figures.empty());
}

// ---------------------------------------------------------------- fit test

TEST(FitTest, OneVerdictPerStationInTheChoosersOrder) {
  const StationTable t = region();
  Recorder r;
  const auto v = testall(t, settings(2, "ev1"), {1, 3, 4}, r);
  ASSERT_EQ(v.size(), 3u);
  ASSERT_EQ(r.lines.size(), 6u);
  const double ids[] = {1001, 1010, 1020};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r.lines[2 * k], "");
    const std::string verdict = v[k].accepted ? "Accepted at 95% level" : "Rejected at 95% level";
    EXPECT_EQ(r.lines[2 * k + 1], "  site: " + std::to_string(static_cast<int>(ids[k])) + " EV1    distribution " + verdict);
    EXPECT_EQ(v[k].accepted, v[k].tests.chip > 0.05 && v[k].tests.klomop > 0.05);
  }
  EXPECT_TRUE(r.figures.empty());
}

// Zero flows in a comparison, as in the station report: the fits take the
// non-zero flows, the curves are G^-1(1 - (1 - F)/(1 - p0)), the observations
// sit at the positions above the zeros; --zeros include fits them as values.
TEST(CompareDists, ZeroFlowsAreAdjustedFor) {
  Vec x = record(27, 80, 0.3);
  for (size_t at : {3u, 10u, 19u}) x.insert(x.begin() + static_cast<long>(at), 0.0);
  const StationTable t = table({x, record(20, 60, 0.5)}, {3001, 3002});
  Vec y;
  std::copy_if(x.begin(), x.end(), std::back_inserter(y), [](double v) { return v > 0; });
  std::sort(y.begin(), y.end());
  const double n = double(y.size()), p0 = 3.0 / 30;
  // The moments of the non-zero flows (biased, the default) and their EV1 and normal fits.
  double mean = 0, ss = 0;
  for (double v : y) mean += v / n;
  for (double v : y) ss += (v - mean) * (v - mean);
  const double sd = std::sqrt(ss / n), alpha = std::sqrt(6.0) * sd / M_PI, u = mean - 0.5772157 * alpha;  // the family's rounded Euler constant
  auto G = [&](double F) { return 1 - (1 - F) / (1 - p0); };
  boost::math::normal z;

  Recorder r;
  r.ticked = tick({"ev1"});
  const DistComparison res = dist(t, settings(2, "gev", 1), r);
  ASSERT_EQ(res.table.rows.size(), 1u);
  near(res.table.rows[0].para, {u, alpha}, "ev1 of the non-zero flows");
  EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(), [](const std::string& l) {
    return l.find("3 zero flows of 30: conditional probability adjustment, p0 = 0.100") != std::string::npos;
  }));
  const Figure* f = r.window(5);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->series.size(), 2u);
  const Vec& grid = plotgrid();
  ASSERT_EQ(f->series[0].y.size(), grid.size());
  for (size_t k = 0; k < grid.size(); ++k) {
    const double want = 1 - grid[k] >= 1 - p0 ? 0.0 : u - alpha * std::log(-std::log(G(grid[k])));
    EXPECT_NEAR(f->series[0].y[k], want, 1e-9 * std::max(1.0, want)) << k;
  }
  const Series& obs = f->series[1];
  near(obs.y, y, "the non-zero flows");
  for (size_t k = 0; k < y.size(); ++k) {
    const double pp = (3 + double(k) + 1) / (30 + 1.0);  // a = 0, b = 1
    EXPECT_NEAR(obs.x[k], mean + sd * boost::math::quantile(z, G(pp)), 1e-9 * mean) << k;
  }

  // Fitted as values, the zeros are in the sample and the note is gone.
  Settings inc = settings(2, "gev", 1);
  inc.zeros = ZeroRule::Include;
  Recorder ri;
  ri.ticked = tick({"ev1"});
  const DistComparison all = dist(t, inc, ri);
  EXPECT_EQ(ri.window(5)->series[1].y.size(), 30u);
  EXPECT_GT(std::abs(all.table.rows[0].para[0] - u), 1);
  EXPECT_FALSE(std::any_of(ri.lines.begin(), ri.lines.end(),
                           [](const std::string& l) { return l.find("zero flows of") != std::string::npos; }));
}

TEST(FitTest, BothTestsMustAccept) {
  // Station 1 of this region by EV1 (biased moments): chi-square p 0.038, KS p 0.898.
  const StationTable t = qload(std::string(ZORV_DATA_DIR) + "/us_mi_southwest.dat");
  Recorder r, one;
  const auto v = testall(t, settings(2, "ev1"), {1}, r);
  ASSERT_TRUE(v[0].valid);
  EXPECT_LT(v[0].tests.chip, 0.05);
  EXPECT_GT(v[0].tests.klomop, 0.05);
  EXPECT_FALSE(v[0].accepted);
  EXPECT_EQ(r.lines.back(), "  site: 4096400 EV1    distribution Rejected at 95% level");
  // The same p-values as the station report's test table.
  const StationResult s = zorvmom(t, settings(2, "ev1"), 0, one);
  EXPECT_EQ(s.tests->chip, v[0].tests.chip);
  EXPECT_EQ(s.tests->klomop, v[0].tests.klomop);
}

TEST(FitTest, AFailedStationGetsTheNoticeAndTheRestGoOn) {
  const StationTable t = withconstant();
  Recorder r;
  const auto v = testall(t, settings(2, "gev"), {1, 2}, r);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[1], " ***Station 1001 not tested: invalid parameters*** ");
  EXPECT_EQ(r.lines[3].rfind("  site: 1005 GEV    distribution ", 0), 0u);
  EXPECT_FALSE(v[0].valid);
  EXPECT_TRUE(v[1].valid);
}

TEST(FitTest, PlottingPositionsAndReturnPeriodsPlayNoPartTheEstimatorDoes) {
  const StationTable t = region();
  Settings s = settings(2, "gev");
  Recorder a, b, c;
  const auto base = testall(t, s, {1, 2, 3, 4}, a);
  s.a = -0.44;
  s.b = 0.12;
  s.retprd = {2};
  const auto moved = testall(t, s, {1, 2, 3, 4}, b);
  EXPECT_EQ(a.lines, b.lines);
  s.bias = 2;
  const auto unbiased = testall(t, s, {1, 2, 3, 4}, c);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(base[k].tests.chip, moved[k].tests.chip);
    EXPECT_NE(base[k].tests.klomop, unbiased[k].tests.klomop);
  }
}

// ---------------------------------------------------------------- dispatch

TEST(Dispatch, FlagsMethodsAndChoosers) {
  const StationTable t = region();
  struct Case {
    double flag;
    int meth;
    std::vector<int> chosen;
    std::vector<std::string> asked;
    int window;  // 0: none drawn
    int lines;  // -1: not counted (notices of families not there yet)
  };
  const Case cases[] = {
      {2, 1, {1, 2}, {"qvsite"}, 6, 0},
      {2, 2, {2}, {"qvsite"}, 6, 0},
      {2, 3, {4, 1}, {"qvsite"}, 6, 0},
      {2, 2, {}, {"qvsite"}, 0, 0},  // cancelled: nothing runs
      {3, 1, {}, {"choicefig"}, 5, -1},
      {3, 3, {}, {"choicefig"}, 5, -1},
      {4, 2, {1, 3}, {"qvsite"}, 0, 4},
      {4, 2, {}, {"qvsite"}, 0, 0},
      {4, 1, {1}, {}, 0, 0},  // the fit test has no ML or PWM procedure
      {4, 3, {1}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.stations = c.chosen;
    r.ticked = tick({"gev", "ev1"});
    std::string error;
    EXPECT_TRUE(runcomparison(t, settings(c.meth, "ev1"), c.flag, r, error)) << error;
    EXPECT_EQ(r.asked, c.asked) << c.flag << " " << c.meth;
    if (!c.asked.empty() && c.asked[0] == "qvsite") {
      EXPECT_EQ(r.sites, t.site);
    }
    EXPECT_EQ(r.figures.size(), c.window ? 1u : 0u) << c.flag << " " << c.meth;
    if (c.window && !r.figures.empty()) {
      EXPECT_EQ(r.figures[0].number, c.window);
    }
    if (c.lines >= 0) {
      EXPECT_EQ(r.lines.size(), static_cast<size_t>(c.lines)) << c.flag << " " << c.meth;
    }
  }
}

TEST(Dispatch, TheChoosersAnswerIsTakenAscendingOnce) {
  const StationTable t = region();
  Recorder r;
  r.stations = {3, 1, 3};
  std::string error;
  ASSERT_TRUE(runcomparison(t, settings(2, "ev1"), 4, r, error));
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[1].rfind("  site: 1001 ", 0), 0u);
  EXPECT_EQ(r.lines[3].rfind("  site: 1010 ", 0), 0u);
}

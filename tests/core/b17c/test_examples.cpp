// The seven worked examples of the Bulletin: EMA moments against the
// published values, the quantiles and limits of the method note.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "b17c/analysis.hpp"
#include "core/b17c/fixtures.hpp"

namespace zorv::b17c {
namespace {

struct Case {
  const char* ex;
  const char* file;
  LowOutlier low;
  double threshold;
  double n, ne;
  int mgbt;           // low outliers by the test as written
  double mgbtthreshold;
};

const Case kCases[] = {
    {"ex1", "b17c_ex1_moose", LowOutlier::Auto, NAN, 68, 68, 0, 0},
    {"ex2", "b17c_ex2_orestimba", LowOutlier::Fixed, 782, 82, 52, 38, 1130},
    {"ex3", "b17c_ex3_back_creek", LowOutlier::Fixed, 2000, 84, 54, 2, 2000},
    {"ex4", "b17c_ex4_arkansas", LowOutlier::Auto, NAN, 840, 81, 0, 0},
    {"ex5", "b17c_ex5_bear_creek", LowOutlier::Fixed, 1200, 50, 41, 0, 0},
    {"ex6", "b17c_ex6_santa_cruz", LowOutlier::Auto, NAN, 87, 55, 10, 380},
    {"ex7", "b17c_ex7_american", LowOutlier::Auto, NAN, 2000, 77, 0, 0},
};

TEST(B17cExamples, MomentsMatchThePublishedValues) {
  const auto pub = test::published();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ex);
    Options o;
    o.lowoutlier = c.low;
    o.threshold = c.threshold;
    const Result r = analyse(test::example(c.file), o);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.ne, c.ne);
    const auto& p = pub.at(c.ex);
    EXPECT_NEAR(r.stationfit.mean, p.at("mean_log10"), 1e-5);
    EXPECT_NEAR(r.stationfit.sd, p.at("sd_log10"), 1e-5);
    EXPECT_NEAR(r.stationfit.skew, p.at("skew_log10"), 1e-5);
    EXPECT_EQ(r.mgbt.count, c.mgbt);
    EXPECT_EQ(r.mgbt.threshold, c.mgbtthreshold);
  }
}

Result run(const char* file, double threshold = NAN) {
  Options o;
  if (!std::isnan(threshold)) {
    o.lowoutlier = LowOutlier::Fixed;
    o.threshold = threshold;
  }
  return analyse(test::example(file), o);
}

double quantile(const Result& r, double aep) {
  for (const auto& row : r.table)
    if (row.aep == aep) return row.q;
  ADD_FAILURE() << "no AEP " << aep;
  return NAN;
}

// To `digits` significant digits.
double rounded(double v, int digits) {
  const double scale = std::pow(10.0, digits - 1 - std::floor(std::log10(std::fabs(v))));
  return std::round(v * scale) / scale;
}

TEST(B17cExamples, PublishedQuantilesToTheirDigits) {
  const double aeps[] = {0.5, 0.2, 0.1, 0.04, 0.02, 0.01, 0.005, 0.002};
  const double ex2[] = {1339, 4026, 6328, 9426, 11690, 13820, 15800, 18150};
  const Result r2 = run("b17c_ex2_orestimba", 782);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rounded(quantile(r2, aeps[i]), 4), ex2[i]) << aeps[i];
  EXPECT_EQ(rounded(quantile(run("b17c_ex4_arkansas"), 0.01), 3), 39800);
  // Ex1, station skew, AEP 0.1 .. 0.002.
  const double ex1[] = {3261, 3911, 4422, 4957, 5519, 6313};
  const Result r1 = run("b17c_ex1_moose");
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(rounded(quantile(r1, aeps[i + 2]), 4), ex1[i]) << aeps[i + 2];
}

TEST(B17cExamples, NinetyPercentLimitsNearThePeerCode) {
  // The peer code's limits (method note; not published), every column within
  // 2%. Measured: Ex1 and Ex4 within 0.05%, Ex3 0.3%, Ex7 1.8% (its 0.002
  // limits). With the delta method in place of the quadrature map the upper
  // limits were 1-15% wide (Ex1 0.002: 11642 against 10130).
  const struct {
    const char* file;
    double threshold;
    bool weighted;
    double q01, lo01, hi01, lo5, hi5, lo002, hi002;
  } rows[] = {
      {"b17c_ex1_moose", NAN, false, 4957, 4228, 6795, 1944, 2242, 5074, 10130},
      {"b17c_ex1_moose", NAN, true, 4985, 4287, 6323, 1951, 2234, 5226, 8847},
      {"b17c_ex3_back_creek", 2000, false, 22480, 17640, 34940, 4950, 6501, 22940, 63190},
      {"b17c_ex4_arkansas", NAN, false, 39780, 29470, 56500, 6290, 7986, 44700, 122600},
      {"b17c_ex7_american", NAN, false, 317490, 271900, 354500, 38270, 53390, 410600, 566600},
  };
  for (const auto& w : rows) {
    SCOPED_TRACE(testing::Message() << w.file << (w.weighted ? " weighted" : ""));
    Options o;
    if (!std::isnan(w.threshold)) {
      o.lowoutlier = LowOutlier::Fixed;
      o.threshold = w.threshold;
    }
    if (w.weighted) {
      o.skew = SkewMode::Weighted;
      o.regionalskew = 0.44;
      o.regionalmse = 0.078;
    }
    const Result r = analyse(test::example(w.file), o);
    ASSERT_TRUE(r.ok) << r.reason;
    auto row = [&](double aep) {
      for (const auto& x : r.table)
        if (x.aep == aep) return x;
      return FrequencyRow{};
    };
    const auto q01 = row(0.01), q5 = row(0.5), q002 = row(0.002);
    EXPECT_NEAR(q01.q / w.q01, 1, 5e-4);
    const double got[] = {q01.lower, q01.upper, q5.lower, q5.upper, q002.lower, q002.upper};
    const double peer[] = {w.lo01, w.hi01, w.lo5, w.hi5, w.lo002, w.hi002};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i] / peer[i], 1, 0.02) << "column " << i;
    for (const auto& x : r.table) {  // the limits enclose the estimate, monotone in AEP
      EXPECT_LT(x.lower, x.q);
      EXPECT_GT(x.upper, x.q);
    }
    for (size_t i = 1; i < r.table.size(); ++i) {
      EXPECT_GE(r.table[i].lower, r.table[i - 1].lower);
      EXPECT_GE(r.table[i].upper, r.table[i - 1].upper);
    }
  }
}

TEST(B17cExamples, LimitsByTheDeltaMethodWhereTheQuadratureMapFolds) {
  // Bear Creek with its 9 censored low flows (skew -0.93): the branch of the
  // map that starts at the delta method ends before the EMA covariance, and
  // the root a direct Newton finds there gave an upper limit 5.8 times the
  // AEP 0.01 flood. The limits say they are linearized and stay near it.
  const Result r = run("b17c_ex5_bear_creek", 1200);
  ASSERT_TRUE(r.ok) << r.reason;
  bool said = false;
  for (const auto& w : r.warnings) said = said || w.find("delta method") != std::string::npos;
  EXPECT_TRUE(said);
  for (const auto& x : r.table) {
    EXPECT_LT(x.lower, x.q);
    EXPECT_GT(x.upper, x.q);
    if (x.aep <= 0.5) {
      EXPECT_LT(x.upper / x.q, 2) << x.aep;
    }
  }
  // Moose River has none of that.
  for (const auto& w : run("b17c_ex1_moose").warnings) EXPECT_EQ(w.find("delta method"), std::string::npos) << w;
}

TEST(B17cExamples, NoLimitsWhereTheirDegreesOfFreedomFallBelowOne) {
  // Santa Cruz (skew -0.46 with 10 censored low flows): towards the upper
  // bound the quantile's standard error varies more than the quantile, nu falls
  // to its floor of 1/2, t_0.95 is 41, and the adjusted upper limit at AEP 0.002
  // was 1.9e10 (the flood is 16170). Those rows have no limits and say why; the
  // others stay monotone away from the median.
  const Result r = run("b17c_ex6_santa_cruz");
  ASSERT_TRUE(r.ok) << r.reason;
  std::vector<double> none;
  for (const auto& x : r.table) {
    if (std::isnan(x.upper)) {
      EXPECT_TRUE(std::isnan(x.lower));
      none.push_back(x.aep);
      continue;
    }
    EXPECT_LT(x.lower, x.q) << x.aep;
    EXPECT_GT(x.upper, x.q) << x.aep;
    EXPECT_LT(x.upper / x.q, 3) << x.aep;
  }
  EXPECT_EQ(none, (std::vector<double>{0.01, 0.005, 0.002}));
  for (size_t k = 1; k < r.table.size(); ++k) {
    if (r.table[k].aep < 0.5 && !std::isnan(r.table[k].upper)) {
      EXPECT_GE(r.table[k].upper, r.table[k - 1].upper);
    }
  }
  bool said = false;
  for (const auto& w : r.warnings) said = said || w.find("no confidence limits at AEP 0.01, 0.005, 0.002") == 0;
  EXPECT_TRUE(said);
  // Every other example keeps all its limits.
  for (const char* f : {"b17c_ex1_moose", "b17c_ex2_orestimba", "b17c_ex4_arkansas", "b17c_ex7_american"})
    for (const auto& x : run(f).table) EXPECT_FALSE(std::isnan(x.upper)) << f << " " << x.aep;
}

TEST(B17cExamples, PlottingPositionsWithThresholds) {
  auto positions = [](const char* file, double a) {
    Options o;
    o.plotting_a = a;
    const Result r = analyse(test::example(file), o);
    std::map<int, double> m;
    for (const auto& p : r.plotted) m[p.year] = p.aep;
    return m;
  };
  const auto p4 = positions("b17c_ex4_arkansas", 0);
  EXPECT_NEAR(p4.at(1864), 0.0091324201, 1e-10);
  EXPECT_NEAR(p4.at(1893), 0.0507219548, 1e-10);
  EXPECT_NEAR(p4.at(1894), 0.0211032951, 1e-10);
  EXPECT_NEAR(p4.at(1921), 0.0045662100, 1e-10);
  EXPECT_NEAR(p4.at(1895), 0.6900163559, 1e-10);
  const auto p7 = positions("b17c_ex7_american", 0.4);
  EXPECT_NEAR(p7.at(650), 0.00025, 1e-10);
  EXPECT_NEAR(p7.at(1437), 0.0013043187, 1e-10);
  EXPECT_NEAR(p7.at(1574), 0.0026448498, 1e-10);
  EXPECT_NEAR(p7.at(1711), 0.0039853809, 1e-10);
  EXPECT_NEAR(p7.at(1862), 0.0142509977, 1e-10);
  EXPECT_NEAR(p7.at(1905), 0.7398080948, 1e-10);
}

}  // namespace
}  // namespace zorv::b17c

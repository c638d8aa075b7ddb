// Chi-square and Kolmogorov-Smirnov tests of an at-site fit, and their table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "distributions/ev1exp.hpp"
#include "hypothesis/gof.hpp"
#include "shell/station.hpp"
#include "stats/moments.hpp"

namespace zorv {
namespace {

struct Recorder : ReportSink {
  std::vector<std::string> lines;
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
};

// Uniform on (0, 1): octiles k/8 exactly, F(x) = x. The parameters are ignored.
Quantiles uniformq(const Vec& f, const Vec&, const Vec&) { return {f, f}; }
Vec uniformpp(const Vec&, const Vec& x) { return x; }
// Undefined above 1, as outside the support of a fitted bounded distribution.
Vec boundedpp(const Vec&, const Vec& x) {
  Vec p = x;
  for (double& v : p)
    if (v > 1) v = NaN;
  return p;
}
Quantiles nanq(const Vec& f, const Vec&, const Vec&) { return {Vec(f.size(), NaN), Vec(f.size(), NaN)}; }

std::string blanks(size_t k) { return std::string(k, ' '); }

GofResult uniform(const Vec& ordobs) { return goftests(ordobs, {}, {}, uniformq, uniformpp); }

TEST(GofChiSquare, PerfectFitHasZeroStatistic) {
  Vec x;
  for (int k = 0; k < 8; ++k) {
    x.push_back(k / 8.0 + 0.03);
    x.push_back(k / 8.0 + 0.09);
  }
  const GofResult g = uniform(x);
  ASSERT_TRUE(g.ran);
  EXPECT_DOUBLE_EQ(g.bb, 0);
  EXPECT_DOUBLE_EQ(g.chip, 1);
  EXPECT_STREQ(verdict(g.chip), "Accepted at 95% level");
}

TEST(GofChiSquare, AllValuesInTheTopClass) {
  const GofResult g = uniform({0.88, 0.89, 0.9, 0.91, 0.92, 0.93, 0.94, 0.95});
  EXPECT_DOUBLE_EQ(g.bb, 56);  // 7 empty classes of E = 1, and (8 - 1)^2
  EXPECT_NEAR(g.chip, 9.443899767e-10, 1e-15);
  EXPECT_STREQ(verdict(g.chip), "Rejected at 95% level");
}

TEST(GofChiSquare, ClassesAreOpenBelowAndClosedAbove) {
  // One value per class when the values equal to the octiles 0.125 and 0.5
  // count in the class below them (bb = 4 if they counted above).
  EXPECT_DOUBLE_EQ(uniform({0.125, 0.2, 0.3, 0.5, 0.55, 0.7, 0.8, 0.9}).bb, 0);
}

TEST(GofChiSquare, NaNOctilesGiveNaNAndRejection) {
  const GofResult g = goftests({0.1, 0.4, 0.6, 0.9}, {}, {}, nanq, uniformpp);
  EXPECT_TRUE(g.ran);
  EXPECT_TRUE(std::isnan(g.bb));
  EXPECT_TRUE(std::isnan(g.chip));
  EXPECT_STREQ(verdict(g.chip), "Rejected at 95% level");
  EXPECT_FALSE(std::isnan(g.klomop));
}

TEST(GofKolmogorovSmirnov, TiedValuesUseBothEndsOfEachStep) {
  // Empirical steps 0 -> 3/8 at 0.2, -> 5/8 at 0.5, -> 6/8 at 0.7, -> 1 at 0.9.
  // Largest distance 0.2 (below the first step); against the tops only, 0.175.
  const Vec x = {0.2, 0.2, 0.2, 0.5, 0.5, 0.7, 0.9, 0.9};
  const GofResult g = uniform(x);
  ASSERT_TRUE(g.ran);
  EXPECT_NEAR(g.ff1, 0.175, 1e-15);
  EXPECT_NEAR(g.klomop, kspvalue(0.2, 8), 1e-15);
  EXPECT_NEAR(g.klomop, 0.8676233453543062, 1e-13);
}

TEST(GofKolmogorovSmirnov, AsymptoticPValue) {
  struct Case {
    double D, n, p;
  };
  const Case cases[] = {
      {0.2, 25, 0.24079199341891815},  // lambda = 1.0284
      {0.05, 16, 0.9999999999957987},  // a sum just below 1
      {0, 30, 1},                      // the partial sum is 1, p = 2 clipped to 1
      {1, 50, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(kspvalue(c.D, c.n), c.p, 1e-14) << "D " << c.D << " n " << c.n;
  EXPECT_TRUE(std::isnan(kspvalue(NaN, 10)));
}

TEST(GofVerdict, FivePercentIsRejected) {
  struct Case {
    double p;
    const char* v;
  };
  const Case cases[] = {{0.0500001, "Accepted at 95% level"},
                        {0.05, "Rejected at 95% level"},
                        {0, "Rejected at 95% level"},
                        {NaN, "Rejected at 95% level"},
                        {1, "Accepted at 95% level"}};
  for (const auto& c : cases) EXPECT_STREQ(verdict(c.p), c.v) << c.p;
}

TEST(GofUndefined, DistributionFunctionNaNAtAnObservationGivesANotice) {
  const GofResult g = goftests({0.2, 0.5, 1.5}, {}, {}, uniformq, boundedpp);
  EXPECT_FALSE(g.ran);
  EXPECT_TRUE(std::isnan(g.ff1));
  EXPECT_TRUE(std::isnan(g.klomop));
  Recorder out;
  printgof(out, g);
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "",
                           " ***Goodness-of-fit tests not run: the fitted distribution function is undefined at "
                           "an observation*** "}));
}

TEST(GofTable, LinesOfTheStationReport) {
  GofResult g;
  g.ran = true;
  g.bb = 0;
  g.chip = 1;
  g.ff1 = 0.1234;
  g.klomop = 0.04;
  Recorder out;
  printgof(out, g);
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{
                "",
                " Test            Statistic Value           p-value                Decision",
                "------           ---------------           -------                 --------",
                "Chi-Square" + blanks(13) + "0.00" + blanks(17) + "1.000" + blanks(12) + "Accepted at 95% level",
                "Klomogorov-Smirnov" + blanks(5) + "0.12" + blanks(17) + "0.040" + blanks(12) +
                    "Rejected at 95% level"}));
}

TEST(GofTable, NaNPrintsAsNaNAndIsRejected) {
  const GofResult g = goftests({0.1, 0.4, 0.6, 0.9}, {}, {}, nanq, uniformpp);
  Recorder out;
  printgof(out, g);
  ASSERT_EQ(out.lines.size(), 5u);
  // %6.2f and %4.3f of NaN: the text right-aligned in the field.
  EXPECT_EQ(out.lines[3],
            "Chi-Square" + blanks(14) + "NaN" + blanks(18) + "NaN" + blanks(12) + "Rejected at 95% level");
}

// The EV1 moment fit on a real record through the real q and pp members.
TEST(GofRecord, Ev1MomentFitOfARealRecord) {
  const StationTable t = qload(std::string(ZORV_TEST_DATA) + "/uk_27001_nidd.dat");
  const Moments mo = cmom(t.nobs, t.obs, "bb");
  Recorder quiet;
  const Vec spara = ev1fitm(row(mo.mom, 0), row(mo.mratio, 0), 0, quiet);
  Vec x = t.record(0);
  std::sort(x.begin(), x.end());
  const GofResult g = goftests(x, spara, {NaN, NaN}, ev1q, ev1pp);
  ASSERT_TRUE(g.ran);
  EXPECT_GE(g.bb, 0);
  EXPECT_GT(g.chip, 0);
  EXPECT_LE(g.chip, 1);
  EXPECT_GT(g.ff1, 0);
  EXPECT_LT(g.ff1, 1);
  // The two-sided statistic is at least ff1, so its p-value is at most that of ff1.
  EXPECT_LE(g.klomop, kspvalue(g.ff1, 35) + 1e-15);
  // The regional parameters play no part.
  const GofResult h = goftests(x, spara, spara, ev1q, ev1pp);
  EXPECT_EQ(h.bb, g.bb);
  EXPECT_EQ(h.klomop, g.klomop);
}

}  // namespace
}  // namespace zorv

// EV1 and exponential families: worked values, and properties of the fits on
// real annual maximum records that a wrong formula would break.
#include <gtest/gtest.h>

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/ev1exp.hpp"

namespace zorv {
namespace {

// ---------------------------------------------------------------- worked values

TEST(Ev1ExpValues, FitsGiveTheWorkedParameters) {
  Recorder out;
  struct Case {
    const char* what;
    Vec para;
    double p1, p2;
  };
  // Each row can be worked by hand. The first has alpha = 20/ln 2 = 28.853901 and u = 100 - 0.5772
  // alpha = 83.345528. The second has alpha = sqrt(6 * 400)/pi = 15.593936. In the third the
  // minimum is 1, the mean 2 and n = 3, so the scale is 3 (2 - 1)/(3 - 1) = 1.5 and the bound 1 -
  // 1.5/3 = 0.5.
  const Case cases[] = {
      {"ev1fit l1 100 l2 20", ev1fit({100, 20, 0, 0}, {}, {}, 0, out), 83.345528, 28.853901},
      {"ev1fitm mean 100 var 400", ev1fitm({100, 400, 0, 0}, {}, 0, out), 90.998935, 15.593936},
      {"expfitl on 1 2 3", expfitl({2, 1, 0, 0}, {}, {3, 1, 2}, 0, out).para, 0.5, 1.5},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.para.size(), 2u) << c.what;
    EXPECT_NEAR(c.para[0], c.p1, 5e-7) << c.what;
    EXPECT_NEAR(c.para[1], c.p2, 5e-7) << c.what;
  }
}

TEST(Ev1ExpValues, Ev1QuantileAtReducedVariateZeroIsTheLocation) {
  const Vec rpara = {50, 7}, spara = {80, 12};
  // At F = exp(-1) the reduced variate -ln(-ln F) is 0, so the scales 7 and 12 drop out. Different
  // locations for the two parameter sets reveal a swap of the regional and at-site results.
  const Quantiles q = ev1q({std::exp(-1.0)}, rpara, spara);
  ASSERT_EQ(q.qrs.size(), 1u);
  ASSERT_EQ(q.qs.size(), 1u);
  EXPECT_NEAR(q.qrs[0], 50, 1e-12);  // regional first
  EXPECT_NEAR(q.qs[0], 80, 1e-12);
}

TEST(Ev1ExpValues, Ev1ReducedVariateAtTheMedian) {
  const Quantiles q = ev1q({0.5, 0.9, 0.99}, {0, 1}, {0, 1});
  // With u = 0 and alpha = 1 the quantile is the reduced variate itself, -ln(ln 2) = 0.366513 at
  // the median.
  EXPECT_NEAR(q.qs[0], 0.366513, 5e-7);
  EXPECT_EQ(q.qs.size(), 3u);
}

TEST(Ev1ExpValues, ExponentialDistributionFunctionIsNotClippedBelowTheBound) {
  // F = 1 - exp(-(x - 10)/4) gives 0 at the bound x = 10. Four units below it, at x = 6, the same
  // expression gives 1 - e = -1.718, which must come back unchanged.
  const Vec p = exppp({10, 4}, {10, 6, 14});
  EXPECT_DOUBLE_EQ(p[0], 0);
  EXPECT_LT(p[1], 0);
  EXPECT_NEAR(p[1], 1 - std::exp(1.0), 1e-12);
  EXPECT_NEAR(p[2], 1 - std::exp(-1.0), 1e-12);
}

// Hand values at f = 0.99 with alpha1 = 10, m2 = 400, n = 25.
TEST(Ev1ExpValues, StandardErrorsAtOneProbability) {
  // A scale of 10 means an exponential variance of 100, not the 400 given in mom, so the expected
  // values show which input a formula uses. expstdm's 11.697 rests on 10^2/25 = 4, while ev1stdm's
  // 15.696 rests on 400/25 = 16.
  const Vec f = {0.99}, spara = {0, 10}, mom = {100, 400, 0, 0}, mratio = {0.2, 1, 3};
  const Matrix stp = Matrix::Zero(1, 1);
  struct Case {
    const char* what;
    CVec st;
    double expected;
  };
  const Case cases[] = {
      {"ev1std", ev1std(f, spara, 25), 8.998521856082311},
      {"ev1stdm", ev1stdm(f, spara, mom, mratio, 25), 15.695657919146166},
      {"ev1stdl", ev1stdl(f, spara, 25, stp), 8.083854351411610},
      {"expstd", expstd(f, spara, 25), 10.107424953678240},
      {"expstdm", expstdm(f, spara, mom, mratio, 25), 11.696981578484426},
      {"expstdl", expstdl(f, spara, 25, stp), 9.327195636737619},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.st.size(), 1u) << c.what;
    EXPECT_NEAR(c.st[0].real(), c.expected, 1e-9) << c.what;
    EXPECT_EQ(c.st[0].imag(), 0) << c.what;
  }
}

TEST(Ev1ExpValues, StandardErrorsAreRealOverTheWholeProbabilityRange) {
  Vec f;
  // The steps end at 0.001 + 72 * 0.0137 = 0.9874, so 0.999 is appended to reach the upper tail as
  // closely as the lower one.
  for (double p = 0.001; p < 1; p += 0.0137) f.push_back(p);
  f.push_back(0.999);
  const Vec spara = {0, 10}, mom = {100, 400, 0, 0}, mratio = {0.2, 1, 3};
  const Matrix stp = Matrix::Zero(1, 1);
  const CVec all[] = {ev1std(f, spara, 10),  ev1stdm(f, spara, mom, mratio, 10),
                      ev1stdl(f, spara, 10, stp), expstd(f, spara, 10),
                      expstdm(f, spara, mom, mratio, 10), expstdl(f, spara, 10, stp)};
  for (const CVec& st : all) {
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < st.size(); ++i) {
      // The square root of a negative variance is purely imaginary in complex arithmetic. A zero
      // imaginary part together with a positive real part therefore rules out a variance that
      // turned negative at some probability.
      EXPECT_EQ(st[i].imag(), 0) << "f = " << f[i];
      EXPECT_GT(st[i].real(), 0) << "f = " << f[i];
    }
  }
}

// ---------------------------------------------------------------- print flag

TEST(Ev1ExpPrint, PrintFlagSelectsTheReportLines) {
  // The flag picks the rows for one and the same fit: 0 prints nothing, 2 only the regional row,
  // and 1 the title, the column heading and the at-site row. Spacing is compared exactly, and so
  // is the grouping into appends, because Recorder keeps one entry in calls per append.
  const Vec lmom = {100, 20, 0, 0};
  {
    Recorder out;
    ev1fit(lmom, {}, {}, 0, out);
    EXPECT_TRUE(out.calls.empty());
  }
  {
    Recorder out;
    ev1fit(lmom, {}, {}, 2, out);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0], std::vector<std::string>{" Regional      83.345528       28.853901 "});
  }
  {
    Recorder out;
    ev1fit(lmom, {}, {}, 1, out);
    ASSERT_EQ(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[0], (std::vector<std::string>{"", "                EV1 Distribution, PWM Method ", ""}));
    EXPECT_EQ(out.calls[1], (std::vector<std::string>{" Parameter        u             alpha ", ""}));
    EXPECT_EQ(out.calls[2], std::vector<std::string>{" At-Site       83.345528       28.853901 "});
  }
}

TEST(Ev1ExpPrint, MlStartingValueIsNotPrinted) {
  Recorder out;
  ev1fitl({3, 1.5, 0, 0}, {0.4, 0.5, 3}, {1, 2, 3, 4, 5}, 0, out);
  // Looking at calls instead of lines also catches an append of an empty list, which would add no
  // line.
  EXPECT_TRUE(out.calls.empty());
}

// ---------------------------------------------------------------- degenerate input

TEST(Ev1ExpDegenerate, FailuresAreNaNParameters) {
  Recorder out;
  // Identical values: a starting scale of 0 gives 0/0 in the first pass.
  const MlFit flat = ev1fitl({5, 0, 0, 0}, {0, NaN, NaN}, {5, 5, 5, 5}, 0, out);
  // A failed fit still returns two parameters. The size is asserted first so that a shorter vector
  // ends the test before it is indexed.
  ASSERT_EQ(flat.para.size(), 2u);
  EXPECT_TRUE(std::isnan(flat.para[0]) && std::isnan(flat.para[1]));

  // Large values with little spread: the iteration contracts too slowly to
  // settle within its pass bound and gives up.
  const Vec tight = {1000, 1001, 1002, 1003, 1005, 1010};
  const MlFit slow = ev1fitl({1003.5, 13.1, 0, 0}, {0.0036, 1, 3}, tight, 0, out);
  ASSERT_EQ(slow.para.size(), 2u);
  EXPECT_TRUE(std::isnan(slow.para[0]) && std::isnan(slow.para[1]));

  // One observation divides by n - 1 = 0.
  const MlFit one = expfitl({7, NaN, NaN, NaN}, {}, {7}, 0, out);
  ASSERT_EQ(one.para.size(), 2u);
  EXPECT_FALSE(std::isfinite(one.para[0]));

  // Short or empty argument vectors do not crash and keep the parameter length.
  EXPECT_EQ(ev1fit({}, {}, {}, 0, out).size(), 2u);
  EXPECT_TRUE(std::isnan(expfitm({}, {}, 0, out)[1]));
  EXPECT_TRUE(std::isnan(ev1fitl({}, {}, {}, 0, out).para[1]));
  EXPECT_TRUE(std::isnan(expfitl({}, {}, {}, 0, out).para[0]));
}

// ---------------------------------------------------------------- real records

class Ev1ExpRecords : public ::testing::Test {
 protected:
  static const std::vector<RecordStation>& stations() {
    // The function-local static loads the records once, on first use, and the tests of this
    // fixture then share them read-only, whichever runs first.
    static const std::vector<RecordStation> s =
        loadStations({"uk_tweed.dat", "uk_northern_ireland.dat", "us_mi_saginaw.dat", "uk_27001_nidd.dat"});
    return s;
  }

  // Integral of g(F) over (0, 1); the ends, where quantiles are unbounded,
  // contribute nothing measurable.
  static double integral(const std::function<double(double)>& g) { return integrate01(g, 1e-12); }
  // The same parameters serve as regional and at-site set, so qs[0] is the quantile of para
  // whichever set a caller has in mind.
  static double at(QFn q, const Vec& para, double F) { return q({F}, para, para).qs[0]; }
};

TEST_F(Ev1ExpRecords, PwmFitsReproduceTheSampleLmoments) {
  // Without this check an empty station list would let the loops below pass without testing
  // anything.
  ASSERT_GT(stations().size(), 50u);
  Recorder out;
  struct Fam {
    const char* name;
    FitFn fit;
    QFn q;
  };
  for (const Fam fam : {Fam{"ev1", ev1fit, ev1q}, Fam{"exp", expfit, expq}}) {
    for (const RecordStation& s : stations()) {
      const Vec para = fam.fit(s.lmom, {}, s.malpha, 0, out);
      const double l1 = integral([&](double F) { return at(fam.q, para, F); });
      // The second L-moment is the integral of x(F) (2F - 1). A constant shift of x integrates to
      // zero here, so an error in the location leaves l2 untouched and the tolerance can be far
      // tighter than for l1.
      const double l2 = integral([&](double F) { return at(fam.q, para, F) * (2 * F - 1); });
      // ev1fit carries Euler's constant to four decimals: l1 is off by 1.6e-5 alpha.
      EXPECT_NEAR(l1, s.lmom[0], 2e-5 * para[1]) << fam.name << " " << s.name;
      EXPECT_NEAR(l2, s.lmom[1], 1e-8 * s.lmom[1]) << fam.name << " " << s.name;
    }
  }
}

TEST_F(Ev1ExpRecords, MomentFitsReproduceMeanAndVariance) {
  Recorder out;
  struct Fam {
    const char* name;
    FitmFn fitm;
    QFn q;
  };
  for (const Fam fam : {Fam{"ev1", ev1fitm, ev1q}, Fam{"exp", expfitm, expq}}) {
    for (const RecordStation& s : stations()) {
      const Vec para = fam.fitm(s.mom, s.mratio, 0, out);
      const double mean = integral([&](double F) { return at(fam.q, para, F); });
      const double var = integral([&](double F) {
        // Deviations are taken from the sample mean, not from the fitted one, so a wrong mean
        // would also raise var, by the square of the difference.
        const double d = at(fam.q, para, F) - s.mom[0];
        return d * d;
      });
      EXPECT_NEAR(mean, s.mom[0], 1e-7 * s.mom[0]) << fam.name << " " << s.name;
      EXPECT_NEAR(var, s.mom[1], 1e-6 * s.mom[1]) << fam.name << " " << s.name;
    }
  }
}

TEST_F(Ev1ExpRecords, QuantileAndDistributionFunctionInvertEachOther) {
  Recorder out;
  const Vec f = {0.001, 0.01, 0.1, 0.3, 0.5, 0.8, 0.9, 0.99, 0.999};
  for (const RecordStation& s : stations()) {
    // The round trip uses one parameter set in both directions, so errors of estimation cancel.
    // The fits only supply locations and scales of realistic size.
    const Vec pe = ev1fit(s.lmom, {}, s.malpha, 0, out);
    const Vec px = expfitm(s.mom, s.mratio, 0, out);
    const Vec fe = ev1pp(pe, ev1q(f, pe, pe).qs);
    const Vec fx = exppp(px, expq(f, px, px).qs);
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(fe[i], f[i], 1e-12) << s.name;
      EXPECT_NEAR(fx[i], f[i], 1e-12) << s.name;
    }
  }
}

// EV1 log-likelihood, z = (x - u)/alpha: sum of -ln alpha - z - exp(-z).
double ev1loglik(const Vec& x, double u, double alpha) {
  double L = 0;
  for (double v : x) {
    const double z = (v - u) / alpha;
    L += -std::log(alpha) - z - std::exp(-z);
  }
  return L;
}

// The fit is held against a log-likelihood written out independently above, whose slopes in u and
// alpha must both vanish at the estimate. This shows a stationary point; it does not by itself
// prove a maximum.
TEST_F(Ev1ExpRecords, MaximumLikelihoodScoreVanishesAtTheFit) {
  Recorder out;
  for (const RecordStation& s : stations()) {
    const MlFit r = ev1fitl(s.mom, s.mratio, s.x, 0, out);
    ASSERT_EQ(r.stp.size(), 1);
    EXPECT_EQ(r.stp(0, 0), 0);
    const double u = r.para[0], a = r.para[1];
    // On these records the iteration has to converge at every station; the NaN pair that marks a
    // failed fit ends the test here.
    ASSERT_TRUE(std::isfinite(u) && std::isfinite(a)) << s.name;
    // The step follows alpha, so it suits records of any magnitude. The scaled score is then the
    // difference in L divided by 2e-6 n: with n = 50 the limit of 1e-6 on du allows a difference
    // of 1e-10.
    const double h = 1e-6 * a, n = static_cast<double>(s.x.size());
    // Scores scaled by alpha/n: dimensionless, O(1) for a wrong estimate.
    const double du = (ev1loglik(s.x, u + h, a) - ev1loglik(s.x, u - h, a)) / (2 * h) * a / n;
    const double da = (ev1loglik(s.x, u, a + h) - ev1loglik(s.x, u, a - h)) / (2 * h) * a / n;
    EXPECT_NEAR(du, 0, 1e-6) << s.name;
    EXPECT_NEAR(da, 0, 1e-4) << s.name;
  }
}

}  // namespace
}  // namespace zorv

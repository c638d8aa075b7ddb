// Generalized Pareto family: worked values, and properties of the fits on real
// annual maximum records that a wrong formula would break.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/par.hpp"

namespace zorv {
namespace {

// Skewness of the distribution written out independently of the fit.
double skewness(double k) { return 2 * (1 - k) * std::sqrt(1 + 2 * k) / (1 + 3 * k); }

// ---------------------------------------------------------------- worked values

TEST(ParValues, PwmFitAtTheExponentialAndUniformSkewness) {
  Recorder out;
  const Vec lmom = {100, 20, 4, 2};
  struct Case {
    double t3, e, alpha, k;
  };
  // t3 = 1/3: k = 0, alpha = 2 l2 (exponential); t3 = 0: k = 1 (uniform).
  for (const Case c : {Case{1.0 / 3, 60, 40, 0}, Case{0, 40, 120, 1}}) {
    const Vec p = parfit(lmom, {0.2, c.t3, 0.1}, {}, 0, out);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], c.e, 1e-12) << c.t3;
    EXPECT_NEAR(p[1], c.alpha, 1e-12) << c.t3;
    EXPECT_NEAR(p[2], c.k, 1e-15) << c.t3;
  }
}

TEST(ParValues, ShapeFromSkewness) {
  EXPECT_EQ(getkpar(2), 0);  // the exponential's skewness: f = 0 at the first pass
  for (double cs : {-2.0, -0.5, 0.0, 1.0, 1.9, 2.1, 2.5, 3.0, 3.9}) {
    const double k = getkpar(cs);
    ASSERT_TRUE(std::isfinite(k)) << cs;
    EXPECT_NEAR(skewness(k), cs, 1e-9) << cs;
    EXPECT_EQ(k > 0, cs < 2) << cs;
  }
}

// From k = 0 the first Newton step (2 - cs)/6 reaches or passes the pole at
// k = -1/3; the iteration leaves the real domain and gives no shape.
TEST(ParValues, NoShapeForVeryLargeSkewness) {
  for (double cs : {4.0, 4.5, 6.0, 20.0, NaN, Inf}) EXPECT_TRUE(std::isnan(getkpar(cs))) << cs;
  Recorder out;
  EXPECT_TRUE(allnan(parfitm({100, 400, 0, 0}, {0.2, 6, 40}, 0, out)));
}

// A negative variance makes alpha imaginary (positive imaginary part): a tiny
// one passes the validity rule as 0, a large one gives NaN; zeta keeps the
// mean (negative imaginary part), and the shape is that of the skewness.
TEST(ParValues, MomentFitWithImaginaryScale) {
  Recorder out;
  const double k = getkpar(1.0);
  const Vec tiny = parfitm({100, -1e-12, 0, 0}, {0.2, 1.0, 3}, 0, out);
  EXPECT_EQ(tiny[0], 100);
  EXPECT_EQ(tiny[1], 0);
  EXPECT_EQ(tiny[2], k);
  const Vec large = parfitm({100, -400, 0, 0}, {0.2, 1.0, 3}, 0, out);
  EXPECT_EQ(large[0], 100);
  EXPECT_TRUE(std::isnan(large[1]));
  EXPECT_EQ(large[2], k);
}

TEST(ParValues, QuantilesRegionalFirstAndNoCaseForZeroShape) {
  const Quantiles q = parq({0.5, 0.99}, {10, 4, 0.5}, {20, 8, -0.2});
  ASSERT_EQ(q.qrs.size(), 2u);
  ASSERT_EQ(q.qs.size(), 2u);
  EXPECT_NEAR(q.qrs[0], 10 + 8 * (1 - std::sqrt(0.5)), 1e-12);
  EXPECT_NEAR(q.qs[1], 20 - 40 * (1 - std::pow(0.01, -0.2)), 1e-10);
  const Quantiles z = parq({0.9}, {10, 4, 0}, {10, 4, 0});
  EXPECT_TRUE(std::isnan(z.qs[0]));
}

TEST(ParValues, DistributionFunctionAtAndBeyondTheBounds) {
  const Vec r = {10, 4, 0.5};  // 10 <= x <= 18
  const Vec p = parpp(r, {10, 14, 18, 20, 8});
  EXPECT_EQ(p[0], 0);
  EXPECT_NEAR(p[1], 0.75, 1e-15);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[3], 1);  // above the upper bound
  EXPECT_LT(p[4], 0);  // below e the formula is kept
  const Vec heavy = parpp({10, 4, -0.5}, {10, 14, -100});
  EXPECT_EQ(heavy[0], 0);
  EXPECT_NEAR(heavy[1], 1 - std::pow(1.5, -2), 1e-15);
  EXPECT_EQ(heavy[2], 0);  // where the formula has no real value
}

// Values at f = 0.99 with alpha = 10, n = 25, computed by hand from the
// variance formulas.
TEST(ParValues, StandardErrorsAtOneProbability) {
  const Vec f = {0.99}, mom = {100, 400, 0, 0}, mratio = {0.2, 1, 3};
  const Matrix stp = Matrix::Zero(1, 1);
  struct Case {
    const char* what;
    CVec st;
    double re, im;
  };
  const Case cases[] = {
      {"parstd", parstd(f, {0, 10, 0.1}, 25), 11.679795707448188, 0},
      {"parstdm", parstdm(f, {0, 10, 0.1}, mom, mratio, 25), 9.882735817806978, 0},
      {"parstdl", parstdl(f, {0, 10, 0.1}, 25, stp), 9.437925115391526, 0},
      {"parstdl k 0.5", parstdl(f, {0, 10, 0.5}, 25, stp), 0.9210340371976173, 0},
      // (1 + 4k) < 0: a negative variance, returned as an imaginary error.
      {"parstdm k -0.3", parstdm(f, {0, 10, -0.3}, mom, mratio, 25), 0, 60.456612438038626},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.st.size(), 1u) << c.what;
    EXPECT_NEAR(c.st[0].real(), c.re, 1e-9) << c.what;
    EXPECT_NEAR(c.st[0].imag(), c.im, 1e-9) << c.what;
  }
}

TEST(ParValues, StandardErrorsIgnoreTheLocationAndKeepTheShape) {
  const Vec f = {0.5, 0.9, 0.99};
  const Matrix stp = Matrix::Zero(1, 1);
  const CVec a = parstd(f, {0, 10, 0.1}, 25), b = parstd(f, {500, 10, 0.1}, 25);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a, b);
  const CVec none = parstdl(f, {0, 10, 0.51}, 25, stp);
  ASSERT_EQ(none.size(), 3u);
  for (const auto& s : none) EXPECT_TRUE(std::isnan(s.real()));
}

// ---------------------------------------------------------------- print flag

TEST(ParPrint, PrintFlagSelectsTheReportLines) {
  const Vec mom = {100, 400, 0, 0}, mratio = {0.2, 2, 9};  // k = 0, alpha = 20, zeta = 80
  {
    Recorder out;
    parfitm(mom, mratio, 0, out);
    EXPECT_TRUE(out.calls.empty());
  }
  {
    Recorder out;
    parfitm(mom, mratio, 2, out);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0], std::vector<std::string>{" Regional      80.000000       20.000000        0.000000 "});
  }
  {
    Recorder out;
    parfitm(mom, mratio, 1, out);
    ASSERT_EQ(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[0],
              (std::vector<std::string>{"", "                  Gen. Pareto Distribution, MOM Method ", ""}));
    EXPECT_EQ(out.calls[1], (std::vector<std::string>{" Parameter       zeta             alpha          k ", ""}));
    EXPECT_EQ(out.calls[2], std::vector<std::string>{" At-Site       80.000000       20.000000        0.000000 "});
  }
}

// ---------------------------------------------------------------- degenerate input

TEST(ParDegenerate, FailuresAreNaNParametersOfFixedLength) {
  Recorder out;
  // Identical values: zero variance, no skewness.
  const MlFit flat = parfitl({5, 0, 0, 0}, {0, NaN, NaN}, {5, 5, 5, 5}, 0, out);
  ASSERT_EQ(flat.para.size(), 3u);
  EXPECT_TRUE(allnan(flat.para));
  EXPECT_EQ(flat.stp.size(), 1);

  // Short or empty argument vectors do not crash and keep the parameter length.
  EXPECT_EQ(parfit({}, {}, {}, 0, out).size(), 3u);
  EXPECT_TRUE(allnan(parfitm({}, {}, 0, out)));
  EXPECT_TRUE(allnan(parfitl({}, {}, {}, 0, out).para));
  EXPECT_TRUE(allnan(parfitl({}, {}, {1, 2, 3}, 0, out).para));
  EXPECT_EQ(parq({0.9}, {}, {1}).qs.size(), 1u);
  EXPECT_EQ(parstdm({0.9}, {}, {}, {}, 10).size(), 1u);
  EXPECT_EQ(parpp({}, {1, 2}).size(), 2u);
}

// ---------------------------------------------------------------- real records

class ParRecords : public ::testing::Test {
 protected:
  static const std::vector<RecordStation>& stations() {
    static const std::vector<RecordStation> s =
        loadStations({"uk_tweed.dat", "uk_severn.dat", "us_mi_saginaw.dat", "brazil_parnaiba_qx1d.dat",
                      "uk_ne_scotland.dat", "us_09442000_gila.dat", "us_tx_hill_country.dat"});
    return s;
  }

  // Integral of g(u) over (0, 1), u = 1 - F the exceedance probability, so
  // that the heavy upper tail (k < 0, u -> 0) is sampled at full precision.
  static double integral(const std::function<double(double)>& g) { return integrate01(g, 1e-13); }
  // The quantile at exceedance probability u, written out here.
  static double x(const Vec& p, double u) { return p[0] + (p[1] / p[2]) * (1 - std::pow(u, p[2])); }
  static const RecordStation& station(const std::string& name) {
    for (const RecordStation& s : stations())
      if (s.name == name) return s;
    throw std::runtime_error("no station " + name);
  }
};

TEST_F(ParRecords, PwmFitReproducesTheSampleLmoments) {
  ASSERT_GT(stations().size(), 100u);
  Recorder out;
  for (const RecordStation& s : stations()) {
    SCOPED_TRACE(s.name);
    const Vec p = parfit(s.lmom, s.tau, s.malpha, 0, out);
    ASSERT_TRUE(allfinite(p));
    const double l1 = integral([&](double u) { return x(p, u); });
    const double l2 = integral([&](double u) { return x(p, u) * (1 - 2 * u); });
    const double l3 = integral([&](double u) { return x(p, u) * (6 * u * u - 6 * u + 1); });
    EXPECT_NEAR(l1, s.lmom[0], 1e-8 * s.lmom[0]);
    EXPECT_NEAR(l2, s.lmom[1], 1e-8 * s.lmom[0]);
    EXPECT_NEAR(l3 / l2, s.tau[1], 1e-7);
  }
}

TEST_F(ParRecords, MomentFitReproducesMeanVarianceAndSkewness) {
  Recorder out;
  int checked = 0;
  for (const RecordStation& s : stations()) {
    SCOPED_TRACE(s.name);
    const Vec p = parfitm(s.mom, s.mratio, 0, out);
    if (s.mratio[1] >= 4) {  // no shape from the Newton start (see getkpar)
      EXPECT_TRUE(allnan(p));
      continue;
    }
    ASSERT_TRUE(allfinite(p));
    const double mean = integral([&](double u) { return x(p, u); });
    const double var = integral([&](double u) { return std::pow(x(p, u) - mean, 2); });
    EXPECT_NEAR(mean, s.mom[0], 1e-8 * s.mom[0]);
    EXPECT_NEAR(var, s.mom[1], 1e-7 * s.mom[1]);
    // The third moment converges slowly near k = -1/3: check it where the
    // quadrature is reliable.
    if (p[2] > -0.25) {
      const double m3 = integral([&](double u) { return std::pow(x(p, u) - mean, 3); });
      EXPECT_NEAR(m3 / std::pow(var, 1.5), s.mratio[1], 1e-5);
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST_F(ParRecords, QuantileAndDistributionFunctionInvertEachOther) {
  Recorder out;
  const Vec f = {0.001, 0.01, 0.1, 0.3, 0.5, 0.8, 0.9, 0.99, 0.999};
  for (const RecordStation& s : stations()) {
    const Vec p = parfit(s.lmom, s.tau, s.malpha, 0, out);
    const Vec back = parpp(p, parq(f, p, p).qs);
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(back[i], f[i], 1e-11) << s.name;
  }
}

// Log-likelihood in (alpha, k) with the location fixed at e.
double loglik(const Vec& x, double e, double a, double k) {
  double L = 0;
  for (double v : x) L += -std::log(a) + (1 / k - 1) * std::log(1 - k * (v - e) / a);
  return L;
}

// Where the fit succeeds, e is the smallest observation, every observation
// lies inside the support and the score in (alpha, k) vanishes.
TEST_F(ParRecords, MaximumLikelihoodScoreVanishesAtTheFit) {
  const FirstStageOnly first;  // the Newton iteration alone
  Recorder out;
  int checked = 0;
  for (const RecordStation& s : stations()) {
    SCOPED_TRACE(s.name);
    const MlFit r = parfitl(s.mom, s.mratio, s.x, 0, out);
    ASSERT_EQ(r.para.size(), 3u);
    ASSERT_EQ(r.stp.size(), 1);
    EXPECT_EQ(r.stp(0, 0), 0);
    if (!allfinite(r.para)) {
      EXPECT_TRUE(allnan(r.para));
      continue;
    }
    const double e = r.para[0], a = r.para[1], k = r.para[2];
    EXPECT_EQ(e, *std::min_element(s.x.begin(), s.x.end()));
    ASSERT_GT(a, 0);
    for (double v : s.x) ASSERT_GT(1 - k * (v - e) / a, 0);
    const double n = static_cast<double>(s.x.size());
    const double ha = 1e-6 * a, hk = 1e-6;
    // Scores scaled by alpha/n and 1/n: dimensionless, O(1) for a wrong estimate.
    const double sa = (loglik(s.x, e, a + ha, k) - loglik(s.x, e, a - ha, k)) / (2 * ha) * a / n;
    const double sk = (loglik(s.x, e, a, k + hk) - loglik(s.x, e, a, k - hk)) / (2 * hk) / n;
    EXPECT_NEAR(sa, 0, 1e-6);
    EXPECT_NEAR(sk, 0, 1e-6);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// Two records whose GEV start puts the largest flood beyond the upper bound
// e + a/k: the widened start converges.
TEST_F(ParRecords, MaximumLikelihoodWidensAnInfeasibleStart) {
  Recorder out;
  for (const char* name : {"uk_tweed.dat station 4", "uk_tweed.dat station 19"}) {
    SCOPED_TRACE(name);
    const RecordStation& s = station(name);
    const Vec g = gevfitm(s.mom, s.mratio, 0, out);
    const auto [lo, hi] = std::minmax_element(s.x.begin(), s.x.end());
    ASSERT_GT((g[2] / g[1]) * (*hi - *lo), 1);
    EXPECT_TRUE(allfinite(parfitl(s.mom, s.mratio, s.x, 0, out).para));
  }
}

// The Newton iteration on this record settles on a non-real stationary point
// whose imaginary parts are negative, so the validity rule alone would return
// its real parts, at which the score does not vanish: a failed fit.
TEST_F(ParRecords, MaximumLikelihoodOffTheRealLineFails) {
  Recorder out;
  const RecordStation& s = station("uk_ne_scotland.dat station 36");
  EXPECT_TRUE(allnan(parfitl(s.mom, s.mratio, s.x, 0, out).para));
}

}  // namespace
}  // namespace zorv

// Generalized logistic family: worked values, and properties of the fits on
// real annual maximum records that a wrong formula would break.
#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>
#include <boost/math/quadrature/sinh_sinh.hpp>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/glg.hpp"

namespace zorv {
namespace {

// --- An independent generalized logistic, written in the standard logistic
// variate s (F = 1/(1 + e^-s), so (1 - F)/F = e^-s); expectations integrate
// over s with the logistic density F (1 - F) = 1/(2 + 2 cosh s).

struct Glo {
  double eta, a, k;
  double x(double s) const { return eta + (a / k) * (1 - std::exp(-k * s)); }
};

double F(double s) { return 1 / (1 + std::exp(-s)); }

double expect(const std::function<double(double)>& g) {
  boost::math::quadrature::sinh_sinh<double> ss;
  return ss.integrate([&](double s) {
    const double w = 1 / (2 + 2 * std::cosh(s));
    return w == 0 ? 0.0 : g(s) * w;
  });
}

// Central moments 2..rmax of the glg over its mean (moment r exists for
// |r k| < 1).
struct Central {
  double mean, m[7];
};
Central central(const Glo& d, int rmax) {
  Central c{expect([&](double s) { return d.x(s); }), {}};
  for (int r = 2; r <= rmax; ++r) c.m[r] = expect([&](double s) { return std::pow(d.x(s) - c.mean, r); });
  return c;
}

// log f = -ln a + (1/k - 1) ln w - 2 ln(1 + w^(1/k)), w = 1 - k (x - eta)/a.
double loglik(const Vec& p, const Vec& obs) {
  const double eta = p[0], a = p[1], k = p[2];
  if (!(a > 0)) return -Inf;
  double sum = 0;
  for (double x : obs) {
    const double w = 1 - k * (x - eta) / a;
    if (!(w > 0)) return -Inf;
    sum += -std::log(a) + (1 / k - 1) * std::log(w) - 2 * std::log1p(std::pow(w, 1 / k));
  }
  return sum;
}

// Skewness of the glg from g_r = π r k / sin(π r k), the closed form of
// Γ(1 + r k) Γ(1 - r k).
double skewness(double k) {
  auto g = [&](int r) { return std::numbers::pi * r * k / std::sin(std::numbers::pi * r * k); };
  const double D = g(2) - g(1) * g(1), N = -g(3) + 3 * g(1) * g(2) - 2 * std::pow(g(1), 3);
  return (k > 0 ? 1 : -1) * N / std::pow(D, 1.5);
}

// ---------------------------------------------------------------- worked values and report

TEST(GlgValues, PwmFitOfTheWorkedCase) {
  Recorder out;
  const Vec p = glgfit({100, 20, 4, 2}, {0.2, 0.2, 0.1}, {100, 40, 25, 18, 14}, 0, out);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 93.548928, 5e-7);
  EXPECT_NEAR(p[1], 18.709786, 5e-7);
  EXPECT_EQ(p[2], -0.2);
  EXPECT_TRUE(out.calls.empty());
}

TEST(GlgValues, PrintFlagSelectsTheReportLines) {
  const Vec lmom{100, 20, 4, 2}, tau{0.2, 0.2, 0.1}, malpha{100, 40, 25, 18, 14};
  Recorder zero, one, two;
  glgfit(lmom, tau, malpha, 0, zero);
  glgfit(lmom, tau, malpha, 1, one);
  glgfit(lmom, tau, malpha, 2, two);
  EXPECT_TRUE(zero.calls.empty());
  ASSERT_EQ(one.calls.size(), 3u);
  EXPECT_EQ(one.calls[0],
            (std::vector<std::string>{"", "                  Gen. Logistic Distribution, PWM Method ", ""}));
  EXPECT_EQ(one.calls[1], (std::vector<std::string>{" Parameter        eta             alpha           k ", ""}));
  EXPECT_EQ(one.calls[2], std::vector<std::string>{" At-Site       93.548928       18.709786       -0.200000 "});
  ASSERT_EQ(two.calls.size(), 1u);
  EXPECT_EQ(two.calls[0], std::vector<std::string>{" Regional      93.548928       18.709786       -0.200000 "});
}

TEST(GlgValues, QuantileAtTheMedianIsTheLocation) {
  const Quantiles q = glgq({0.5, 0.99}, {10, 2, 0.1}, {50, 5, -0.2});
  ASSERT_EQ(q.qrs.size(), 2u);
  ASSERT_EQ(q.qs.size(), 2u);
  EXPECT_NEAR(q.qrs[0], 10, 1e-12);  // regional first
  EXPECT_NEAR(q.qs[0], 50, 1e-12);
  // F = 0.99 is s = ln 99.
  EXPECT_NEAR(q.qrs[1], (Glo{10, 2, 0.1}.x(std::log(99.0))), 1e-12);
  EXPECT_NEAR(q.qs[1], (Glo{50, 5, -0.2}.x(std::log(99.0))), 1e-12);
}

TEST(GlgValues, DistributionFunctionInvertsTheQuantile) {
  const Vec f{0.001, 0.05, 0.3, 0.5, 0.8, 0.99, 0.9999};
  for (const Vec& para : {Vec{50, 10, -0.2}, Vec{50, 10, 0.1}, Vec{50, 10, 0.3}, Vec{-3, 0.5, -0.45}}) {
    const Vec p = glgpp(para, glgq(f, para, para).qs);
    ASSERT_EQ(p.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(p[i], f[i], 1e-12) << para[2] << " " << f[i];
  }
}

TEST(GlgValues, DistributionFunctionOutsideTheBounds) {
  // k > 0: upper bound 50 + 10/0.2 = 100; k < 0: lower bound 50 - 10/0.2 = 0.
  for (double v : glgpp({50, 10, 0.2}, {100, 100.5, 1e6})) EXPECT_EQ(v, 1);
  for (double v : glgpp({50, 10, -0.2}, {0, -0.5, -1e6})) EXPECT_EQ(v, 0);
}

// ---------------------------------------------------------------- shape from skewness

// getkglog (shape first, skewness second) makes the skewness of the closed
// form equal to cs, from the arctangent first guess of the moment fit.
TEST(Getkglog, SolvesForTheSkewness) {
  for (double cs : {-3.0, -1.0, -0.2, 0.2, 1.0, 3.0, 8.0}) {
    SCOPED_TRACE(cs);
    const double start = 0.21220659078919377 * std::atan(-0.59484 * cs);
    const double k = getkglog(start, cs);
    ASSERT_TRUE(std::isfinite(k));
    EXPECT_NEAR(skewness(k), cs, 1e-6 * std::max(1.0, std::abs(cs)));
    EXPECT_LT(std::abs(k), 1.0 / 3);
  }
}

double glgroot(double cs) {
  using Dec = boost::multiprecision::cpp_dec_float_100;
  auto g = [](int r, const Dec& k) {
    const Dec x = boost::math::constants::pi<Dec>() * r * k;
    return Dec(x / sin(x));
  };
  return highroot(g, cs, -0.33, 0.33);
}

// The root to the last bits through k = 0, where Cs ~ -8.7 k and the double
// evaluation of N = O(k^3) had no digit left: the shape was 83% off on the
// record below. cs = 0 is the logistic itself.
TEST(Getkglog, MatchesTheRootInHighPrecision) {
  for (double cs : {1e-9, -3e-6, 4e-4, -0.01, 0.3, -2.0, 20.0}) {
    const double root = glgroot(cs);
    EXPECT_NEAR(getkglog(0.21220659078919377 * std::atan(-0.59484 * cs), cs), root, 1e-13 * std::abs(root)) << cs;
    EXPECT_NEAR(getkglog(0.0005, cs), root, 1e-13 * std::abs(root)) << cs;
  }
  EXPECT_TRUE(std::isnan(getkglog(0, NaN)));
  // Cs = 0: the logistic, alpha = sd sqrt(3)/pi, with its quantile and F.
  Recorder out;
  const Vec logistic = glgfitm({100, 400, 0, 0}, {0.2, 0.0, 3}, 0, out);
  EXPECT_EQ(logistic[0], 100);
  EXPECT_NEAR(logistic[1], 20 * std::sqrt(3.0) / std::numbers::pi, 1e-14 * logistic[1]);
  EXPECT_EQ(logistic[2], 0);
  const Vec x = glgq({0.75}, logistic, logistic).qs;
  EXPECT_NEAR(x[0], 100 + logistic[1] * std::log(3.0), 1e-12 * x[0]);
  EXPECT_NEAR(glgpp(logistic, x)[0], 0.75, 1e-14);
  const StationTable t = region("brazil_parnaiba_qx1d.dat");
  ASSERT_EQ(t.site[10], 34311000);
  const Moments m = cmom(t.nobs, t.obs, "bb");
  const Vec p = glgfitm(row(m.mom, 10), row(m.mratio, 10), 0, out);
  ASSERT_TRUE(allfinite(p));
  EXPECT_NEAR(p[2], glgroot(row(m.mratio, 10)[1]), 1e-12 * std::abs(p[2]));
  EXPECT_NEAR(p[2], -4.0844e-5, 1e-8);
}

// ---------------------------------------------------------------- fits on real records

// The fitted distribution has the sample's l1, l2 and t3.
TEST(GlgRecords, PwmFitReproducesTheSampleLMoments) {
  const std::vector<const char*> files{"uk_tweed.dat", "canada_atlantic.dat", "us_09442000_gila.dat"};
  forEachPwmStation(files, {"ub", "pp"}, [&](const StationTable&, const Pwm& w, int i) {
    Recorder quiet;
    const Vec lmom = row(w.lmom, i), tau = row(w.tau, i);
    const Vec p = glgfit(lmom, tau, row(w.malpha, i), 0, quiet);
    ASSERT_TRUE(allfinite(p));
    const Glo d{p[0], p[1], p[2]};
    const double l1 = expect([&](double s) { return d.x(s); });
    const double l2 = expect([&](double s) { return d.x(s) * (2 * F(s) - 1); });
    const double l3 = expect([&](double s) { return d.x(s) * (6 * F(s) * F(s) - 6 * F(s) + 1); });
    expectLMoments(l1, l2, l3, lmom, tau);
  });
}

// The fitted distribution has the sample's mean, variance and skewness.
TEST(GlgRecords, MomentFitReproducesTheSampleMoments) {
  int checked = 0;
  const std::vector<const char*> files{"uk_thames.dat", "us_mi_southwest.dat", "brazil_parnaiba_qx1d.dat"};
  forEachMomentStation(files, {"bb", "ub"}, [&](const StationTable&, const Moments& m, int i) {
    const Vec mom = row(m.mom, i), mratio = row(m.mratio, i);
    Recorder out;
    const Vec p = glgfitm(mom, mratio, 0, out);
    EXPECT_TRUE(out.calls.empty());
    ASSERT_TRUE(allfinite(p));
    const Central c = central({p[0], p[1], p[2]}, 3);
    EXPECT_NEAR(c.mean, mom[0], 1e-7 * mom[0]);
    EXPECT_NEAR(c.m[2], mom[1], 1e-7 * mom[1]);
    // Near k = 0, N = O(k^4) drowns in rounding and the shape is good to
    // about 1e-4 only: station 11 of the Parnaiba (Cs 3.6e-4), whose
    // Newton steps wander for some 400 passes before they settle.
    const double cs = mratio[1];
    const double tol = std::abs(cs) < 0.01 ? 1e-3 : 1e-6 * std::max(1.0, std::abs(cs));
    EXPECT_NEAR(c.m[3] / std::pow(c.m[2], 1.5), cs, tol);
    ++checked;
  });
  EXPECT_GT(checked, 100);
}

// A negative variance makes alpha imaginary (i |k| s): a tiny one passes the
// validity rule as 0, a large one gives NaN. eta carries -(|k| s/k)(1 - g1),
// negative for k < 0 (positive skewness), so eta = mean there, and positive
// for k > 0, so eta is NaN unless s is tiny. The shape is that of cs.
TEST(GlgRecords, MomentFitWithAnImaginaryScale) {
  struct Case {
    double m2, cs;
    bool etaNaN, alphaNaN;
  };
  for (const Case c : {Case{-1e-12, 0.6, false, false}, Case{-400, 0.6, false, true},
                       Case{-1e-12, -0.6, false, false}, Case{-400, -0.6, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.m2 << " " << c.cs);
    Recorder out;
    const double k = glgfitm({100, 400, 0, 0}, {0.2, c.cs, 3}, 0, out)[2];
    const Vec p = glgfitm({100, c.m2, 0, 0}, {0.2, c.cs, 3}, 0, out);
    EXPECT_EQ(std::isnan(p[0]), c.etaNaN);
    if (!c.etaNaN) {
      EXPECT_EQ(p[0], 100);
    }
    EXPECT_EQ(std::isnan(p[1]), c.alphaNaN);
    if (!c.alphaNaN) {
      EXPECT_EQ(p[1], 0);
    }
    EXPECT_EQ(p[2], k);
  }
}

// Where the Newton iteration succeeds, the score of a log-likelihood written
// here vanishes, no nearby parameters do better, and stp is the inverse of
// the observed information.
TEST(GlgRecords, MlFitMaximizesTheLikelihood) {
  const FirstStageOnly first;  // the Newton iteration alone
  int checked = 0;
  const std::vector<const char*> files{"uk_tweed.dat", "us_mi_southeast.dat", "uk_thames.dat",
                                       "brazil_upper_uruguai_qx1d.dat"};
  forEachStation(files, [&](const StationTable& t, const Moments& m, int i) {
    const Vec obs = t.record(i);
    Recorder out;
    const MlFit r = glgfitl(row(m.mom, i), row(m.mratio, i), obs, 0, out);
    ASSERT_EQ(r.para.size(), 3u);
    EXPECT_TRUE(out.calls.empty());
    if (!allfinite(r.para)) return;
    const Vec& p = r.para;
    expectLikelihoodMaximum([&](const Vec& q) { return loglik(q, obs); }, p, r.stp, {p[1], p[1], 1},
                            static_cast<double>(obs.size()));
    if (HasFatalFailure()) return;
    ++checked;
  });
  EXPECT_GT(checked, 60);
}

// Records whose iteration fails although the validity rule would pass its
// result. 4166500 meets the tolerance at a negative scale; at 54034 the scale
// doubles at every pass and the equations vanish as it runs off to infinity
// (the complex end point has negative imaginary parts); at 54091 the
// iteration settles into a cycle of two complex points and reaches the pass
// bound.
TEST(GlgRecords, FailedMlFitsGiveNaN) {
  const FirstStageOnly first;  // the Newton iteration alone
  for (const KnownStation c : {KnownStation{"us_mi_southeast.dat", 23, 4166500},
                               KnownStation{"uk_severn.dat", 24, 54034}, KnownStation{"uk_severn.dat", 32, 54091}}) {
    SCOPED_TRACE(c.id);
    StationInputs s;
    ASSERT_NO_FATAL_FAILURE(loadKnown(c, s));
    Recorder out;
    const MlFit r = glgfitl(s.mom, s.mratio, s.obs, 2, out);
    EXPECT_TRUE(allnan(r.para));
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0], std::vector<std::string>{" Regional            NaN             NaN              NaN"});
  }
}

// Short argument lists, zero skewness, an empty or constant record, NaN and
// infinite values: three NaN parameters, no throw, no output, no hang.
TEST(GlgRecords, DegenerateInputsGiveNaNParameters) {
  const FirstStageOnly first;  // the Newton iteration alone
  Recorder out;
  const Vec mom{100, 400, 0, 0}, mratio{0.2, 0.6, 3};
  const std::vector<Vec> results = {
      glgfit({}, {}, {}, 0, out),
      glgfit({100, 20}, {0.2, NaN}, {}, 0, out),
      glgfitm({}, {}, 0, out),
      glgfitm({5, 0, 0, 0}, {0, NaN, NaN}, 0, out),
      glgfitl({5, 0, 0, 0}, {0, NaN, NaN}, {5, 5, 5, 5}, 0, out).para,
      glgfitl(mom, {0.2, 0.0, 3}, {80, 100, 120}, 0, out).para,
      glgfitl(mom, mratio, {}, 0, out).para,
      glgfitl(mom, mratio, {90, NaN, 120}, 0, out).para,
      glgfitl(mom, mratio, {90, Inf, 120}, 0, out).para,
      glgfitl({}, {}, {}, 0, out).para,
  };
  for (size_t i = 0; i < results.size(); ++i) {
    ASSERT_EQ(results[i].size(), 3u) << i;
    EXPECT_TRUE(allnan(results[i])) << i;
  }
  EXPECT_TRUE(out.calls.empty());
}

// ---------------------------------------------------------------- standard errors

TEST(GlgStandardErrors, NoneForPwmNorForLargeShapesByMoments) {
  const Vec f{0.5, 0.9, 0.99, 0.999};
  const CVec pwm = glgstd(f, {100, 20, -0.1}, 30);
  ASSERT_EQ(pwm.size(), f.size());
  for (auto v : pwm) EXPECT_EQ(v, std::complex<double>(0, 0));
  for (double k : {1.0 / 6, -1.0 / 6, 0.2, -0.3}) {
    const CVec st = glgstdm(f, {100, 20, k}, {120, 900, 0, 0}, {0.25, 2, 10}, 30);
    ASSERT_EQ(st.size(), f.size());
    for (auto v : st) EXPECT_EQ(v, std::complex<double>(0, 0)) << k;
  }
}

// The moment-method variance with the glg's own K, K' = (dK/dk)/(dγ1/dk) and
// γ1..γ4, all computed here by quadrature and finite differences.
TEST(GlgStandardErrors, MomentMethodWithNumericalRatios) {
  const double n = 30, m2 = 250;
  const Vec f{0.1, 0.5, 0.9, 0.99};
  for (double k : {0.1, 0.03, -0.1}) {
    SCOPED_TRACE(k);
    auto ratios = [&](double kk) {
      const Glo d{0, 1, kk};
      const Central c = central(d, 6);
      const double v = c.m[2];
      ShapeRatios r{c.m[3] / std::pow(v, 1.5), c.m[4] / (v * v), c.m[5] / std::pow(v, 2.5), c.m[6] / (v * v * v), {}};
      for (double fi : f) r.K.push_back((d.x(std::log(fi / (1 - fi))) - c.mean) / std::sqrt(v));
      return r;
    };
    const ShapeRatios r = ratios(k);
    const CVec want = momentMethodSe(ratios, k, 1e-4, m2, n);
    const CVec st = glgstdm(f, {0, 1, k}, {10, m2, 0, 0}, {0.1, r.g1, r.g2}, n);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(st[i].real(), want[i].real(), 1e-5 * std::abs(want[i])) << f[i];
      EXPECT_NEAR(st[i].imag(), want[i].imag(), 1e-5 * std::abs(want[i])) << f[i];
    }
  }
}

// The ML standard error is the delta method on stp, with the gradient of the
// quantile taken here by finite differences; at the median only the location
// counts. A negative variance is imaginary, and stp of the wrong size gives
// NaN.
TEST(GlgStandardErrors, MaximumLikelihoodIsTheDeltaMethodOnStp) {
  Eigen::Matrix3d b;
  b << 4.0, 0.9, -0.05, 0.9, 2.0, -0.02, -0.05, -0.02, 0.004;
  const Vec f{0.5, 0.2, 0.9, 0.99};
  for (const Glo d : {Glo{100, 10, -0.2}, Glo{100, 10, 0.1}, Glo{20, 3, 0.3}}) {
    SCOPED_TRACE(d.k);
    const CVec st = glgstdl(f, {d.eta, d.a, d.k}, 40, b);
    ASSERT_EQ(st.size(), f.size());
    EXPECT_NEAR(st[0].real(), 2.0, 1e-12);
    for (size_t i = 0; i < f.size(); ++i) {
      const double s = std::log(f[i] / (1 - f[i]));
      const Eigen::Vector3d grad = gradient(
          [&](const std::array<double, 3>& q) {
            return Glo{q[0], q[1], q[2]}.x(s);
          },
          {d.eta, d.a, d.k}, {1e-6 * d.a, 1e-6 * d.a, 1e-6});
      EXPECT_NEAR(st[i].real(), std::sqrt(grad.dot(b * grad)), 1e-6 * st[i].real()) << f[i];
      EXPECT_EQ(st[i].imag(), 0) << f[i];
    }
  }
  const CVec neg = glgstdl({0.5}, {100, 10, -0.2}, 40, -b);
  EXPECT_EQ(neg[0].real(), 0);
  EXPECT_NEAR(neg[0].imag(), 2.0, 1e-12);
  for (auto v : glgstdl(f, {100, 10, -0.2}, 40, Matrix::Zero(1, 1))) EXPECT_TRUE(std::isnan(v.real()));
}

}  // namespace
}  // namespace zorv

// Weibull family: the worked case, and properties of the fits, quantiles and
// standard errors that a wrong formula would break, on real records.
#include <gtest/gtest.h>

#include <boost/math/quadrature/exp_sinh.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/wei.hpp"

namespace zorv {
namespace {

// --- An independent Weibull: the quantile at F = 1 - exp(-w), and
// expectations by quadrature over w, which is exponentially distributed.

struct Wei {
  double m, a, b;
  double x(double w) const { return m + a * std::pow(w, 1 / b); }
};

// Mean, variance and the standardized central moments 3 to 6.
struct Moments6 {
  double mean, var, g1, g2, g3, g4;
};
Moments6 moments(const Wei& d) {
  const double m = expectExp([&](double w) { return d.x(w); });
  auto cm = [&](int r) { return expectExp([&](double w) { return std::pow(d.x(w) - m, r); }); };
  const double v = cm(2);
  return {m, v, cm(3) / std::pow(v, 1.5), cm(4) / (v * v), cm(5) / std::pow(v, 2.5), cm(6) / (v * v * v)};
}

double loglik(const Vec& p, const Vec& obs) {
  const double m = p[0], a = p[1], b = p[2];
  if (!(a > 0 && b > 0)) return -Inf;
  double s = 0;
  for (double x : obs) {
    const double y = (x - m) / a;
    if (!(y > 0)) return -Inf;
    s += std::log(b / a) + (b - 1) * std::log(y) - std::pow(y, b);
  }
  return s;
}

// --- Probability weighted moments

TEST(Weifit, ReferenceCase) {
  Recorder out;
  const Vec p = weifit({100, 20, 4, 2}, {0.2, 0.2, 0.1}, {100, 40, 25, 18, 14}, 0, out);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 46.836990, 5e-7);
  EXPECT_NEAR(p[1], 58.733984, 5e-7);
  EXPECT_NEAR(p[2], 1.468757, 5e-7);
  EXPECT_NEAR(1 / p[2], 0.680848, 5e-7);
  EXPECT_TRUE(out.calls.empty());
}

TEST(Weifit, PrintFlag) {
  const Vec lmom{100, 20, 4, 2}, tau{0.2, 0.2, 0.1}, malpha{100, 40, 25, 18, 14};
  Recorder one, two, zero;
  weifit(lmom, tau, malpha, 1, one);
  weifit(lmom, tau, malpha, 2, two);
  weifit(lmom, tau, malpha, 0, zero);
  ASSERT_EQ(one.calls.size(), 3u);
  EXPECT_EQ(one.calls[0], (std::vector<std::string>{"", "                  Weibul Distribution, PWM Method ", ""}));
  EXPECT_EQ(one.calls[1], (std::vector<std::string>{" Parameter        m             a             b ", ""}));
  EXPECT_EQ(one.calls[2], std::vector<std::string>{" At-Site       46.836990       58.733984        1.468757 "});
  ASSERT_EQ(two.calls.size(), 1u);
  EXPECT_EQ(two.calls[0], std::vector<std::string>{" Regional      46.836990       58.733984        1.468757 "});
  EXPECT_TRUE(zero.calls.empty());
}

// Each fit prints under its own title and column names.
TEST(WeiFits, TitlesOfTheThreeMethods) {
  const StationTable t = region("uk_tweed.dat");
  const zorv::Moments m = cmom(t.nobs, t.obs, "ub");
  const StationInputs s = stationInputs(t, m, 1);  // 21005, whose ML fit converges
  Recorder pwm, mom, ml;
  weifit({100, 20, 4, 2}, {0.2, 0.2, 0.1}, {}, 1, pwm);
  weifitm(s.mom, s.mratio, 1, mom);
  const MlFit r = weifitl(s.mom, s.mratio, s.obs, 1, ml);
  ASSERT_TRUE(allfinite(r.para));
  struct Case {
    const Recorder& out;
    const char* title;
    const char* names;
  };
  for (const Case& c : {Case{pwm, "                  Weibul Distribution, PWM Method ",
                             " Parameter        m             a             b "},
                        Case{mom, "                  Weibul Distribution, MOM Method ",
                             " Parameter         m             a           b "},
                        Case{ml, "               Weibul Distribution, ML Method ",
                             " Parameter        m             a             b "}}) {
    ASSERT_EQ(c.out.calls.size(), 3u) << c.title;
    EXPECT_EQ(c.out.calls[0].at(1), c.title);
    EXPECT_EQ(c.out.calls[1].at(0), c.names);
  }
}

// The fitted distribution has the sample's l1, l2 and t3.
TEST(Weifit, ReproducesTheSampleLMomentsOfRealRecords) {
  const std::vector<const char*> files{"uk_tweed.dat", "canada_atlantic.dat", "us_01638500_potomac.dat"};
  forEachPwmStation(files, {"ub", "pp"}, [&](const StationTable&, const Pwm& w, int i) {
    Recorder out;
    const Vec lmom = row(w.lmom, i), tau = row(w.tau, i);
    const Vec p = weifit(lmom, tau, row(w.malpha, i), 0, out);
    ASSERT_TRUE(allfinite(p));
    const Wei d{p[0], p[1], p[2]};
    const double l1 = expectExp([&](double v) { return d.x(v); });
    const double l2 = expectExp([&](double v) { return d.x(v) * (1 - 2 * std::exp(-v)); });
    const double l3 = expectExp([&](double v) {
      const double F = 1 - std::exp(-v);
      return d.x(v) * (6 * F * F - 6 * F + 1);
    });
    expectLMoments(l1, l2, l3, lmom, tau);
  });
}

// --- Moments

// The fitted distribution has the sample's mean, variance and skewness.
// Skipped: shapes inside the near-zero band of hknew, and a negative b (a
// skewness below -1.14), where the formulas give the reversed skewness.
TEST(Weifitm, ReproducesTheSampleMomentsOfRealRecords) {
  int checked = 0;
  const std::vector<const char*> files{"uk_thames.dat", "us_mi_southwest.dat", "uk_27001_nidd.dat",
                                       "canada_atlantic.dat"};
  forEachMomentStation(files, {"bb", "ub"}, [&](const StationTable&, const Moments& m, int i) {
    const Vec mom = row(m.mom, i), mratio = row(m.mratio, i);
    Recorder out;
    const Vec p = weifitm(mom, mratio, 0, out);
    if (!allfinite(p) || out.has(nearZeroNote) || !(p[2] > 0)) return;
    const Moments6 fitted = moments({p[0], p[1], p[2]});
    EXPECT_NEAR(fitted.mean, mom[0], 1e-7 * mom[0]);
    EXPECT_NEAR(fitted.var, mom[1], 1e-7 * mom[1]);
    EXPECT_NEAR(fitted.g1, mratio[1], 1e-6);
    ++checked;
  });
  EXPECT_GT(checked, 250);
}

// hknew sees -Cs: its note shows for Cs = -1.15, whatever the print flag, and
// reaches the report through the ML fit's start too.
TEST(Weifitm, NoteForTheReversedSkewness) {
  Recorder mom, ml, positive;
  weifitm({100, 400, 0, 0}, {0.2, -1.15, 5}, 0, mom);
  weifitl({100, 400, 0, 0}, {0.2, -1.15, 5}, {80, 95, 110, 130}, 0, ml);
  weifitm({100, 400, 0, 0}, {0.2, 1.15, 5}, 0, positive);
  EXPECT_EQ(mom.calls, (std::vector<std::vector<std::string>>{{"", "", nearZeroNote}}));
  EXPECT_TRUE(ml.has(nearZeroNote));
  EXPECT_TRUE(positive.calls.empty());
}

// A negative variance makes a imaginary: a tiny one passes the validity rule
// as 0, a large one gives NaN; m = mean either way (its imaginary part is
// negative), and b is that of the skewness.
TEST(Weifitm, ImaginaryScale) {
  Recorder out;
  const double b = weifitm({100, 400, 0, 0}, {0.2, 0.6, 3}, 0, out)[2];
  const Vec tiny = weifitm({100, -1e-12, 0, 0}, {0.2, 0.6, 3}, 0, out);
  EXPECT_EQ(tiny[0], 100);
  EXPECT_EQ(tiny[1], 0);
  EXPECT_EQ(tiny[2], b);
  const Vec large = weifitm({100, -400, 0, 0}, {0.2, 0.6, 3}, 0, out);
  EXPECT_EQ(large[0], 100);
  EXPECT_TRUE(std::isnan(large[1]));
  EXPECT_EQ(large[2], b);
}

// --- Maximum likelihood

// Where the fit returns parameters, the score vanishes, no nearby parameters
// do better, and stp is the inverse of the observed information in the order
// b, a, m. Among these records are starts that the halving of m brought down
// to the smallest flow (saginaw 4150500 three times).
TEST(Weifitl, MaximizesTheLikelihoodOfRealRecords) {
  const FirstStageOnly first;  // the Newton iteration alone
  int checked = 0;
  const std::vector<const char*> files{"uk_tweed.dat", "us_mi_saginaw.dat", "uk_severn.dat", "uk_thames.dat"};
  forEachStation(files, [&](const StationTable& t, const Moments& m, int i) {
    const StationInputs s = stationInputs(t, m, i);
    Recorder out;
    const MlFit r = weifitl(s.mom, s.mratio, s.obs, 0, out);
    ASSERT_EQ(r.para.size(), 3u);
    if (!allfinite(r.para)) return;
    const Vec& p = r.para;
    // stp rows b, a, m
    expectLikelihoodMaximum([&](const Vec& q) { return loglik(q, s.obs); }, p, r.stp, {p[1], p[1], p[2]},
                            static_cast<double>(s.obs.size()), {2, 1, 0});
    if (HasFatalFailure()) return;
    ++checked;
  });
  EXPECT_GT(checked, 40);
}

// Real records whose iteration ends without a maximum of the likelihood. At
// 27001 m, a and b grow by half at every pass towards the reversed Gumbel
// limit (m near -1e7, b near 1e5) until the raw equations fall below their
// tolerance. At Ardeche 3 the equations vanish at b = 1.017, at a saddle of
// the likelihood. At 21029 the iteration wanders until the pass bound.
TEST(Weifitl, FailedFitsGiveNaN) {
  const FirstStageOnly first;  // the Newton iteration alone
  for (KnownStation c : {KnownStation{"uk_27001_nidd.dat", 1, 27001}, KnownStation{"france_ardeche.dat", 3, 3},
                         KnownStation{"uk_tweed.dat", 21, 21029}}) {
    SCOPED_TRACE(c.file);
    StationInputs s;
    ASSERT_NO_FATAL_FAILURE(loadKnown(c, s));
    Recorder out;
    const MlFit r = weifitl(s.mom, s.mratio, s.obs, 2, out);
    EXPECT_TRUE(allnan(r.para));
    EXPECT_EQ(out.calls, (std::vector<std::vector<std::string>>{
                             {" Regional            NaN             NaN             NaN "}}));
  }
}

// Halving cannot bring a positive start down to a smallest value at or
// below zero; short argument lists, an empty or constant record, NaN and
// infinite values: three NaN parameters, no throw, no hang.
TEST(WeiFits, DegenerateInputsGiveNaNParameters) {
  Recorder out;
  const Vec mom{100, 400, 0, 0}, mratio{0.2, 0.5, 3};
  ASSERT_GT(weifitm(mom, mratio, 0, out)[0], 0);
  EXPECT_TRUE(allnan(weifitl(mom, mratio, {-1, 90, 100, 120, 150}, 0, out).para));
  EXPECT_TRUE(allnan(weifitl(mom, mratio, {0, 90, 100, 120, 150}, 0, out).para));
  EXPECT_TRUE(allnan(weifitl(mom, mratio, {}, 0, out).para));
  EXPECT_TRUE(allnan(weifitl(mom, mratio, {90, NaN, 120}, 0, out).para));
  EXPECT_TRUE(allnan(weifitl(mom, mratio, {90, Inf, 120}, 0, out).para));
  EXPECT_TRUE(allnan(weifitl({5, 0, 0, 0}, {0, NaN, NaN}, {5, 5, 5, 5}, 0, out).para));
  EXPECT_TRUE(allnan(weifit({}, {}, {}, 0, out)));
  EXPECT_TRUE(allnan(weifit({100, 20}, {0.2, NaN}, {}, 0, out)));
  EXPECT_TRUE(allnan(weifitm({}, {}, 0, out)));
  EXPECT_TRUE(allnan(weifitm({5, 0, 0, 0}, {0, NaN, NaN}, 0, out)));
  EXPECT_TRUE(out.calls.empty());
}

// --- Quantiles and distribution function

TEST(Weiq, AtLnTOneIsLocationPlusScale) {
  const double f1 = 1 - std::exp(-1.0);
  const Quantiles q = weiq({f1, 0.99}, {10, 2, 0.8}, {50, 5, 2.5});
  ASSERT_EQ(q.qrs.size(), 2u);
  ASSERT_EQ(q.qs.size(), 2u);
  EXPECT_NEAR(q.qrs[0], 12, 1e-12);
  EXPECT_NEAR(q.qs[0], 55, 1e-12);
  EXPECT_NEAR(q.qrs[1], (Wei{10, 2, 0.8}.x(std::log(100.0))), 1e-10);
  EXPECT_NEAR(q.qs[1], (Wei{50, 5, 2.5}.x(std::log(100.0))), 1e-12);
}

TEST(Weipp, InvertsTheQuantile) {
  const Vec f{0.001, 0.05, 0.3, 0.5, 0.8, 0.99, 0.9999};
  for (const Vec& para : {Vec{50, 10, 1.5}, Vec{0, 1, 0.7}, Vec{-20, 300, 4}, Vec{3, 0.5, 12}}) {
    const Vec x = weiq(f, para, para).qs;
    const Vec p = weipp(para, x);
    ASSERT_EQ(p.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(p[i], f[i], 1e-12) << para[2] << " " << f[i];
  }
}

TEST(Weipp, ZeroBelowTheLowerBound) {
  const Vec p = weipp({50, 10, 1.5}, {50, 49.5, -1e6});
  ASSERT_EQ(p.size(), 3u);
  for (double v : p) EXPECT_EQ(v, 0);
}

// --- Standard errors

TEST(Weistd, ZerosOfTheShapeOfF) {
  const CVec st = weistd({0.5, 0.9, 0.99}, {46.8, 58.7, 1.47}, 30);
  EXPECT_EQ(st, CVec(3, std::complex<double>(0, 0)));
}

// Delta method on the inverse of n times the expected information, the
// information computed by quadrature of the outer product of the score.
TEST(Weistdl, IsTheDeltaMethodOnTheInverseInformation) {
  const double n = 40, m = 50, a = 10;
  const Vec f{0.5, 0.9, 0.99, 0.999};
  for (double b : {2.5, 3.0, 4.0, 6.0}) {
    SCOPED_TRACE(b);
    // Score of ln f = ln(b/a) + (b - 1) ln y - y^b at y = w^(1/b); order b, a, m.
    auto score = [&](double w) {
      const double y = std::pow(w, 1 / b), lny = std::log(w) / b;
      return Eigen::Vector3d(1 / b + lny - w * lny, -b / a + (b / a) * w, -(b - 1) / (a * y) + (b / a) * w / y);
    };
    const Eigen::Matrix3d cov = expectedInformation(score, n).inverse();
    const CVec st = weistdl(f, {m, a, b}, n, Matrix::Zero(1, 1));
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      const double w = -std::log(1 - f[i]);
      const Eigen::Vector3d grad(-(a / (b * b)) * std::pow(w, 1 / b) * std::log(w), std::pow(w, 1 / b), 1);
      EXPECT_NEAR(st[i].real(), std::sqrt(grad.dot(cov * grad)), 1e-6 * st[i].real()) << f[i];
      EXPECT_EQ(st[i].imag(), 0);
    }
  }
}

// Γ(1 - 1/b) and Γ(1 - 2/b) have poles at b = 1 and b = 2.
TEST(Weistdl, PolesGiveNoFiniteValue) {
  for (double b : {1.0, 2.0})
    for (auto v : weistdl({0.5, 0.99}, {50, 10, b}, 40, Matrix::Zero(1, 1)))
      EXPECT_FALSE(std::isfinite(v.real()) && std::isfinite(v.imag())) << b;
}

// The moment-method variance with the Weibull's own K, K' = (dK/dhk)/(dγ1/dhk)
// and γ1..γ4, all computed here by quadrature and finite differences.
TEST(Weistdm, MatchesTheMomentFormulaWithNumericalRatios) {
  const double n = 30, m2 = 250;
  const Vec f{0.1, 0.5, 0.9, 0.99};
  for (double b : {1.5, 2.5, 5.0}) {
    SCOPED_TRACE(b);
    auto ratios = [&](double hk) {
      const Wei d{0, 1, 1 / hk};
      const Moments6 mo = moments(d);
      ShapeRatios r{mo.g1, mo.g2, mo.g3, mo.g4, {}};
      for (double fi : f) r.K.push_back((d.x(-std::log(1 - fi)) - mo.mean) / std::sqrt(mo.var));
      return r;
    };
    const ShapeRatios r = ratios(1 / b);
    const CVec want = momentMethodSe(ratios, 1 / b, 1e-4, m2, n);
    const CVec st = weistdm(f, {0, 1, b}, {10, m2, 0, 0}, {0.1, r.g1, r.g2}, n);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      ASSERT_GT(want[i].real(), 0);
      EXPECT_NEAR(st[i].real(), want[i].real(), 1e-5 * want[i].real()) << f[i];
    }
  }
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

// The search's log-likelihood jet (summed in one pass) against central
// differences of the log-likelihood itself: gradient and Hessian at points
// on both sides of b = 1 and near the lower bound.
TEST(WeiModel, JetMatchesDifferencesOfTheLikelihood) {
  Vec x;
  for (int i = 1; i <= 50; ++i) x.push_back(40 + 25 * std::pow(-std::log(1 - (i - 0.4) / 50.2), 1 / 1.7) + std::sin(i));
  const ml::Model m = weimodel(x);
  for (const ml::P3& p : {ml::P3(30, 25, 1.7), ml::P3(10, 50, 0.8), ml::P3(40.5, 20, 3.0)}) {
    SCOPED_TRACE(p.transpose());
    expectjetmatchesdifferences(m, p, ml::P3(1e-4 * 25, 1e-4 * p(1), 1e-4 * p(2)));
  }
  // Outside the support, and for a scale that is not positive.
  EXPECT_EQ(m.jet(ml::P3(x[0] + 1, 25, 1.7)).v, -Inf);
  EXPECT_TRUE(std::isnan(m.jet(ml::P3(0, -1, 1.7)).v));
}

}  // namespace
}  // namespace zorv

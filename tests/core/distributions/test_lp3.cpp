// Log-Pearson type III family: worked values, and properties of the fits and
// standard errors on real annual maximum records that a wrong formula would
// break. The fitted distributions are checked against an independent
// log-Pearson III built here from Boost's incomplete gamma function and
// quadrature.
#include <gtest/gtest.h>

#include <boost/math/quadrature/sinh_sinh.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/lp3.hpp"
#include "distributions/pe3.hpp"

namespace zorv {
namespace {

Matrix logs(const StationTable& t) {
  Matrix y = t.obs;
  for (int i = 0; i < t.ns(); ++i)
    for (int k = 0; k < t.nobs[static_cast<size_t>(i)]; ++k) y(k, i) = std::log(y(k, i));
  return y;
}

// --- An independent log-Pearson III: ln X = g + a T with T ~ Gamma(b, 1).

struct Lp3 {
  double g, a, b;
  // ln x(F) by the exact inverse of the incomplete gamma function.
  double lnx(double F) const {
    return a > 0 ? g + a * boost::math::gamma_p_inv(b, F) : g + a * boost::math::gamma_q_inv(b, F);
  }
  // E[X^r] = E[exp(r (g + a T))] by quadrature over s = ln T, where the
  // gamma density is a bell of width about 1/sqrt(b) around ln b.
  double rawmoment(int r) const {
    const double c = std::log(b), k = 1 / std::sqrt(std::max(b, 1.0));
    auto w = [&](double u) {
      const double s = c + k * u, t = std::exp(s);
      return k * std::exp(r * g + (r * a - 1) * t + b * s - std::lgamma(b));
    };
    return boost::math::quadrature::sinh_sinh<double>().integrate(w);
  }
  double loglik(const Vec& y) const {
    double s = 0;
    for (double v : y) {
      const double t = (v - g) / a;
      if (!(t > 0)) return -Inf;
      s += -std::lgamma(b) - std::log(std::abs(a)) + (b - 1) * std::log(t) - t;
    }
    return s;
  }
};

// L-moments of ln X by quadrature of its quantile function.
Vec lmoments(const Lp3& d) {
  boost::math::quadrature::tanh_sinh<double> ts;
  auto l = [&](const std::function<double(double)>& w) {
    return ts.integrate([&](double F) { return d.lnx(F) * w(F); }, 0.0, 1.0);
  };
  return {l([](double) { return 1.0; }), l([](double F) { return 2 * F - 1; }),
          l([](double F) { return 6 * F * F - 6 * F + 1; })};
}

// ---------------------------------------------------------------- PWM

TEST(Lp3fit, SignOfTheLSkewnessMirrorsTheScale) {
  Recorder out;
  const Vec lmom{5, 0.3, 0, 0};
  const Vec pos = lp3fit(lmom, {0.06, 0.2, 0.1}, {}, 0, out);
  const Vec neg = lp3fit(lmom, {0.06, -0.2, 0.1}, {}, 0, out);
  ASSERT_TRUE(allfinite(pos));
  EXPECT_EQ(neg[2], pos[2]);
  EXPECT_EQ(neg[1], -pos[1]);
  EXPECT_GT(pos[1], 0);

  const Vec sym = lp3fit(lmom, {0.06, 0.0, 0.1}, {}, 0, out);
  EXPECT_EQ(sym[2], Inf);
  EXPECT_TRUE(std::isnan(sym[1]));
  EXPECT_TRUE(out.calls.empty());
}

// Small |t3| gives beta in the hundreds and more; Γ(beta)/Γ(beta + 0.5)
// must not overflow into a NaN or zero scale.
TEST(Lp3fit, FiniteScaleForLargeShape) {
  Recorder out;
  for (double t3 : {0.0249, -0.0249, 0.002}) {
    const Vec p = lp3fit({5, 0.3, 0, 0}, {0.06, t3, 0}, {}, 0, out);
    SCOPED_TRACE(t3);
    ASSERT_TRUE(allfinite(p));
    EXPECT_GT(p[2], 150);
    // For large beta, l2 = |alpha| sqrt(beta/pi) (1 - 1/(8 beta) + ...).
    EXPECT_NEAR(std::abs(p[1]) * std::sqrt(p[2] / 3.141592653589793) * (1 - 1 / (8 * p[2])), 0.3, 1e-4);
  }
}

// The fitted distribution of ln X has the L-moments of the logarithms: l1 and
// l2 exactly, t3 to the accuracy of the rational approximation of beta.
TEST(Lp3fit, ReproducesTheLMomentsOfTheLogarithmsOfRealRecords) {
  for (const char* file : {"uk_tweed.dat", "canada_atlantic.dat", "us_01638500_potomac.dat", "us_mi_southwest.dat"}) {
    const StationTable t = region(file);
    Recorder out;
    const Pwm w = pwmom(t.nobs, logs(t), out, "ub");
    for (int i = 0; i < t.ns(); ++i) {
      SCOPED_TRACE(testing::Message() << file << " station " << i + 1);
      const Vec lmom = row(w.lmom, i), tau = row(w.tau, i);
      const Vec p = lp3fit(lmom, tau, row(w.malpha, i), 0, out);
      ASSERT_TRUE(allfinite(p));
      const Vec l = lmoments({p[0], p[1], p[2]});
      EXPECT_NEAR(l[0], lmom[0], 1e-8 * std::abs(lmom[0]) + 1e-10);
      EXPECT_NEAR(l[1], lmom[1], 1e-8 * lmom[1]);
      EXPECT_NEAR(l[2] / l[1], tau[1], 1e-5);
    }
  }
}

// ---------------------------------------------------------------- moments

TEST(Getlp3, SolvesTheMomentEquation) {
  auto residual = [](double a, double b) {
    return 3 * std::log(1 - a) - std::log(1 - 3 * a) - b * (2 * std::log(1 - a) - std::log(1 - 2 * a));
  };
  // Both starting formulas (linear up to 3.5, cubic above); b < 3 has a
  // negative root, b > 3 one in (0, 1/3).
  for (double b : {2.3, 2.5, 2.9, 3.2, 3.5, 3.6, 4.0, 6.0, 10.0}) {
    SCOPED_TRACE(b);
    const std::complex<double> a = getlp3(b);
    ASSERT_EQ(a.imag(), 0);
    EXPECT_NEAR(residual(a.real(), b), 0, 1e-10);
    if (b < 3)
      EXPECT_LT(a.real(), 0);
    else
      EXPECT_TRUE(a.real() > 0 && a.real() < 1.0 / 3);
  }
  EXPECT_NEAR(getlp3(4).real(), 0.21798, 5e-6);
}

TEST(Getlp3, StartAtThreeIsZeroOverZero) { EXPECT_TRUE(std::isnan(getlp3(3).real())); }

// Just above b = 2 the root lies beyond 1e6 in magnitude, where the absolute
// step test is never met: the pass bound gives NaN.
TEST(Getlp3, PassBoundGivesNaN) { EXPECT_TRUE(std::isnan(getlp3(2.0131).real())); }

TEST(Getlp3, NoStartingValueEndsTheCommand) {
  for (double b : {-0.1, -Inf, NaN}) EXPECT_THROW(getlp3(b), CommandError) << b;
}

// A non-positive mean or third raw moment leaves b undefined: the fit ends the
// command before printing anything.
TEST(Lp3fitm, UndefinedMomentCombinationEndsTheCommand) {
  Recorder out;
  const Vec cases[] = {
      {1, 1, -10, 0},  // m3d = -6
      {-2, 1, 0, 0},   // negative mean
  };
  for (const Vec& mom : cases) EXPECT_THROW(lp3fitm(mom, {}, 1, out), CommandError) << mom[0] << " " << mom[2];
  EXPECT_TRUE(out.calls.empty());
}

TEST(Lp3fitm, DegenerateMomentsGiveNaN) {
  Recorder out;
  // m1d = 1, m2d = 2, m3d = 8: b = ln 8 / ln 2 = 3, getlp3 divides 0 by 0.
  EXPECT_TRUE(allnan(lp3fitm({1, 1, 4, 0}, {}, 0, out)));
  // No variation: b is 0/0 up to rounding.
  EXPECT_TRUE(allnan(lp3fitm({5, 0, 0, 0}, {}, 0, out)));
}

// The fitted distribution has the sample's mean, variance and third central
// moment (Bobée's method matches the first three raw moments of X).
TEST(Lp3fitm, ReproducesTheSampleMomentsOfRealRecords) {
  int checked = 0, negative = 0;
  const std::vector<const char*> files{"uk_thames.dat", "us_mi_southwest.dat", "uk_27001_nidd.dat",
                                       "us_tx_hill_country.dat"};
  forEachMomentStation(files, {"bb", "ub"}, [&](const StationTable&, const Moments& m, int i) {
    const Vec mom = row(m.mom, i);
    Recorder out;
    const Vec p = lp3fitm(mom, row(m.mratio, i), 0, out);
    ASSERT_TRUE(allfinite(p));
    const Lp3 d{p[0], p[1], p[2]};
    const double e1 = d.rawmoment(1), e2 = d.rawmoment(2), e3 = d.rawmoment(3);
    const double var = e2 - e1 * e1, m3 = e3 - 3 * e1 * e2 + 2 * e1 * e1 * e1;
    EXPECT_NEAR(e1, mom[0], 1e-8 * mom[0]);
    EXPECT_NEAR(var, mom[1], 1e-6 * mom[1]);
    EXPECT_NEAR(m3, mom[2], 1e-5 * std::pow(mom[1], 1.5));
    ++checked;
    negative += p[1] < 0;
  });
  EXPECT_GT(negative, 0);  // both signs of the log-skewness were met
  EXPECT_GT(checked - negative, 0);
}

// ---------------------------------------------------------------- ML

// The score of the log-likelihood of the logarithms (by central differences)
// vanishes at every fit that converged.
TEST(Lp3fitl, ScoreVanishesOnRealRecords) {
  const FirstStageOnly first;  // the Newton iteration alone
  int checked = 0, negative = 0;
  const std::vector<const char*> files{"uk_tweed.dat", "uk_27001_nidd.dat", "us_wi_fox_river.dat", "uk_severn.dat"};
  forEachStation(files, [&](const StationTable& t, const Moments&, int i) {
    const Vec x = t.record(i);
    Recorder out;
    const MlFit r = lp3fitl({}, {}, x, 0, out);
    ASSERT_EQ(r.stp.size(), 1);
    EXPECT_EQ(r.stp(0, 0), 0);
    const Vec& p = r.para;
    if (!allfinite(p) || p[2] > 1000) return;  // failed, or nearly lognormal (flat likelihood)
    Vec y(x.size());
    for (size_t k = 0; k < x.size(); ++k) y[k] = std::log(x[k]);
    const double n = static_cast<double>(y.size());
    const double scale[3] = {std::abs(p[1]), std::abs(p[1]), 1.0};
    for (int j = 0; j < 3; ++j) {
      const double h = 1e-6 * scale[j];
      Vec up = p, dn = p;
      up[j] += h;
      dn[j] -= h;
      const double score = (Lp3{up[0], up[1], up[2]}.loglik(y) - Lp3{dn[0], dn[1], dn[2]}.loglik(y)) / (2 * h);
      EXPECT_NEAR(score * scale[j] / n, 0, 2e-5) << "parameter " << j;
    }
    ++checked;
    negative += p[1] < 0;
  });
  EXPECT_GT(checked, 40);
  EXPECT_GT(negative, 0);
}

// ln(c x) = ln c + ln x: the fit shifts gamma by ln c. Dividing by 100 puts
// the smallest value below 1, so the start 0.9999 min(y) lies above it and the
// iteration runs through complex arithmetic before it reaches the real root.
TEST(Lp3fitl, ScaleShiftsTheLocation) {
  const StationTable t = region("uk_27001_nidd.dat");
  const Vec x = t.record(0);
  Vec small = x;
  for (double& v : small) v /= 100;
  Recorder out;
  const Vec p = lp3fitl({}, {}, x, 0, out).para;
  const Vec q = lp3fitl({}, {}, small, 0, out).para;
  ASSERT_TRUE(allfinite(p));
  ASSERT_TRUE(allfinite(q));
  EXPECT_NEAR(q[0], p[0] - std::log(100.0), 1e-6);
  EXPECT_NEAR(q[1], p[1], 1e-7);
  EXPECT_NEAR(q[2], p[2], 1e-5 * p[2]);
}

// Negative log-skewness: the start lies above the largest logarithm, and the
// fit has an upper bound e^gamma above the record.
TEST(Lp3fitl, NegativeLogSkewnessGivesAnUpperBound) {
  const FirstStageOnly first;  // the Newton iteration alone
  // exp(5.2 - 0.05 q) at the quantiles q of a gamma(4) at (i - 0.5)/20: an
  // upper bound near ln x = 5.2.
  const Vec x{171.658, 167.57,  164.858, 162.624, 160.631, 158.774, 156.993, 155.25, 153.514, 151.759,
              149.96,  148.09,  146.116, 143.996, 141.67,  139.05,  135.983, 132.171, 126.882, 116.937};
  Recorder out;
  const MlFit r = lp3fitl({}, {}, x, 0, out);
  ASSERT_TRUE(allfinite(r.para));
  EXPECT_EQ(r.stage, 1);
  EXPECT_LT(r.para[1], 0);
  EXPECT_NEAR(r.para[2], 3.08, 0.01);
  EXPECT_GT(r.para[0], std::log(171.658));
}

// On this record gamma runs off above the largest logarithm to 4570 (beta
// 3e9, the normal limit) while the equations vanish by rounding: the run-off
// rule makes it a failed first stage, and the likelihood has no interior
// maximum (it grows without bound as the upper bound approaches the largest
// flow).
TEST(Lp3fitl, RunOffToTheNormalLimitIsAFailure) {
  const Vec x{120, 135, 140, 148, 150, 152, 155, 157, 158, 159, 160, 161, 162, 162.5, 163};
  Recorder out;
  {
    const FirstStageOnly first;
    EXPECT_TRUE(allnan(lp3fitl({}, {}, x, 0, out).para));
  }
  const MlFit r = lp3fitl({}, {}, x, 1, out);
  EXPECT_TRUE(allnan(r.para));
  EXPECT_EQ(r.why, ml::nearupper);
  EXPECT_TRUE(out.has(std::string(" ***") + ml::nearupper + "*** "));
}

// On this record the complex continuation settles into a cycle between two
// conjugate iterates: the pass bound ends it with NaN parameters.
TEST(Lp3fitl, PassBoundGivesNaN) {
  const FirstStageOnly first;  // the Newton iteration alone
  const StationTable t = region("uk_severn.dat");
  Recorder out;
  EXPECT_TRUE(allnan(lp3fitl({}, {}, t.record(12), 0, out).para));
}

TEST(Lp3fitl, DegenerateRecordsGiveNaNParameters) {
  Recorder out;
  const Vec cases[] = {
      {},                       // empty
      {10, 20, 0, 30},          // ln 0
      {10, -20, 15, 30},        // ln of a negative value
      {1, 2, 3, 5, 9, 20, 60},  // positive log-skewness and min(y) = 0: the start is that logarithm
      {42},                     // one value (it would converge to a point mass)
      {30, 42},                 // two values
  };
  for (const Vec& x : cases) {
    const MlFit r = lp3fitl({}, {}, x, 1, out);
    EXPECT_TRUE(allnan(r.para)) << x.size();
    ASSERT_EQ(r.para.size(), 3u);
  }
  // No variation: alpha = arithmetic - harmonic mean = 0, beta = 0/0.
  const Vec p = lp3fitl({}, {}, {7, 7, 7, 7}, 0, out).para;
  EXPECT_TRUE(std::isnan(p[0]) && std::isnan(p[2]));
}

// ---------------------------------------------------------------- q, pp, std

TEST(Lp3q, ExponentialOfThePearsonIIIQuantiles) {
  const Vec f{0.1, 0.5, 0.9, 0.99};
  const Vec rpara{4, 0.2, 9}, spara{6, -0.1, 30};
  const Quantiles l = lp3q(f, rpara, spara), p = pe3q(f, rpara, spara);
  ASSERT_EQ(l.qrs.size(), f.size());
  ASSERT_EQ(l.qs.size(), f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_DOUBLE_EQ(l.qrs[i], std::exp(p.qrs[i]));  // regional first
    EXPECT_DOUBLE_EQ(l.qs[i], std::exp(p.qs[i]));
  }
}

// pp inverts q up to the accuracy of the frequency factor approximation.
TEST(Lp3pp, InvertsTheQuantile) {
  const Vec f{0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999};
  for (const Vec& para : {Vec{4, 0.2, 9}, Vec{4, -0.2, 9}, Vec{2, 0.05, 100}, Vec{7, -0.02, 400}}) {
    SCOPED_TRACE(testing::Message() << para[1] << " " << para[2]);
    const Vec x = lp3q(f, para, para).qs;
    const Vec p = lp3pp(para, x);
    ASSERT_EQ(p.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(p[i], f[i], 1e-3 * std::min(1.0, 10 * std::min(f[i], 1 - f[i])));
  }
}

TEST(Lp3pp, OutsideTheSupport) {
  // alpha < 0: increasing in x, 1 at and above the upper bound e^gamma.
  const Vec up{4, -0.2, 9};
  const Vec p = lp3pp(up, {10, 30, 50, std::exp(4.0), 100, 0});
  EXPECT_LT(p[0], p[1]);
  EXPECT_LT(p[1], p[2]);
  EXPECT_EQ(p[3], 1);
  EXPECT_EQ(p[4], 1);
  EXPECT_EQ(p[5], 0);
  // alpha > 0: 0 at and below the lower bound, and for x <= 0.
  const Vec lo{2, 0.3, 4};
  EXPECT_EQ(lp3pp(lo, {std::exp(2.0), 5, 0, -3}), (Vec{0, 0, 0, 0}));
}

TEST(Lp3std, PwmHasNoStandardError) {
  const CVec st = lp3std({0.5, 0.9, 0.99}, {4, 0.2, 9}, 30);
  EXPECT_EQ(st, CVec(3, 0.0));
}

TEST(Lp3stdl, PearsonIIIErrorOfTheLogarithmTimesTheQuantile) {
  const Vec f{0.5, 0.9, 0.99};
  for (const Vec& spara : {Vec{4, 0.2, 9}, Vec{5, -0.1, 30}, Vec{3, 0.4, 1.5}}) {
    const CVec st = lp3stdl(f, spara, 40, Matrix::Zero(1, 1));
    const CVec se = pe3stdl(f, spara, 40, Matrix::Zero(1, 1));
    const Vec q = lp3q(f, spara, spara).qs;
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(st[i].real(), q[i] * se[i].real(), 1e-12 * q[i]);
      EXPECT_NEAR(st[i].imag(), q[i] * se[i].imag(), 1e-12 * q[i]);
    }
  }
}

// Bobée's standard error is the delta method on the moment estimator: the
// quantile as a function of the sample raw moments (m1', m2', m3'), whose
// covariances are (E[X^(i+j)] - E[X^i] E[X^j])/n under the fitted
// distribution. The gradient is taken by differences through lp3fitm. For
// alpha < 0 the derivative of the quantile in beta takes its dK term with the
// sign that is right for alpha > 0 (as pe3stdl does), so the comparison is
// made for alpha > 0.
TEST(Lp3stdm, IsTheDeltaMethodOnTheRawMoments) {
  const Vec f{0.5, 0.9, 0.98, 0.99, 0.995};
  int checked = 0;
  for (const char* file : {"uk_thames.dat", "uk_27001_nidd.dat"}) {
    const StationTable t = region(file);
    const zorv::Moments m = cmom(t.nobs, t.obs, "bb");
    for (int i = 0; i < t.ns(); ++i) {
      SCOPED_TRACE(testing::Message() << file << " station " << i + 1);
      Recorder out;
      const Vec mom = row(m.mom, i);
      const Vec p = lp3fitm(mom, {}, 0, out);
      if (!(p[1] > 0 && p[1] < 0.15)) continue;  // moments to order 6 exist; a positive scale
      const double n = t.nobs[static_cast<size_t>(i)];
      const Lp3 d{p[0], p[1], p[2]};
      double e[7];
      for (int r = 0; r <= 6; ++r) e[r] = d.rawmoment(r);
      Eigen::Matrix3d cov;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) cov(a, b) = (e[a + b + 2] - e[a + 1] * e[b + 1]) / n;
      // Quantiles from raw moments.
      auto quantiles = [&](const Eigen::Vector3d& raw) {
        const double m1 = raw(0), m2 = raw(1) - m1 * m1, m3 = raw(2) - 3 * m1 * raw(1) + 2 * m1 * m1 * m1;
        const Vec q = lp3fitm({m1, m2, m3, 0}, {}, 0, out);
        return lp3q(f, q, q).qs;
      };
      const Eigen::Vector3d raw(e[1], e[2], e[3]);
      Eigen::MatrixXd grad(f.size(), 3);
      for (int j = 0; j < 3; ++j) {
        Eigen::Vector3d up = raw, dn = raw;
        up(j) *= 1 + 1e-6;
        dn(j) *= 1 - 1e-6;
        const Vec qu = quantiles(up), qd = quantiles(dn);
        for (size_t k = 0; k < f.size(); ++k) grad(static_cast<Eigen::Index>(k), j) = (qu[k] - qd[k]) / (2e-6 * raw(j));
      }
      const CVec st = lp3stdm(f, p, mom, {}, n);
      ASSERT_EQ(st.size(), f.size());
      for (size_t k = 0; k < f.size(); ++k) {
        const Eigen::RowVector3d g = grad.row(static_cast<Eigen::Index>(k));
        const double var = g * cov * g.transpose();
        EXPECT_EQ(st[k].imag(), 0) << f[k];
        EXPECT_NEAR(st[k].real(), std::sqrt(var), 1e-4 * std::sqrt(var)) << f[k];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 5);
}

// From alpha = 1/6 the sixth moment does not exist: the computation goes on
// with principal complex powers and returns values of the shape of f.
TEST(Lp3stdm, NoSixthMomentGivesComplexValues) {
  const Vec f{0.5, 0.9, 0.99};
  const CVec below = lp3stdm(f, {3, 0.16, 6}, {}, {}, 40);
  const CVec above = lp3stdm(f, {3, 0.2, 6}, {}, {}, 40);
  ASSERT_EQ(above.size(), f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(below[i].imag(), 0);
    EXPECT_GT(below[i].real(), 0);
    EXPECT_NE(above[i].imag(), 0);
  }
}

// ---------------------------------------------------------------- print flag

TEST(Lp3Print, MomentFitLines) {
  const Vec mom{100, 400, 8000, 0};
  Recorder zero, one, two;
  const Vec p = lp3fitm(mom, {}, 0, zero);
  lp3fitm(mom, {}, 1, one);
  lp3fitm(mom, {}, 2, two);
  EXPECT_TRUE(zero.calls.empty());
  ASSERT_TRUE(allfinite(p));
  char line[128];
  std::snprintf(line, sizeof line, " At-Site    %12.6f    %12.6f    %12.6f ", p[0], p[1], p[2]);
  ASSERT_EQ(one.calls.size(), 3u);
  EXPECT_EQ(one.calls[0], (std::vector<std::string>{"", "             Log-Pearson III Distribution, MOM Method ", ""}));
  EXPECT_EQ(one.calls[1], (std::vector<std::string>{" Parameter       gamma             alpha          beta ", ""}));
  EXPECT_EQ(one.calls[2], std::vector<std::string>{line});
  std::snprintf(line, sizeof line, " Regional   %12.6f    %12.6f    %12.6f ", p[0], p[1], p[2]);
  EXPECT_EQ(two.calls, std::vector<std::vector<std::string>>{{line}});
}

// --- A dense profile of the Pearson III likelihood over its bound,
// independent of the search: at a fixed bound g (below the data for side 1,
// above for side -1), d = side (y - g) is gamma distributed and its maximum
// likelihood has the closed form ln b - psi(b) = ln(mean d) - mean(ln d),
// scale mean(d)/b; in long double, over the search's range of bounds.
struct ProfileScan {
  long double best = -INFINITY, normal = 0, lastL = 0;
  double bestbound = NaN;
  bool interior = false;
};

ProfileScan scan(const Vec& y, int side) {
  const auto n = static_cast<long double>(y.size());
  long double m = 0, v = 0;
  const long double edge = side > 0 ? *std::min_element(y.begin(), y.end()) : *std::max_element(y.begin(), y.end());
  for (double v0 : y) m += v0 / n;
  for (double v0 : y) v += (v0 - m) * (v0 - m);
  const long double sd = std::sqrt(v / (n - 1));
  ProfileScan r;
  r.normal = -0.5L * n * (std::log(2 * 3.14159265358979323846L * v / n) + 1);
  const int points = 600;
  for (int i = 0; i < points; ++i) {
    const long double t = std::log(1e-7L) + (std::log(1e4L) - std::log(1e-7L)) * i / (points - 1);
    const long double g = edge - side * sd * std::exp(t);
    long double md = 0, mld = 0;
    for (double v0 : y) md += side * (v0 - g) / n, mld += std::log(side * (v0 - g)) / n;
    const long double s = std::log(md) - mld;
    // ln b - psi(b) = s, falling in b: bisection on ln b.
    long double lo = std::log(1e-3L), hi = std::log(1e12L);
    for (int k = 0; k < 200; ++k) {
      const long double mid = (lo + hi) / 2, b = std::exp(mid);
      (std::log(b) - boost::math::digamma(b) > s ? lo : hi) = mid;
    }
    const long double b = std::exp((lo + hi) / 2), th = md / b;
    long double L = -n * (b * std::log(th) + std::lgamma(b));
    for (double v0 : y) L += (b - 1) * std::log(side * (v0 - g)) - side * (v0 - g) / th;
    if (L > r.best) r.best = L, r.bestbound = static_cast<double>(g), r.interior = i > 0 && i + 1 < points;
    r.lastL = L;
  }
  return r;
}

// The log-space pe3 likelihood (without the Jacobian) at the fit.
long double lp3loglik(const Vec& y, const Vec& p) {
  const long double g = p[0], a = p[1], b = p[2];
  long double L = -static_cast<long double>(y.size()) * (std::log(std::abs(a)) + std::lgamma(b));
  for (double v : y) {
    const long double d = (v - g) / a;
    L += (b - 1) * std::log(d) - d;
  }
  return L;
}

// The fit against the dense profile: an interior profile maximum above the
// normal limit is reached by the fit; a profile highest at the near end of
// the range (the bound at the flows) or at the far end (the normal limit)
// has no estimate and says which. On us_mi_southeast station 9 (log-space
// skewness -0.005, a nearly flat likelihood) the search had said that there
// is no interior maximum, 1.4e-4 below the profile's.
TEST(Pe3fitl, NoMaximumOnlyWhereTheProfileShowsNone) {
  struct Case {
    const char* file;
    int station;  // position, 1-based
    bool logs;    // lp3: the logarithms
  };
  for (const Case c : {Case{"us_mi_southeast.dat", 9, true}, Case{"uk_tweed.dat", 17, true},
                       Case{"us_09498500_salt.dat", 1, false}, Case{"us_09442000_gila.dat", 1, false},
                       Case{"brazil_74700000_qx1d.dat", 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.file << " station " << c.station);
    const StationTable t = region(c.file);
    const int i = c.station - 1;
    const Vec x = t.record(i);
    Vec y = x;
    if (c.logs)
      for (double& v : y) v = std::log(v);
    const int side = ml::describe(y).skewsign > 0 ? 1 : -1;
    const ProfileScan p = scan(y, side);
    Recorder out;
    const Moments m = cmom(t.nobs, t.obs, "ub");
    const MlFit r = c.logs ? lp3fitl(row(m.mom, i), row(m.mratio, i), x, 0, out)
                           : pe3fitl(row(m.mom, i), row(m.mratio, i), x, 0, out);
    if (p.interior && p.best > p.normal + 1e-6L) {
      ASSERT_TRUE(allfinite(r.para)) << r.why;
      EXPECT_GT(lp3loglik(y, r.para), p.best - 1e-7L);
    } else {
      EXPECT_TRUE(allnan(r.para));
      const bool nearend = p.best != p.lastL;
      EXPECT_NE(r.why.find(nearend ? "approaches the" : "normal limit"), std::string::npos) << r.why;
    }
  }
}

}  // namespace
}  // namespace zorv

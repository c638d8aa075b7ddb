// Pearson type III and gamma families: worked values, and properties of the
// fits on real annual maximum records that a wrong formula would break. The
// reference distribution is Boost's gamma distribution, X = gamma + alpha Y.
#include <gtest/gtest.h>

#include <array>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/pe3.hpp"
#include "distributions/special.hpp"

namespace zorv {
namespace {

const std::vector<const char*> files = {"uk_tweed.dat", "canada_atlantic.dat", "uk_severn.dat", "us_mi_southwest.dat",
                                        "brazil_parnaiba_qx1d.dat", "us_tx_hill_country.dat"};

// Exact Pearson type III quantile: gamma + alpha Y, Y ~ Gamma(beta, 1) with
// P(beta, Y) = F for alpha > 0 and Q(beta, Y) = F for alpha < 0.
double exactq(const Vec& para, double F) {
  const double y = para[1] > 0 ? boost::math::gamma_p_inv(para[2], F) : boost::math::gamma_q_inv(para[2], F);
  return para[0] + para[1] * y;
}

// L-moments l1..l3 of the fitted distribution by quadrature of its quantile.
std::array<double, 3> lmoments(const Vec& para) {
  boost::math::quadrature::tanh_sinh<double> ts;
  auto l = [&](const std::function<double(double)>& w) {
    return ts.integrate([&](double F) { return F > 0 && F < 1 ? exactq(para, F) * w(F) : 0.0; }, 0.0, 1.0);
  };
  return {l([](double) { return 1.0; }), l([](double F) { return 2 * F - 1; }),
          l([](double F) { return 6 * F * F - 6 * F + 1; })};
}

double loglik(const Vec& p, const Vec& obs) {
  const double g = p[0], a = p[1], b = p[2];
  if (!(a > 0) || !(b > 0)) return -Inf;
  double s = 0;
  for (double x : obs) {
    if (!(x > g)) return -Inf;
    s += -b * std::log(a) - std::lgamma(b) + (b - 1) * std::log(x - g) - (x - g) / a;
  }
  return s;
}

// A natural size of each parameter (gamma by the standard deviation).
std::array<double, 3> scales(const Vec& p) { return {p[1] * std::sqrt(p[2]), p[1], p[2]}; }

// d loglik / d p[j] times the parameter's size, by a central difference.
double scaledscore(const Vec& p, const Vec& obs, int j) {
  const double scale = scales(p)[static_cast<size_t>(j)], h = 1e-6 * scale;
  Vec up = p, dn = p;
  up[j] += h;
  dn[j] -= h;
  return (loglik(up, obs) - loglik(dn, obs)) / (2 * h) * scale;
}

// ---------------------------------------------------------------- PWM fits

// |t3| = 0.0249 gives beta of about 171.23 and still a finite alpha.
TEST(Pe3fit, SmallSkewnessKeepsAFiniteScale) {
  Recorder out;
  const Vec p = pe3fit({100, 20, 0.498, 1}, {0.2, 0.0249, 0.1}, {}, 0, out);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[2], 171.23, 0.01);
  ASSERT_TRUE(allfinite(p));
  // l2 = alpha Γ(beta + 1/2)/(sqrt(pi) Γ(beta)) holds exactly.
  EXPECT_NEAR(p[1] * std::exp(std::lgamma(p[2] + 0.5) - std::lgamma(p[2])) / std::sqrt(std::numbers::pi), 20, 1e-9);
  EXPECT_NEAR(p[0] + p[1] * p[2], 100, 1e-9);
}

// Large beta: l2 = alpha Γ(beta + 1/2)/(sqrt(pi) Γ(beta)) to the last bits,
// against the asymptotic series Γ(b)/Γ(b + 1/2) = b^-1/2 (1 + 1/(8b) +
// 1/(128b^2) - 5/(1024b^3)), whose next term is below 1e-20 here; a
// difference of log-gammas was 1e-9 off at beta = 4e5.
TEST(Pe3fit, LargeShapeKeepsTheScaleToTheLastBits) {
  Recorder out;
  for (double t3 : {2e-3, 5e-4, -1e-4, 1e-6}) {
    const Vec p = pe3fit({100, 20, 20 * t3, 1}, {0.2, t3, 0.1}, {}, 0, out);
    const double b = p[2];
    ASSERT_GT(b, 1e4) << t3;
    const double ratio = (1 + 1 / (8 * b) + 1 / (128 * b * b) - 5 / (1024 * b * b * b)) / std::sqrt(b);
    EXPECT_NEAR(p[1], std::sqrt(std::numbers::pi) * 20 * ratio * (t3 < 0 ? -1 : 1), 1e-14 * std::abs(p[1])) << t3;
  }
}

// A negative t3 gives the same shape and the opposite scale; the quantiles
// are the mirror image about the mean.
TEST(Pe3fit, NegativeSkewnessIsTheMirrorImage) {
  Recorder out;
  const Vec pos = pe3fit({100, 20, 4, 1}, {0.2, 0.2, 0.1}, {}, 0, out);
  const Vec neg = pe3fit({100, 20, -4, 1}, {0.2, -0.2, 0.1}, {}, 0, out);
  EXPECT_EQ(neg[2], pos[2]);
  EXPECT_EQ(neg[1], -pos[1]);
  const Vec f{0.01, 0.2, 0.5, 0.9, 0.999};
  Vec g;
  for (double v : f) g.push_back(1 - v);
  const Quantiles q = pe3q(f, neg, pos);
  const Vec mirrored = pe3q(g, pos, pos).qs;
  for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(q.qrs[i] - 100, -(mirrored[i] - 100), 1e-9) << f[i];
}

TEST(Pe3fit, SymmetricSampleIsInvalid) {
  Recorder out;
  const Vec p = pe3fit({100, 20, 0, 1}, {0.2, 0, 0.1}, {}, 0, out);
  EXPECT_EQ(p[2], Inf);
  EXPECT_TRUE(std::isnan(p[1]) || std::isnan(p[0]));
  const Vec m = pe3fitm({100, 400, 0, 0}, {0.2, 0, 3}, 0, out);
  EXPECT_EQ(m[2], Inf);
  EXPECT_TRUE(std::isnan(m[1]) || std::isnan(m[0]));
}

// The fitted distribution has the sample's l1 and l2 exactly, and its t3 to
// the accuracy of the rational approximation; both branches (t3 above and
// below 1/3) occur in these records.
TEST(Pe3fit, ReproducesTheSampleLMomentsOfRealRecords) {
  int above = 0, below = 0;
  forEachPwmStation(files, {"ub", "pp"}, [&](const StationTable&, const Pwm& w, int i) {
    Recorder out;
    const Vec lmom = row(w.lmom, i), tau = row(w.tau, i);
    const Vec p = pe3fit(lmom, tau, row(w.malpha, i), 0, out);
    ASSERT_TRUE(allfinite(p));
    const auto l = lmoments(p);
    EXPECT_NEAR(l[0], lmom[0], 1e-7 * lmom[0]);
    EXPECT_NEAR(l[1], lmom[1], 1e-7 * lmom[0]);
    EXPECT_NEAR(l[2] / l[1], tau[1], 2e-5);
    (tau[1] < 1.0 / 3 ? below : above)++;
  });
  EXPECT_GT(above, 5);
  EXPECT_GT(below, 100);
}

// L-Cv below and above 0.5 (synthetic above: real records rarely reach it).
TEST(Gamfit, ReproducesTheLMoments) {
  Recorder out;
  const StationTable t = region("canada_atlantic.dat");
  const Pwm w = pwmom(t.nobs, t.obs, out, "ub");
  std::vector<Vec> cases;
  for (int i = 0; i < t.ns(); ++i) cases.push_back(row(w.lmom, i));
  for (double cv : {0.55, 0.7, 0.9}) cases.push_back({50, 50 * cv, 0, 0});
  for (const Vec& lmom : cases) {
    SCOPED_TRACE(lmom[1] / lmom[0]);
    const Vec p = gamfit(lmom, {lmom[1] / lmom[0], 0, 0}, {}, 0, out);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], 0);
    EXPECT_NEAR(p[1] * p[2], lmom[0], 1e-9 * lmom[0]);
    const auto l = lmoments(p);
    EXPECT_NEAR(l[1] / l[0], lmom[1] / lmom[0], 2e-5);
  }
}

// At t = 0.5 the second formula gives beta = 1 (the exponential, whose L-Cv
// is 1/2); the first would give 1.0003.
TEST(Gamfit, HalfUsesTheSecondFormula) {
  Recorder out;
  EXPECT_NEAR(gamfit({10, 5, 0, 0}, {0.5, 0, 0}, {}, 0, out)[2], 1.0, 1e-6);
}

// ---------------------------------------------------------------- moment fits

TEST(Pe3fitm, ReproducesTheSampleMomentsOfRealRecords) {
  forEachMomentStation(files, {"bb", "ub"}, [&](const StationTable&, const Moments& m, int i) {
    const Vec mom = row(m.mom, i), mratio = row(m.mratio, i);
    Recorder out;
    const Vec p = pe3fitm(mom, mratio, 0, out);
    ASSERT_TRUE(allfinite(p));
    const boost::math::gamma_distribution<> y(p[2], std::abs(p[1]));
    const double sgn = p[1] > 0 ? 1 : -1;
    EXPECT_NEAR(p[0] + sgn * mean(y), mom[0], 1e-9 * mom[0]);
    EXPECT_NEAR(variance(y), mom[1], 1e-9 * mom[1]);
    EXPECT_NEAR(sgn * skewness(y), mratio[1], 1e-9);
  });
}

TEST(Gamfitm, ReproducesTheSampleMeanAndVariance) {
  const StationTable t = region("uk_thames.dat");
  const zorv::Moments m = cmom(t.nobs, t.obs, "ub");
  for (int i = 0; i < t.ns(); ++i) {
    Recorder out;
    const Vec p = gamfitm(row(m.mom, i), row(m.mratio, i), 0, out);
    const boost::math::gamma_distribution<> y(p[2], p[1]);
    EXPECT_EQ(p[0], 0);
    EXPECT_NEAR(mean(y), m.mom(i, 0), 1e-9 * m.mom(i, 0)) << i;
    EXPECT_NEAR(variance(y), m.mom(i, 1), 1e-9 * m.mom(i, 1)) << i;
  }
}

// A negative variance makes alpha imaginary. With Cs > 0 its imaginary part
// is positive (alpha NaN) and gamma = mean - alpha beta inherits a negative
// one (gamma = mean); with Cs < 0 the other way round (alpha 0).
TEST(Pe3fitm, NegativeVariance) {
  Recorder out;
  const Vec pos = pe3fitm({100, -400, 0, 0}, {0.2, 1.0, 3}, 0, out);
  EXPECT_EQ(pos[0], 100);
  EXPECT_TRUE(std::isnan(pos[1]));
  EXPECT_EQ(pos[2], 4);
  const Vec neg = pe3fitm({100, -400, 0, 0}, {0.2, -1.0, 3}, 0, out);
  EXPECT_TRUE(std::isnan(neg[0]));
  EXPECT_EQ(neg[1], 0);
  EXPECT_EQ(neg[2], 4);
}

// ---------------------------------------------------------------- ML fits

// Where the Newton iteration converged, the scores of the log-likelihood
// (written here, differentiated numerically) vanish, every observation lies
// above the location and nearby parameters do no better.
TEST(Pe3fitl, ScoreVanishesOnRealRecords) {
  const FirstStageOnly first;  // the Newton iteration alone
  int checked = 0;
  forEachStation(files, [&](const StationTable& t, const Moments& m, int i) {
    const Vec obs = t.record(i);
    Recorder out;
    const MlFit r = pe3fitl(row(m.mom, i), row(m.mratio, i), obs, 0, out);
    ASSERT_EQ(r.para.size(), 3u);
    EXPECT_EQ(r.stp, Matrix::Zero(1, 1));
    if (!allfinite(r.para)) return;
    const Vec& p = r.para;
    const double L0 = loglik(p, obs);
    ASSERT_TRUE(std::isfinite(L0));
    const std::array<double, 3> scale = scales(p);
    for (int j = 0; j < 3; ++j) {
      // Not exactly 0: alpha and beta are those of the pass before the
      // last update of gamma.
      EXPECT_NEAR(scaledscore(p, obs, j), 0, 5e-3) << j;
      for (double s : {-1e-3, 1e-3}) {
        Vec q = p;
        q[j] += s * scale[static_cast<size_t>(j)];
        EXPECT_LE(loglik(q, obs), L0 + 1e-9) << j << " " << s;
      }
    }
    ++checked;
  });
  EXPECT_GT(checked, 100);
}

// The slowest real records whose iteration converges: each needs a finite fit
// at which the score vanishes, so that a pass bound too tight for real records
// fails here (the bound's comment in pe3.cpp gives the passes they need).
TEST(Pe3fitl, SlowestRealRecordsConverge) {
  const FirstStageOnly first;  // the Newton iteration alone
  struct Slow {
    const char* path;  // under the test data
    int station;       // position, 1-based
    double id;
    int passes;        // passes it needs
  };
  const Slow slow[] = {
      {"brazil_parnaiba_qx1d.dat", 22, 34940000, 27},
      {"brazil_74700000_qx1d.dat", 1, 74700000, 38},  // station 1170 of the national file
  };
  for (const Slow& c : slow) {
    SCOPED_TRACE(testing::Message() << c.path << " station " << c.station << " (" << c.passes << " passes)");
    const StationTable t = qload(std::string(ZORV_TEST_DATA) + "/" + c.path);
    ASSERT_EQ(t.site[static_cast<size_t>(c.station - 1)], c.id);
    const Vec obs = t.record(c.station - 1);
    Recorder out;
    const MlFit r = pe3fitl({}, {}, obs, 0, out);
    ASSERT_TRUE(allfinite(r.para));
    const Vec& p = r.para;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(scaledscore(p, obs, j), 0, 5e-3) << j;
  }
}

// Real records whose iteration fails. Salt River: gamma runs off towards
// minus infinity (beta above 1e9, the normal limit) and the equations vanish
// by rounding. Gila River: the iterates leave the real line and the last one
// has a shape whose imaginary part fails the validity rule.
TEST(Pe3fitl, FailedFitsGiveNaN) {
  for (const char* file : {"us_09498500_salt.dat", "us_09442000_gila.dat"}) {
    SCOPED_TRACE(file);
    const StationTable t = region(file);
    const zorv::Moments m = cmom(t.nobs, t.obs, "ub");
    Recorder out;
    const MlFit r = pe3fitl(row(m.mom, 0), row(m.mratio, 0), t.record(0), 2, out);
    EXPECT_TRUE(allnan(r.para));
    EXPECT_EQ(out.lines, std::vector<std::string>{" Regional            NaN             NaN             NaN "});
  }
}

// The ML equations: alpha beta = mean and ln beta - digamma(beta) = u, to the
// accuracy of the Greenwood and Durand approximation.
TEST(Gamfitl, SolvesTheLikelihoodEquationsOnRealRecords) {
  forEachStation(files, [&](const StationTable& t, const Moments& m, int i) {
    const Vec obs = t.record(i);
    Recorder out;
    const MlFit r = gamfitl(row(m.mom, i), row(m.mratio, i), obs, 0, out);
    ASSERT_TRUE(allfinite(r.para));
    EXPECT_EQ(r.stp, Matrix::Zero(1, 1));
    double g = 0;
    for (double x : obs) g += std::log(x);
    const double u = std::log(m.mom(i, 0)) - g / obs.size();
    const double b = r.para[2];
    EXPECT_EQ(r.para[0], 0);
    EXPECT_NEAR(r.para[1] * b, m.mom(i, 0), 1e-9 * m.mom(i, 0));
    EXPECT_NEAR(std::log(b) - boost::math::digamma(b), u, 2e-4 * u);
  });
}

// Up to u = 0.5772 the first formula, above it the second: they differ by
// about 0.04 % there.
TEST(Gamfitl, FormulaChangeAtEulersConstant) {
  Recorder out;
  const double a = 10;
  auto fit = [&](double u) {
    const double x = a * std::exp(-u);  // a record {x, x} with mean a has this u
    const double uu = std::log(a) - std::log(x);
    return std::pair{uu, gamfitl({a, 0, 0, 0}, {}, {x, x}, 0, out).para[2]};
  };
  const auto [u1, below] = fit(0.5772 - 1e-9);
  const auto [u2, above] = fit(0.5772 + 1e-9);
  EXPECT_NEAR(below, (1 / u1) * (0.5000876 + 0.1648852 * u1 - 0.054427 * u1 * u1), 1e-9);
  EXPECT_NEAR(above, (8.898919 + 9.05995 * u2 + 0.9775373 * u2 * u2) / u2 / (17.7928 + 11.968477 * u2 + u2 * u2),
              1e-9);
  EXPECT_NEAR((above - below) / below, 4.2e-4, 0.2e-4);
}

TEST(Gamfitl, NoSolutionOutsideItsRange) {
  struct Case {
    const char* what;
    Vec mom, obs;
  };
  const Case cases[] = {
      {"an observation of 0", {2, 1, 0, 0}, {0, 2, 4}},
      {"u below 0", {1, 0, 0, 0}, {2, 3}},
      {"u of 17 or more", {1, 0, 0, 0}, {1e-8, 1e-8}},
      {"empty record", {2, 1, 0, 0}, {}},
      {"missing mean", {}, {1, 2}},
  };
  for (const Case& c : cases) {
    Recorder out;
    try {
      gamfitl(c.mom, {}, c.obs, 1, out);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "No solution ") << c.what;
    }
    EXPECT_TRUE(out.lines.empty()) << c.what;
  }
}

// ---------------------------------------------------------------- quantiles and F

TEST(Pe3pp, IsTheGammaDistributionFunction) {
  const Vec f{1e-4, 0.05, 0.3, 0.5, 0.8, 0.99, 0.9999};
  for (const Vec& para : {Vec{50, 10, 3}, Vec{50, -10, 3}, Vec{0, 0.5, 0.4}, Vec{1000, 3, 150}}) {
    Vec x;
    for (double v : f) x.push_back(exactq(para, v));
    const Vec p = pe3pp(para, x);
    ASSERT_EQ(p.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(p[i], f[i], 1e-12) << para[1] << " " << f[i];
  }
}

// The quantile goes through the frequency factor, so it is the exact one
// only to the accuracy of kpvalue: in standard deviations, 0.002 for the
// series (beta >= 4) and 0.1 for the Wilson-Hilferty branch.
TEST(Pe3q, IsTheExactQuantileToTheAccuracyOfTheFrequencyFactor) {
  const Vec f{0.01, 0.2, 0.5, 0.9, 0.99, 0.999};
  struct Case {
    Vec para;
    double tol;
  };
  for (const Case& c : {Case{{1000, 3, 150}, 0.002}, Case{{50, -10, 10}, 0.002}, Case{{-20, 4, 4.1}, 0.002},
                        Case{{50, 10, 3}, 0.1}, Case{{50, -10, 1.5}, 0.1}, Case{{0, 20, 0.8}, 0.1}}) {
    const Quantiles q = pe3q(f, {0, 1, 10}, c.para);
    ASSERT_EQ(q.qrs.size(), f.size());
    ASSERT_EQ(q.qs.size(), f.size());
    const double sd = std::abs(c.para[1]) * std::sqrt(c.para[2]);
    for (size_t i = 0; i < f.size(); ++i)
      EXPECT_NEAR(q.qs[i], exactq(c.para, f[i]), c.tol * sd) << c.para[1] << " " << c.para[2] << " " << f[i];
  }
}

TEST(Pe3pp, OutsideTheBound) {
  // alpha > 0: lower bound 50; alpha < 0: upper bound 50, reached with F = 1.
  for (double v : pe3pp({50, 10, 3}, {50, 49, -1e6})) EXPECT_EQ(v, 0);
  for (double v : pe3pp({50, -10, 3}, {50, 51, 1e6})) EXPECT_EQ(v, 1);
  const Vec up = pe3pp({50, -10, 3}, {0, 20, 40, 49.9});
  for (size_t i = 1; i < up.size(); ++i) EXPECT_LT(up[i - 1], up[i]);
  for (double v : gampp({7, 10, 3}, {0, -5})) EXPECT_EQ(v, 0);
}

TEST(Gamq, IsPe3qAtZeroLocation) {
  const Vec f{0.001, 0.1, 0.5, 0.9, 0.999};
  const Quantiles g = gamq(f, {0, 5, 0.7}, {0, 12, 4});
  const Quantiles p = pe3q(f, {0, 5, 0.7}, {0, 12, 4});
  EXPECT_EQ(g.qrs, p.qrs);
  EXPECT_EQ(g.qs, p.qs);
  const Vec x = gampp({123, 12, 4}, g.qs);  // element 1 is ignored
  const Vec y = pe3pp({0, 12, 4}, g.qs);
  EXPECT_EQ(x, y);
}

// ---------------------------------------------------------------- standard errors

TEST(Pe3Std, NoPwmStandardError) {
  const Vec f{0.5, 0.9, 0.99};
  for (const CVec& st : {pe3std(f, {1, 2, 3}, 30), gamstd(f, {0, 2, 3}, 30)}) {
    ASSERT_EQ(st.size(), f.size());
    for (auto v : st) EXPECT_EQ(v, std::complex<double>(0, 0));
  }
}

// The general moment-method variance with the Pearson type III moment ratios
// (from the raw moments of the gamma distribution, beta(beta+1)...).
TEST(Pe3stdm, IsTheMomentVarianceWithPearsonRatios) {
  const Vec f{0.01, 0.5, 0.9, 0.99};
  for (double b : {0.8, 3.0, 9.0, 40.0}) {
    double raw[7] = {1};
    for (int r = 1; r <= 6; ++r) raw[r] = raw[r - 1] * (b + r - 1);
    auto central = [&](int r) {
      double s = 0;
      for (int j = 0; j <= r; ++j) s += std::tgamma(r + 1.0) / (std::tgamma(j + 1.0) * std::tgamma(r - j + 1.0)) *
                                         raw[j] * std::pow(-b, r - j);
      return s;
    };
    const double v = central(2);
    const Kp k = kpvalue(f, 1, b);
    const CVec want = momentse(k.K, k.dK, central(3) / std::pow(v, 1.5), central(4) / (v * v),
                               central(5) / std::pow(v, 2.5), central(6) / std::pow(v, 3), 900, 30);
    const CVec st = pe3stdm(f, {10, 5, b}, {100, 900, 0, 0}, {}, 30);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(st[i].real(), want[i].real(), 1e-9 * want[i].real()) << b;
  }
}

// Delta method on the inverse of n times the Fisher information of
// (alpha, beta, gamma): per observation beta/alpha^2, psi'(beta),
// 1/(alpha^2 (beta - 2)), 1/alpha, 1/alpha^2, 1/(alpha (beta - 1)).
TEST(Pe3stdl, IsTheDeltaMethodOnTheInverseInformation) {
  const double n = 40;
  const Vec f{0.01, 0.5, 0.9, 0.99};
  for (const Vec& para : {Vec{20, 4, 3}, Vec{100, 10, 6}, Vec{-50, 2, 30}}) {
    const double a = para[1], b = para[2];
    Eigen::Matrix3d info;
    info << b / (a * a), 1 / a, 1 / (a * a), 1 / a, boost::math::trigamma(b), 1 / (a * (b - 1)), 1 / (a * a),
        1 / (a * (b - 1)), 1 / (a * a * (b - 2));
    const Eigen::Matrix3d cov = (n * info).inverse();
    const CVec st = pe3stdl(f, para, n, Matrix::Zero(1, 1));
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      // Gradient of the quantile (through kpvalue) in alpha, beta, gamma.
      Eigen::Vector3d grad;
      const int idx[3] = {1, 2, 0};
      for (int j = 0; j < 3; ++j) {
        Vec up = para, dn = para;
        const double h = 1e-6 * std::abs(para[idx[j]]);
        up[idx[j]] += h;
        dn[idx[j]] -= h;
        grad(j) = (pe3q({f[i]}, up, up).qs[0] - pe3q({f[i]}, dn, dn).qs[0]) / (2 * h);
      }
      EXPECT_NEAR(st[i].real(), std::sqrt(grad.dot(cov * grad)), 1e-5 * st[i].real()) << b << " " << f[i];
    }
  }
  for (auto v : pe3stdl(f, {0, 3, 2}, n, Matrix::Zero(1, 1))) EXPECT_TRUE(std::isnan(v.real()));
}

// Delta method on the moment estimators of mean and standard deviation:
// var(m) = s^2/n, var(s) = s^2 (g2 - 1)/(4 n), cov = s^2 Cv/n, with the gamma
// kurtosis g2 = 3 + 6 Cv^2.
TEST(Gamstdm, IsTheDeltaMethodOnTheMoments) {
  const double n = 30;
  const Vec f{0.01, 0.5, 0.9, 0.99};
  for (const double cv : {0.2, 0.45, 0.8}) {
    const double m = 100, s = cv * m;
    auto q = [&](double mm, double ss, double F) { return gamq({F}, {0, ss * ss / mm, mm * mm / (ss * ss)},
                                                               {0, ss * ss / mm, mm * mm / (ss * ss)}).qs[0]; };
    Eigen::Matrix2d cov;
    cov << s * s / n, s * s * cv / n, s * s * cv / n, s * s * (2 + 6 * cv * cv) / (4 * n);
    const CVec st = gamstdm(f, {0, s * s / m, m * m / (s * s)}, {m, s * s, 0, 0}, {cv, 2 * cv, 0}, n);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      const double h = 1e-6 * m;
      const Eigen::Vector2d grad((q(m + h, s, f[i]) - q(m - h, s, f[i])) / (2 * h),
                                 (q(m, s + h, f[i]) - q(m, s - h, f[i])) / (2 * h));
      EXPECT_NEAR(st[i].real(), std::sqrt(grad.dot(cov * grad)), 1e-5 * st[i].real()) << cv << " " << f[i];
    }
  }
}

// The variance formula of gamstdl, here with an exact trigamma; it scales
// with |alpha| and 1/sqrt(n). Its first term has (1 + e K)^2 where the delta
// method on the information of (alpha, beta) has (sqrt(beta) + e K)^2, so it
// is smaller than that delta method (by a factor of about 7 at the median for
// beta = 50).
// The ML standard error is the delta method on the inverse information of
// (alpha, beta): x(F) = alpha beta + K alpha sqrt(beta), K a function of the
// skewness 2/sqrt(beta), so dK/dbeta = -dK/dskew / beta^1.5.
TEST(Gamstdl, DeltaMethodOnTheInverseInformation) {
  const Vec f{0.01, 0.5, 0.9, 0.99};
  for (const Vec& para : {Vec{0, 10, 0.7}, Vec{0, 10, 4}, Vec{0, 3, 50}}) {
    const double a = para[1], b = para[2], n = 25;
    const Kp k = kpvalue(f, a, b);
    Eigen::Matrix2d info;
    info << b / (a * a), 1 / a, 1 / a, boost::math::trigamma(b);
    const Eigen::Matrix2d cov = info.inverse() / n;
    const CVec st = gamstdl(f, para, n, Matrix::Zero(1, 1));
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      const double K = k.K[i], dKdb = -k.dK[i] / std::pow(b, 1.5);
      const Eigen::Vector2d g(b + K * std::sqrt(b), a * (1 + K / (2 * std::sqrt(b)) + std::sqrt(b) * dKdb));
      // The trigamma of the shared series is good to about 1e-7 here.
      EXPECT_NEAR(st[i].real(), std::sqrt(g.dot(cov * g)), 1e-6 * st[i].real()) << b << " " << f[i];
      EXPECT_EQ(st[i].imag(), 0);
    }
  }
}

// ---------------------------------------------------------------- print flag and degenerate input

TEST(Pe3Print, FlagTexts) {
  const Vec mom{100, 400, 0, 0}, mratio{0.2, 1.0, 3};
  Recorder one, two, zero;
  pe3fitm(mom, mratio, 1, one);
  pe3fitm(mom, mratio, 2, two);
  pe3fitm(mom, mratio, 0, zero);
  const std::vector<std::string> want{"",
                                      "                Pearson III Distribution, MOM Method ",
                                      "",
                                      " Parameter       gamma             alpha          beta ",
                                      "",
                                      " At-Site       60.000000       10.000000        4.000000 "};
  EXPECT_EQ(one.lines, want);
  EXPECT_EQ(two.lines, std::vector<std::string>{" Regional      60.000000       10.000000        4.000000 "});
  EXPECT_TRUE(zero.lines.empty());
  // The gamma fits print alpha and beta only.
  Recorder g;
  gamfitm(mom, mratio, 2, g);
  EXPECT_EQ(g.lines, std::vector<std::string>{" Regional       4.000000       25.000000 "});
}

// Short argument lists, empty, constant, NaN or infinite records: NaN
// parameters of the right length, no throw, nothing printed at kk = 0.
TEST(Pe3Fits, DegenerateInputsGiveNaNParameters) {
  Recorder out;
  EXPECT_TRUE(allnan(pe3fit({}, {}, {}, 0, out)));
  EXPECT_TRUE(allnan(pe3fitm({}, {}, 0, out)));
  const Vec m{100, 400, 0, 0}, r{0.2, 1.0, 3};
  for (const Vec& obs : {Vec{}, Vec{5, 5, 5, 5}, Vec{90, NaN, 120}, Vec{90, Inf, 120}, Vec{0, 3, 8}}) {
    const MlFit f = pe3fitl(m, r, obs, 0, out);
    ASSERT_EQ(f.para.size(), 3u);
    EXPECT_TRUE(allnan(f.para)) << obs.size();
  }
  const Vec g = gamfit({}, {}, {}, 0, out);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_TRUE(std::isnan(g[1]) && std::isnan(g[2]));
  const Vec gm = gamfitm({}, {}, 0, out);
  EXPECT_TRUE(std::isnan(gm[1]) && std::isnan(gm[2]));
  // A negative observation: u is complex; the likelihood is zero.
  const MlFit gl = gamfitl({10, 4, 0, 0}, {}, {-1, 12, 19}, 0, out);
  EXPECT_TRUE(std::isnan(gl.para[1]) && std::isnan(gl.para[2]));
  EXPECT_TRUE(out.lines.empty());
  const Vec f{0.5, 0.9};
  for (const Vec& q : {pe3q(f, {}, {1}).qrs, pe3q(f, {}, {1}).qs, pe3pp({}, f)}) EXPECT_TRUE(allnan(q));
  for (auto v : pe3stdl(f, {}, 10, Matrix::Zero(1, 1))) EXPECT_TRUE(std::isnan(v.real()));
  for (auto v : gamstdm(f, {}, {}, {}, 10)) EXPECT_TRUE(std::isnan(v.real()));
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

// The search's log-likelihood jet against central differences, for a
// positive and for a negative scale (upper bound).
TEST(Pe3Model, JetMatchesDifferencesOfTheLikelihood) {
  Vec x;
  for (int i = 1; i <= 50; ++i) x.push_back(100 + 30 * std::sqrt(i) + 5 * std::sin(i));
  Vec y;
  for (double v : x) y.push_back(-v);
  const ml::Model lower = pe3model(x), upper = pe3model(y);
  for (const ml::P3& p : {ml::P3(50, 20, 4.0), ml::P3(120, 60, 0.7)}) {
    SCOPED_TRACE(p.transpose());
    expectjetmatchesdifferences(lower, p, ml::P3(1e-4 * 20, 1e-4 * p(1), 1e-4 * p(2)));
    const ml::P3 q(-p(0), -p(1), p(2));
    expectjetmatchesdifferences(upper, q, ml::P3(1e-4 * 20, 1e-4 * p(1), 1e-4 * p(2)));
  }
  EXPECT_EQ(lower.jet(ml::P3(x[0] + 1, 20, 4.0)).v, -Inf);
  EXPECT_TRUE(std::isnan(lower.jet(ml::P3(50, 20, -1.0)).v));
}

}  // namespace
}  // namespace zorv

#include <gtest/gtest.h>

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <string>

#include "core/distributions/support.hpp"
#include "distributions/gev.hpp"

namespace zorv {
namespace {

// --- An independent GEV: quantile by its definition, expectations by
// quadrature over t = -ln F, which is exponentially distributed.

struct Gev {
  double u, a, k;
  double x(double t) const { return u + (a / k) * (1 - std::pow(t, k)); }  // quantile at F = exp(-t)
};

struct Moments3 {
  double mean, var, skew;
};
Moments3 moments(const Gev& d) {
  const double m = expectExp([&](double t) { return d.x(t); });
  const double v = expectExp([&](double t) { return std::pow(d.x(t) - m, 2); });
  const double m3 = expectExp([&](double t) { return std::pow(d.x(t) - m, 3); });
  return {m, v, m3 / std::pow(v, 1.5)};
}

double loglik(const Vec& p, const Vec& obs) {
  const double u = p[0], a = p[1], k = p[2];
  if (!(a > 0)) return -Inf;
  double s = 0;
  for (double x : obs) {
    const double w = 1 - k * (x - u) / a;
    if (!(w > 0)) return -Inf;
    s += -std::log(a) + (1 / k - 1) * std::log(w) - std::pow(w, 1 / k);
  }
  return s;
}

// --- Probability weighted moments

TEST(Gevfit, ReferenceCase) {
  Recorder out;
  const Vec p = gevfit({100, 20, 4, 2}, {0.2, 0.2, 0.1}, {100, 40, 25, 18, 14}, 0, out);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 82.752220, 5e-7);
  EXPECT_NEAR(p[1], 27.595931, 5e-7);
  EXPECT_NEAR(p[2], -0.046259, 5e-7);
  EXPECT_TRUE(out.lines.empty());
}

TEST(Gevfit, PrintFlag) {
  const Vec lmom{100, 20, 4, 2}, tau{0.2, 0.2, 0.1}, malpha{100, 40, 25, 18, 14};
  Recorder one, two, zero;
  gevfit(lmom, tau, malpha, 1, one);
  gevfit(lmom, tau, malpha, 2, two);
  gevfit(lmom, tau, malpha, 0, zero);
  ASSERT_FALSE(one.lines.empty());
  EXPECT_EQ(one.lines.back(), " At-Site       82.752220       27.595931       -0.046259 ");
  EXPECT_EQ(two.lines, std::vector<std::string>{" Regional      82.752220       27.595931       -0.046259 "});
  EXPECT_TRUE(zero.lines.empty());
}

// The fitted distribution has the sample's l1, l2 and t3.
TEST(Gevfit, ReproducesTheSampleLMomentsOfRealRecords) {
  const std::vector<const char*> files{"uk_tweed.dat", "canada_atlantic.dat", "us_01638500_potomac.dat"};
  forEachPwmStation(files, {"ub", "pp"}, [&](const StationTable&, const Pwm& w, int i) {
    Recorder out;
    const Vec lmom = row(w.lmom, i), tau = row(w.tau, i);
    const Vec p = gevfit(lmom, tau, row(w.malpha, i), 0, out);
    ASSERT_TRUE(allfinite(p));
    const Gev d{p[0], p[1], p[2]};
    const double l1 = expectExp([&](double t) { return d.x(t); });
    const double l2 = expectExp([&](double t) { return d.x(t) * (2 * std::exp(-t) - 1); });
    const double l3 = expectExp([&](double t) {
      const double F = std::exp(-t);
      return d.x(t) * (6 * F * F - 6 * F + 1);
    });
    expectLMoments(l1, l2, l3, lmom, tau);
  });
}

// --- Shape from the product-moment skewness

TEST(Hknew, NoteOnlyInsideTheNearZeroBand) {
  struct Case {
    double cs;
    bool note;
  };
  for (Case c : {Case{1.15, true}, Case{1.112, false}, Case{1.1976, false}, Case{0.5, false}, Case{2.0, false}}) {
    Recorder out;
    hknew(c.cs, out);
    EXPECT_EQ(out.has(nearZeroNote), c.note) << c.cs;
  }
}

TEST(Hknew, NoShapeForSkewnessOneOrNaN) {
  Recorder out;
  EXPECT_TRUE(std::isnan(hknew(1, out)));
  EXPECT_TRUE(std::isnan(hknew(NaN, out)));
  EXPECT_TRUE(out.lines.empty());
}

double gevroot(double cs) {
  return highroot([](int r, const auto& k) { return boost::math::tgamma(1 + r * k); }, cs, -0.33, 3);
}

// The root to the last bits through k = 0: from a start within 0.001 of zero,
// from none (cs = 1), at |k| ~ 1e-5 where the double evaluation of Cs has
// lost every digit of N; and on the record whose root the Newton iteration
// missed, whose fits then all failed.
TEST(Getkgev, MatchesTheRootInHighPrecision) {
  Recorder out;
  for (double cs : {1.14, 1.1395, 1.1396, 1.13, 1.0, 0.9, 0.5, -1.5, 5.0, 40.0}) {
    const double k = getkgev(cs, hknew(cs, out)), root = gevroot(cs);
    EXPECT_NEAR(k, root, 1e-13 * std::abs(root)) << cs;
    EXPECT_NEAR(getkgev(cs, 0.0005), root, 1e-13 * std::abs(root)) << cs;
  }
  StationInputs s;
  loadKnown({"uk_tweed.dat", 3, 21006}, s);
  const Vec p = gevfitm(s.mom, s.mratio, 0, out);
  ASSERT_TRUE(allfinite(p));
  EXPECT_NEAR(p[2], gevroot(s.mratio[1]), 1e-12 * std::abs(p[2]));
  EXPECT_NEAR(p[2], -5.309e-5, 1e-8);
  EXPECT_TRUE(allfinite(gevfitl(s.mom, s.mratio, s.obs, 0, out).para));
}

// getkgev makes the GEV skewness (by quadrature here) equal to cs, and the
// polynomial of hknew starts it close by.
TEST(Getkgev, SolvesForTheSkewnessFromTheFirstGuess) {
  Recorder out;
  for (double cs : {-1.5, -0.5, 0.0, 0.6, 1.5, 2.5, 4.0}) {
    SCOPED_TRACE(cs);
    const double start = hknew(cs, out);
    const double k = getkgev(cs, start);
    ASSERT_TRUE(std::isfinite(k));
    EXPECT_NEAR(moments({0, 1, k}).skew, cs, 1e-6);
    EXPECT_NEAR(start, k, 5e-4);
  }
}

// --- Moments

TEST(Gevfitm, NoteWhateverThePrintFlag) {
  Recorder out;
  gevfitm({100, 400, 0, 0}, {0.2, 1.15, 5}, 0, out);
  EXPECT_TRUE(out.has(nearZeroNote));
  EXPECT_EQ(out.lines.size(), 3u);  // "\n\n<note>\n"
}

// The fitted distribution has the sample's mean, variance and skewness.
TEST(Gevfitm, ReproducesTheSampleMomentsOfRealRecords) {
  int checked = 0;
  const std::vector<const char*> files{"uk_thames.dat", "us_mi_southwest.dat", "uk_27001_nidd.dat"};
  forEachMomentStation(files, {"bb", "ub"}, [&](const StationTable&, const Moments& m, int i) {
    const Vec mom = row(m.mom, i), mratio = row(m.mratio, i);
    Recorder out;
    const Vec p = gevfitm(mom, mratio, 0, out);
    if (!allfinite(p)) return;
    const Moments3 fitted = moments({p[0], p[1], p[2]});
    EXPECT_NEAR(fitted.mean, mom[0], 1e-7 * mom[0]);
    EXPECT_NEAR(fitted.var, mom[1], 1e-7 * mom[1]);
    EXPECT_NEAR(fitted.skew, mratio[1], 1e-6);
    ++checked;
  });
  EXPECT_GT(checked, 100);
}

// A negative variance makes alpha imaginary: a tiny one passes the validity
// rule as 0, a large one gives NaN; u = mean either way (its imaginary part is
// negative), and the shape is that of the skewness.
TEST(Gevfitm, ImaginaryScale) {
  Recorder out;
  const double k = gevfitm({100, 400, 0, 0}, {0.2, 0.6, 3}, 0, out)[2];
  const Vec tiny = gevfitm({100, -1e-12, 0, 0}, {0.2, 0.6, 3}, 0, out);
  EXPECT_EQ(tiny[0], 100);
  EXPECT_EQ(tiny[1], 0);
  EXPECT_EQ(tiny[2], k);
  const Vec large = gevfitm({100, -400, 0, 0}, {0.2, 0.6, 3}, 0, out);
  EXPECT_EQ(large[0], 100);
  EXPECT_TRUE(std::isnan(large[1]));
  EXPECT_EQ(large[2], k);
}

// --- Maximum likelihood

// Where the Newton iteration ends inside the support, the score vanishes, no
// nearby parameters do better, and stp is the inverse of the observed
// information.
TEST(Gevfitl, MaximizesTheLikelihoodOfRealRecords) {
  const FirstStageOnly first;  // the Newton iteration alone
  int checked = 0;
  const std::vector<const char*> files{"uk_tweed.dat", "us_mi_southeast.dat", "uk_severn.dat",
                                       "us_01515000_susquehanna.dat"};
  forEachStation(files, [&](const StationTable& t, const Moments& m, int i) {
    const Vec obs = t.record(i);
    Recorder out;
    const MlFit r = gevfitl(row(m.mom, i), row(m.mratio, i), obs, 0, out);
    ASSERT_EQ(r.para.size(), 3u);
    if (!allfinite(r.para)) return;
    const Vec& p = r.para;
    expectLikelihoodMaximum([&](const Vec& q) { return loglik(q, obs); }, p, r.stp, {p[1], p[1], 1},
                            static_cast<double>(obs.size()));
    if (HasFatalFailure()) return;
    ++checked;
  });
  EXPECT_GT(checked, 40);
}

// Real records whose iteration meets its tolerance at a result the validity
// rule passes, yet the fit has failed. At 9005 and 4143900 it ends in complex
// numbers with negative imaginary parts: the real parts put the largest flow
// above the upper bound u + alpha/k (9005) or give a negative scale
// (4143900), so the likelihood is zero. At 27001 u and alpha double at every
// pass and the equations vanish as they run off to infinity (u near 1e26).
TEST(Gevfitl, FailedFitsThatTheValidityRulePasses) {
  const FirstStageOnly first;  // the Newton iteration alone
  for (KnownStation c : {KnownStation{"uk_ne_scotland.dat", 22, 9005}, KnownStation{"us_mi_saginaw.dat", 9, 4143900},
                         KnownStation{"uk_27001_nidd.dat", 1, 27001}}) {
    SCOPED_TRACE(c.file);
    StationInputs s;
    ASSERT_NO_FATAL_FAILURE(loadKnown(c, s));
    Recorder out;
    const MlFit r = gevfitl(s.mom, s.mratio, s.obs, 2, out);
    EXPECT_TRUE(allnan(r.para));
    EXPECT_EQ(out.lines, std::vector<std::string>{" Regional            NaN             NaN             NaN "});
  }
}

// Brazil 60856000: the Newton iteration wanders in the complex plane and
// never meets its tolerance.
TEST(Gevfitl, PassBoundGivesNaN) {
  const FirstStageOnly first;  // the Newton iteration alone
  const Vec x{31.11, 44.82, 98.76, 71.17, 69.38, 49.08,  44.82, 76.6,  46.12, 52.07, 108.91,
              117.27, 110.49, 52.41, 93.01, 46.45, 34.74, 28.41, 28.57, 91.49, 49.08, 37.83};
  Matrix obs(static_cast<Eigen::Index>(x.size()), 1);
  for (size_t i = 0; i < x.size(); ++i) obs(static_cast<Eigen::Index>(i), 0) = x[i];
  const zorv::Moments m = cmom({static_cast<double>(x.size())}, obs, "ub");
  Recorder out;
  EXPECT_TRUE(allnan(gevfitl(row(m.mom, 0), row(m.mratio, 0), x, 0, out).para));
}

TEST(Gevfitl, PrintsOnlyItsOwnLines) {
  const StationTable t = region("us_01515000_susquehanna.dat");
  const zorv::Moments m = cmom(t.nobs, t.obs, "ub");
  Recorder one, zero;
  const MlFit r = gevfitl(row(m.mom, 0), row(m.mratio, 0), t.record(0), 1, one);
  gevfitl(row(m.mom, 0), row(m.mratio, 0), t.record(0), 0, zero);
  ASSERT_TRUE(allfinite(r.para));
  EXPECT_TRUE(zero.lines.empty());
  size_t titles = 0;
  for (const auto& l : one.lines) titles += l.find("Distribution") != std::string::npos;
  EXPECT_EQ(titles, 1u);
  EXPECT_NE(one.lines[1].find("GEV Distribution, ML Method"), std::string::npos);
}

// Short argument lists, an empty or constant record, NaN and infinite
// values: three NaN parameters, no throw, no hang.
TEST(GevFits, DegenerateInputsGiveNaNParameters) {
  Recorder out;
  EXPECT_TRUE(allnan(gevfit({}, {}, {}, 0, out)));
  EXPECT_TRUE(allnan(gevfit({100, 20}, {0.2, NaN}, {}, 0, out)));
  EXPECT_TRUE(allnan(gevfitm({}, {}, 0, out)));
  EXPECT_TRUE(allnan(gevfitm({5, 0, 0, 0}, {0, NaN, NaN}, 0, out)));  // constant record: Cs = 0/0
  EXPECT_TRUE(allnan(gevfitl({5, 0, 0, 0}, {0, NaN, NaN}, {5, 5, 5, 5}, 0, out).para));
  EXPECT_TRUE(allnan(gevfitl({100, 400, 0, 0}, {0.2, 0.6, 3}, {}, 0, out).para));
  EXPECT_TRUE(allnan(gevfitl({100, 400, 0, 0}, {0.2, 0.6, 3}, {90, NaN, 120}, 0, out).para));
  EXPECT_TRUE(allnan(gevfitl({100, 400, 0, 0}, {0.2, 0.6, 3}, {90, Inf, 120}, 0, out).para));
  EXPECT_TRUE(out.lines.empty());
}

// --- Quantiles and distribution function

TEST(Gevq, AtExpMinusOneIsTheLocation) {
  const Quantiles q = gevq({std::exp(-1.0), 0.9}, {10, 2, 0.1}, {50, 5, -0.2});
  ASSERT_EQ(q.qrs.size(), 2u);
  ASSERT_EQ(q.qs.size(), 2u);
  EXPECT_NEAR(q.qrs[0], 10, 1e-12);
  EXPECT_NEAR(q.qs[0], 50, 1e-12);
  EXPECT_NEAR(q.qrs[1], (Gev{10, 2, 0.1}.x(-std::log(0.9))), 1e-12);
  EXPECT_NEAR(q.qs[1], (Gev{50, 5, -0.2}.x(-std::log(0.9))), 1e-12);
}

TEST(Gevpp, InvertsTheQuantileInsideTheSupport) {
  const Vec f{0.001, 0.05, 0.3, 0.5, 0.8, 0.99, 0.9999};
  for (const Vec& para : {Vec{50, 10, -0.2}, Vec{50, 10, 0.1}, Vec{50, 10, 0.3}, Vec{-3, 0.5, -0.45}}) {
    const Vec x = gevq(f, para, para).qs;
    const Vec p = gevpp(para, x);
    ASSERT_EQ(p.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(p[i], f[i], 1e-12) << para[2] << " " << f[i];
  }
}

TEST(Gevpp, OutsideTheBounds) {
  // k > 0: upper bound 50 + 10/0.2 = 100; k < 0: lower bound 50 - 10/0.2 = 0.
  const Vec up = gevpp({50, 10, 0.2}, {100, 100.5, 1e6});
  for (double v : up) EXPECT_EQ(v, 1);
  const Vec low = gevpp({50, 10, -0.2}, {0, -0.5, -1e6});
  for (double v : low) EXPECT_EQ(v, 0);
}

// --- Standard errors

TEST(Gevstd, ReferenceCase) {
  const CVec st = gevstd({0.5, 0.9, 0.99}, {82.752220, 27.595931, -0.046259}, 30);
  ASSERT_EQ(st.size(), 3u);
  EXPECT_NEAR(st[2].real(), 45.418, 5e-4);
  EXPECT_EQ(st[2].imag(), 0);
  EXPECT_LT(st[0].real(), st[1].real());
  EXPECT_LT(st[1].real(), st[2].real());
}

// Delta method on the inverse of n times the expected information, the
// information computed by quadrature of the outer product of the score.
TEST(Gevstdl, IsTheDeltaMethodOnTheInverseInformation) {
  const double n = 40;
  const Vec f{std::exp(-1.0), 0.5, 0.9, 0.99};
  for (const Gev d : {Gev{100, 10, -0.2}, Gev{100, 10, 0.1}, Gev{20, 3, 0.3}}) {
    SCOPED_TRACE(d.k);
    const double a = d.a, k = d.k;
    // Score of log f = -ln a + (1/k - 1) ln w - w^(1/k), w = 1 - k (x - u)/a = t^k.
    auto score = [&](double t) {
      const double w = std::pow(t, k), lnw = k * std::log(t);
      const double dw = (1 / k - 1) / w - (1 / k) * t / w;
      return Eigen::Vector3d(dw * k / a, -1 / a + dw * (1 - w) / a,
                             -lnw / (k * k) + lnw * t / (k * k) - dw * (1 - w) / k);
    };
    const Eigen::Matrix3d cov = expectedInformation(score, n).inverse();
    const CVec st = gevstdl(f, {d.u, d.a, d.k}, n, Matrix::Zero(1, 1));
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      const double t = -std::log(f[i]);
      const Eigen::Vector3d grad = gradient(
          [&](const std::array<double, 3>& q) {
            return Gev{q[0], q[1], q[2]}.x(t);
          },
          {d.u, d.a, d.k}, {1e-6 * d.a, 1e-6 * d.a, 1e-6});
      EXPECT_NEAR(st[i].real(), std::sqrt(grad.dot(cov * grad)), 1e-5 * st[i].real()) << f[i];
    }
  }
}

TEST(Momentse, NormalCase) {
  // Normal moments (γ1 0, γ2 3, γ3 0, γ4 15): st2 = (m2/n)(1 + K^2/2 + 6 K'^2).
  const Vec K{0, 1.2815515655446004, -2.3263478740408408}, dK{-1.0 / 6, 0.107, 0.735};
  const CVec st = momentse(K, dK, 0, 3, 0, 15, 25, 50);
  ASSERT_EQ(st.size(), 3u);
  for (size_t i = 0; i < K.size(); ++i)
    EXPECT_NEAR(st[i].real(), std::sqrt(0.5 * (1 + K[i] * K[i] / 2 + 6 * dK[i] * dK[i])), 1e-14) << i;
  // A negative variance is imaginary: 1 - 4 + (-3 - 6 + 9) = -3.
  const CVec neg = momentse({0}, {1}, 0, 1, 0, -3, 25, 50);
  EXPECT_NEAR(neg[0].real(), 0, 1e-15);
  EXPECT_NEAR(neg[0].imag(), std::sqrt(1.5), 1e-14);
}

// The moment-method variance with the GEV's own K, K' = (dK/dk)/(dγ1/dk) and
// γ1..γ4, all computed here by quadrature and finite differences.
TEST(Gevstdm, MatchesTheMomentFormulaWithNumericalRatios) {
  const double n = 30, m2 = 250;
  const Vec f{0.5, 0.9, 0.99};
  for (double k : {0.15, 0.05, -0.1}) {
    SCOPED_TRACE(k);
    auto ratios = [&](double kk) {
      const Gev d{0, 1, kk};
      const double m = expectExp([&](double t) { return d.x(t); });
      auto cm = [&](int r) { return expectExp([&](double t) { return std::pow(d.x(t) - m, r); }); };
      const double v = cm(2), sd = std::sqrt(v);
      ShapeRatios r{cm(3) / std::pow(v, 1.5), cm(4) / (v * v), cm(5) / std::pow(v, 2.5), cm(6) / (v * v * v), {}};
      for (double fi : f) r.K.push_back((d.x(-std::log(fi)) - m) / sd);
      return r;
    };
    const ShapeRatios r = ratios(k);
    const CVec want = momentMethodSe(ratios, k, 1e-4, m2, n);
    const CVec st = gevstdm(f, {0, 1, k}, {10, m2, 0, 0}, {0.1, r.g1, r.g2}, n);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(st[i].real(), want[i].real(), 1e-5 * want[i].real()) << f[i];
  }
}

TEST(Gevstdm, NoStandardErrorBelowMinusOneSixth) {
  const Vec f{0.5, 0.9, 0.99};
  for (double k : {-0.17, -0.3, -0.45}) {
    const CVec st = gevstdm(f, {100, 20, k}, {120, 900, 0, 0}, {0.25, 3, 20}, 30);
    ASSERT_EQ(st.size(), f.size());
    for (auto v : st) EXPECT_EQ(v, std::complex<double>(0, 0)) << k;
  }
  // At k = -0.2 exactly, Γ(1 + 5k) = Γ(0) is a pole: st is NaN before the
  // multiplication by zero, and stays NaN.
  for (auto v : gevstdm(f, {100, 20, -0.2}, {120, 900, 0, 0}, {0.25, 3, 20}, 30)) EXPECT_TRUE(std::isnan(v.real()));
}

}  // namespace
}  // namespace zorv

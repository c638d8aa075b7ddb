// Normal and lognormal families: the fits against the sample statistics of
// real annual maximum records, the standard errors against independent delta
// methods, and the places where an estimator leaves the real line.
#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/normal.hpp"

namespace zorv {
namespace {

// --- An independent normal or lognormal: the quantile through Boost's normal
// distribution, expectations by quadrature of functions of the quantile over F.

double zq(double F) { return boost::math::quantile(boost::math::normal(), F); }

struct Dist {
  bool log;  // lognormal: x = a + exp(mu + sigma z); else x = mu + sigma z
  double a, mu, sigma;
  double xz(double z) const { return log ? a + std::exp(mu + sigma * z) : mu + sigma * z; }
  double x(double F) const { return xz(zq(F)); }
};

// E[g(z, F)] for F uniform on (0, 1) and z = Φ^-1(F): tanh-sinh quadrature
// over F, the upper half through 1 - F so that z reaches far into both tails.
double expect(const std::function<double(double z, double F)>& g) {
  boost::math::quadrature::tanh_sinh<double> ts;
  return ts.integrate([&](double F, double Fc) { return g(Fc > 0 ? -zq(Fc) : zq(F), F); }, 0.0, 1.0);
}

struct Central {
  double mean;
  Vec m;  // m[r] = E[(x - mean)^r], r = 2..6
};
Central central(const Dist& d) {
  Central c{expect([&](double z, double) { return d.xz(z); }), Vec(7, 0.0)};
  for (int r = 2; r <= 6; ++r) c.m[r] = expect([&](double z, double) { return std::pow(d.xz(z) - c.mean, r); });
  return c;
}

// Log-likelihood of (a, mu, sigma) of the three-parameter lognormal.
double ln3loglik(double a, double mu, double sigma, const Vec& obs) {
  if (!(sigma > 0)) return -Inf;
  double s = 0;
  for (double x : obs) {
    if (!(x > a)) return -Inf;
    const double y = std::log(x - a);
    s += -y - std::log(sigma) - 0.5 * std::log(2 * M_PI) - std::pow(y - mu, 2) / (2 * sigma * sigma);
  }
  return s;
}

// ---------------------------------------------------------------- print flag

TEST(NormalPrint, Ln2MomentFitPrintsSigmaBeforeMu) {
  const Vec mom{100, 900, 0, 0}, mratio{0.3, 0.9, 4};
  Recorder zero, one, two;
  const Vec p = ln2fitm(mom, mratio, 1, one);
  ln2fitm(mom, mratio, 2, two);
  ln2fitm(mom, mratio, 0, zero);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], 0);
  EXPECT_NEAR(p[1], 4.562081, 5e-7);  // ln 100 - ln(1.09)/2
  EXPECT_NEAR(p[2], 0.293560, 5e-7);  // sqrt(ln 1.09)
  EXPECT_TRUE(zero.calls.empty());
  ASSERT_EQ(one.calls.size(), 3u);
  EXPECT_EQ(one.calls[0], (std::vector<std::string>{"", "                  LogNormal (2) Distribution,MOM Method ", ""}));
  EXPECT_EQ(one.calls[1], (std::vector<std::string>{" Parameter        sigma             mu ", ""}));
  EXPECT_EQ(one.calls[2], std::vector<std::string>{" At-Site        0.293560        4.562081 "});
  EXPECT_EQ(two.calls, std::vector<std::vector<std::string>>{{" Regional       0.293560        4.562081 "}});
}

// Every fit prints its own title.
TEST(NormalPrint, EachFitPrintsItsOwnTitle) {
  const Vec lmom{100, 20, 4, 2}, tau{0.2, 0.2, 0.1}, mom{100, 900, 8000, 3e6}, mratio{0.3, 0.3, 3.7};
  const Vec obs{60, 75, 80, 90, 95, 100, 110, 130, 150, 210};
  struct Case {
    std::function<void(ReportSink&)> fit;
    std::string title;
  };
  const Case cases[] = {
      {[&](ReportSink& o) { nrmfit(lmom, tau, {}, 1, o); }, "                  Normal Distribution, PWM Method "},
      {[&](ReportSink& o) { nrmfitm(mom, mratio, 1, o); }, "                  Normal Distribution, MOM Method "},
      {[&](ReportSink& o) { nrmfitl(mom, mratio, obs, 1, o); }, "                  Normal Distribution, ML Method "},
      {[&](ReportSink& o) { ln2fit(lmom, tau, {}, 1, o); }, "                  LogNormal (2) Distribution, PWM Method "},
      {[&](ReportSink& o) { ln2fitl(mom, mratio, obs, 1, o); }, "             Log-Normal (2) Distribution, ML Method "},
      {[&](ReportSink& o) { ln3fit(lmom, tau, {}, 1, o); }, "                  LogNormal (3) Distribution, PWM Method "},
      {[&](ReportSink& o) { ln3fitm(mom, mratio, 1, o); }, "                  LogNormal (3) Distribution, MOM Method "},
      {[&](ReportSink& o) { ln3fitl(mom, mratio, obs, 1, o); }, "            Log-Normal (3) Distribution, ML Method "},
  };
  for (const Case& c : cases) {
    Recorder out;
    c.fit(out);
    ASSERT_EQ(out.calls.size(), 3u) << c.title;
    EXPECT_EQ(out.calls[0], (std::vector<std::string>{"", c.title, ""}));
  }
}

// ---------------------------------------------------------------- fits on real records

// The fitted distribution has the sample's l1 and l2 (and, for ln3, its t3 to
// the accuracy of the polynomial for sigma).
TEST(NormalFits, PwmFitsReproduceTheSampleLMomentsOfRealRecords) {
  int checked = 0;
  const std::vector<const char*> files{"uk_tweed.dat", "canada_atlantic.dat", "brazil_parnaiba_qx1d.dat"};
  forEachPwmStation(files, {"ub", "pp"}, [&](const StationTable&, const Pwm& w, int i) {
    Recorder out;
    const Vec lmom = row(w.lmom, i), tau = row(w.tau, i), malpha = row(w.malpha, i);
    const Vec pn = nrmfit(lmom, tau, malpha, 0, out);
    const Vec p2 = ln2fit(lmom, tau, malpha, 0, out);
    const Vec p3 = ln3fit(lmom, tau, malpha, 0, out);
    ASSERT_EQ(pn.size(), 2u);
    ASSERT_EQ(p2.size(), 3u);
    ASSERT_EQ(p3.size(), 3u);
    EXPECT_EQ(p2[0], 0);
    std::vector<Dist> fitted{{false, 0, pn[0], pn[1]}, {true, 0, p2[1], p2[2]}};
    if (tau[1] > 0) {
      ASSERT_TRUE(allfinite(p3));
      fitted.push_back({true, p3[0], p3[1], p3[2]});
    }
    for (const Dist& d : fitted) {
      const double l1 = expect([&](double z, double) { return d.xz(z); });
      const double l2 = expect([&](double z, double F) { return d.xz(z) * (2 * F - 1); });
      const double l3 = expect([&](double z, double F) { return d.xz(z) * (6 * F * F - 6 * F + 1); });
      EXPECT_NEAR(l1, lmom[0], 1e-9 * lmom[0]);
      EXPECT_NEAR(l2, lmom[1], 1e-9 * lmom[0]);
      if (d.a != 0) {
        EXPECT_NEAR(l3 / l2, tau[1], 2e-4);
      }
    }
    ++checked;
  });
  EXPECT_GT(checked, 150);
}

// The fitted distribution has the sample's mean and variance (nrm, ln2) and
// skewness (ln3, where the skewness is positive).
TEST(NormalFits, MomentFitsReproduceTheSampleMomentsOfRealRecords) {
  int checked = 0;
  const std::vector<const char*> files{"uk_thames.dat", "us_mi_southwest.dat"};
  forEachMomentStation(files, {"bb", "ub"}, [&](const StationTable& t, const Moments& m, int i) {
    const Vec mom = row(m.mom, i), mratio = row(m.mratio, i);
    Recorder out;
    const Vec pn = nrmfitm(mom, mratio, 0, out), p2 = ln2fitm(mom, mratio, 0, out);
    EXPECT_EQ(nrmfitl(mom, mratio, t.record(i), 0, out).para, pn);
    std::vector<std::pair<Dist, bool>> fitted{{{false, 0, pn[0], pn[1]}, false}, {{true, 0, p2[1], p2[2]}, false}};
    const Vec p3 = ln3fitm(mom, mratio, 0, out);
    if (mratio[1] > 0) {
      ASSERT_TRUE(allfinite(p3));
      fitted.push_back({{true, p3[0], p3[1], p3[2]}, true});
    } else {
      EXPECT_TRUE(std::isnan(p3[1]));
    }
    for (const auto& [d, skew] : fitted) {
      const Central c = central(d);
      EXPECT_NEAR(c.mean, mom[0], 1e-9 * mom[0]);
      EXPECT_NEAR(c.m[2], mom[1], 1e-8 * mom[1]);
      if (skew) {
        EXPECT_NEAR(c.m[3] / std::pow(c.m[2], 1.5), mratio[1], 1e-7);
      }
    }
    ++checked;
  });
  EXPECT_GT(checked, 150);
}

// Mean and biased standard deviation of ln(x - a).
std::pair<double, double> logmoments(double a, const Vec& obs) {
  double m = 0, v = 0;
  for (double x : obs) m += std::log(x - a);
  m /= static_cast<double>(obs.size());
  for (double x : obs) v += std::pow(std::log(x - a) - m, 2);
  return {m, std::sqrt(v / static_cast<double>(obs.size()))};
}

// Where the fits succeed the score of an independently written log-likelihood
// vanishes and no nearby parameters do better. For ln3 mu and sigma belong to
// the bound of the pass before the last Newton step on a: the score in a
// vanishes on the profile likelihood at the returned a, and mu and sigma are
// those of the returned a to within that step (below 1e-6 |a|).
TEST(NormalFits, MlFitsMaximizeTheLikelihoodOfRealRecords) {
  const FirstStageOnly first;  // the Newton iteration alone
  int checked = 0;
  const std::vector<const char*> files{"uk_tweed.dat", "us_mi_southeast.dat", "canada_atlantic.dat", "uk_thames.dat"};
  forEachStation(files, [&](const StationTable& t, const Moments&, int i) {
    const Vec obs = t.record(i);
    const double n = static_cast<double>(obs.size());
    const double xmin = *std::min_element(obs.begin(), obs.end());
    Recorder out;
    const Vec p2 = ln2fitl({}, {}, obs, 0, out).para;
    const MlFit r3 = ln3fitl({}, {}, obs, 0, out);
    ASSERT_EQ(r3.para.size(), 3u);
    EXPECT_EQ(r3.stp, Matrix::Zero(1, 1));
    struct Fit {
      Vec p;      // a, mu, sigma
      Vec scale;  // of each parameter
      bool free;  // a is estimated
    };
    std::vector<Fit> fits{{{0, p2[1], p2[2]}, {0, p2[2], p2[2]}, false}};
    if (allfinite(r3.para)) {
      const Vec& p = r3.para;
      const double a = p[0], h = 1e-5 * (xmin - a);
      auto profile = [&](double b) {
        const auto [m, s] = logmoments(b, obs);
        return ln3loglik(b, m, s, obs);
      };
      EXPECT_NEAR((profile(a + h) - profile(a - h)) / (2 * h) * (xmin - a), 0, 1e-6 * n);
      double step = 0;  // bound on the shift of mu and sigma by the last step
      for (double x : obs) step += 1e-6 * std::abs(a) / (x - a) / n;
      const auto [m, s] = logmoments(a, obs);
      EXPECT_NEAR(p[1], m, 1.01 * step + 1e-12);
      EXPECT_NEAR(p[2], s, 1.01 * step + 1e-12);
      fits.push_back({p, {xmin - a, p[2], p[2]}, true});
      ++checked;
    }
    for (const Fit& fit : fits) {
      auto L = [&](const Vec& q) { return ln3loglik(q[0], q[1], q[2], obs); };
      const double L0 = L(fit.p);
      ASSERT_TRUE(std::isfinite(L0));
      if (!fit.free) {
        for (int j = 1; j < 3; ++j) {
          const double h = 1e-5 * fit.scale[j];
          Vec up = fit.p, dn = fit.p;
          up[j] += h;
          dn[j] -= h;
          EXPECT_NEAR((L(up) - L(dn)) / (2 * h) * fit.scale[j], 0, 1e-6 * n) << j;
        }
      }
      for (int da = fit.free ? -1 : 0; da <= (fit.free ? 1 : 0); ++da)
        for (int dm = -1; dm <= 1; ++dm)
          for (int ds = -1; ds <= 1; ++ds) {
            const Vec q{fit.p[0] + 1e-3 * da * fit.scale[0], fit.p[1] + 1e-3 * dm * fit.scale[1],
                        fit.p[2] + 1e-3 * ds * fit.scale[2]};
            EXPECT_LE(L(q), L0 + 1e-9) << da << dm << ds;
          }
    }
  });
  EXPECT_GT(checked, 80);
}

// Real records whose lower-bound iteration does not find a maximum: a runs
// off to minus infinity (the normal limit) and ends on rounding with a tiny
// sigma (32830000) or a zero one (39134), or passes the smallest flow and
// settles on a complex point (54057).
TEST(NormalFits, Ln3MlFailuresOnRealRecords) {
  const FirstStageOnly first;  // the Newton iteration alone
  for (KnownStation c : {KnownStation{"brazil_atl_ne_ocidental_qx1d.dat", 7, 32830000},
                         KnownStation{"uk_thames.dat", 42, 39134}, KnownStation{"uk_severn.dat", 30, 54057}}) {
    SCOPED_TRACE(c.file);
    StationInputs s;
    ASSERT_NO_FATAL_FAILURE(loadKnown(c, s));
    Recorder out;
    const MlFit r = ln3fitl({}, {}, s.obs, 2, out);
    EXPECT_TRUE(allnan(r.para));
    EXPECT_EQ(out.calls, std::vector<std::vector<std::string>>{
                             {" Regional            NaN             NaN             NaN "}});
  }
}

// ---------------------------------------------------------------- non-real places

TEST(NormalFits, EstimatorsThatLeaveTheRealLine) {
  Recorder out;
  // ln3 PWM: t3 > 0 a proper fit (hand value); t3 < 0 a negative sigma, mu
  // NaN and a = l1 - l2/erf(sigma/2); t3 = 0 sigma 0, mu +Inf, a -Inf.
  const Vec pos = ln3fit({100, 20, 0, 0}, {0.2, 0.2, 0}, {}, 0, out);
  EXPECT_NEAR(pos[0], 12.942064616, 1e-8);
  EXPECT_NEAR(pos[1], 4.381295539, 1e-9);
  EXPECT_NEAR(pos[2], 0.412984944, 1e-9);
  const Vec neg = ln3fit({100, 20, 0, 0}, {0.2, -0.2, 0}, {}, 0, out);
  EXPECT_NEAR(neg[2], -pos[2], 1e-15);
  EXPECT_TRUE(std::isnan(neg[1]));
  EXPECT_NEAR(neg[0], 100 - 20 / std::erf(neg[2] / 2), 1e-9);
  const Vec flat = ln3fit({100, 20, 0, 0}, {0.2, 0, 0}, {}, 0, out);
  EXPECT_EQ(flat, (Vec{-Inf, Inf, 0}));

  // ln3 moments: Cs < 0 gives mu NaN with a and sigma real, a above the mean;
  // Cs = 0 gives a = -Inf.
  const Vec mneg = ln3fitm({100, 400, 0, 0}, {0.2, -0.5, 3}, 0, out);
  const Vec mpos = ln3fitm({100, 400, 0, 0}, {0.2, 0.5, 3}, 0, out);
  EXPECT_TRUE(std::isnan(mneg[1]));
  EXPECT_NEAR(mneg[0], 200 - mpos[0], 1e-9);  // z2 changes sign with Cs
  EXPECT_NEAR(mneg[2], mpos[2], 1e-15);
  EXPECT_EQ(ln3fitm({100, 400, 0, 0}, {0.2, 0, 3}, 0, out)[0], -Inf);

  // ln2: a negative mean or L-moment mean makes mu NaN, sigma stays.
  const Vec m2 = ln2fitm({-100, 900, 0, 0}, {-0.3, 0, 0}, 0, out);
  EXPECT_TRUE(std::isnan(m2[1]));
  EXPECT_NEAR(m2[2], 0.293560, 5e-7);
  const Vec l2 = ln2fit({-100, 20, 0, 0}, {0.2, 0, 0}, {}, 0, out);
  EXPECT_TRUE(std::isnan(l2[1]));
  EXPECT_NEAR(l2[2], 2 * boost::math::erf_inv(0.2), 1e-12);

  // ln2 ML: a zero flow makes mu -Inf; a negative one makes it NaN.
  EXPECT_EQ(ln2fitl({}, {}, {0, 5, 10}, 0, out).para[1], -Inf);
  EXPECT_TRUE(std::isnan(ln2fitl({}, {}, {-1, 5, 10}, 0, out).para[1]));

  // Normal moments: a negative variance gives an imaginary sigma, 0 when tiny.
  EXPECT_EQ(nrmfitm({100, -1e-12, 0, 0}, {}, 0, out), (Vec{100, 0}));
  EXPECT_TRUE(std::isnan(nrmfitm({100, -1, 0, 0}, {}, 0, out)[1]));
  EXPECT_TRUE(out.calls.empty());
}

// Short argument lists, empty, constant or non-finite records: NaN
// parameters of the fixed lengths, no throw, no hang.
TEST(NormalFits, DegenerateInputs) {
  Recorder out;
  EXPECT_EQ(nrmfit({}, {}, {}, 0, out).size(), 2u);
  EXPECT_TRUE(allnan(nrmfit({}, {}, {}, 0, out)));
  EXPECT_TRUE(allnan(nrmfitm({}, {}, 0, out)));
  EXPECT_TRUE(allnan(nrmfitl({}, {}, {}, 0, out).para));
  for (const Vec& p : {ln2fit({}, {}, {}, 0, out), ln2fitm({}, {}, 0, out), ln2fitl({}, {}, {}, 0, out).para}) {
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], 0);
    EXPECT_TRUE(std::isnan(p[1]) && std::isnan(p[2]));
  }
  EXPECT_TRUE(allnan(ln3fit({}, {}, {}, 0, out)));
  EXPECT_TRUE(allnan(ln3fitm({}, {}, 0, out)));
  for (const Vec& obs : {Vec{}, Vec{7}, Vec{5, 5, 5, 5}, Vec{90, NaN, 120}, Vec{90, Inf, 120}, Vec{-3, -2, 8}}) {
    const Vec p = ln3fitl({}, {}, obs, 0, out).para;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(allnan(p)) << obs.size();
  }
  EXPECT_TRUE(out.calls.empty());
}

// ---------------------------------------------------------------- quantiles and distribution functions

TEST(NormalQuantiles, QuantileAndDistributionFunctionInvertEachOther) {
  const Vec f{1e-4, 0.01, 0.2, 0.5, 0.8, 0.99, 0.9999};
  struct Case {
    const char* code;
    QFn q;
    PpFn pp;
    Vec rpara, spara;
    Dist r, s;
  };
  const Case cases[] = {
      {"nrm", nrmq, nrmpp, {50, 5}, {800, 250}, {false, 0, 50, 5}, {false, 0, 800, 250}},
      {"ln2", ln2q, ln2pp, {0, 3, 0.4}, {0, 6.5, 1.2}, {true, 0, 3, 0.4}, {true, 0, 6.5, 1.2}},
      {"ln3", ln3q, ln3pp, {-40, 4, 0.2}, {12, 5, 0.9}, {true, -40, 4, 0.2}, {true, 12, 5, 0.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Quantiles q = c.q(f, c.rpara, c.spara);
    ASSERT_EQ(q.qrs.size(), f.size());
    ASSERT_EQ(q.qs.size(), f.size());
    const Vec pr = c.pp(c.rpara, q.qrs), ps = c.pp(c.spara, q.qs);
    ASSERT_EQ(pr.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(q.qrs[i], c.r.x(f[i]), 1e-12 * std::abs(c.r.x(f[i]))) << f[i];
      EXPECT_NEAR(q.qs[i], c.s.x(f[i]), 1e-12 * std::abs(c.s.x(f[i]))) << f[i];
      EXPECT_NEAR(pr[i], f[i], 1e-12) << f[i];
      EXPECT_NEAR(ps[i], f[i], 1e-12) << f[i];
    }
  }
  // ln2 is ln3 with a = 0.
  EXPECT_EQ(ln2q(f, {0, 3, 0.4}, {0, 6.5, 1.2}).qs, ln3q(f, {0, 3, 0.4}, {0, 6.5, 1.2}).qs);
}

TEST(NormalQuantiles, LognormalDistributionFunctionsAtAndBelowTheBound) {
  EXPECT_EQ(ln3pp({10, 2, 0.5}, {10, 9.5, -1e6}), (Vec{0, 0, 0}));
  EXPECT_EQ(ln2pp({0, 2, 0.5}, {0, -0.5}), (Vec{0, 0}));
  EXPECT_TRUE(std::isnan(ln3pp({10, 2, 0.5}, {NaN})[0]));
}

// ---------------------------------------------------------------- standard errors

TEST(NormalStandardErrors, WorkedValues) {
  const Vec spara{100, 15}, mom{100, 225, 0, 0}, mratio{0.15, 0, 3};
  const Matrix stp = Matrix::Zero(1, 1);
  // At the median both normal variances are sigma^2/n.
  for (const CVec& st : {nrmstd({0.5}, spara, 25), nrmstdm({0.5}, spara, mom, mratio, 25), nrmstdl({0.5}, spara, 25, stp)})
    EXPECT_NEAR(st.at(0).real(), 3, 1e-12);
  EXPECT_NEAR(nrmstd({0.975}, spara, 25)[0].real(), 5.165001554229016, 1e-9);
  EXPECT_NEAR(nrmstdm({0.975}, spara, mom, mratio, 25)[0].real(), 5.127042489888645, 1e-9);
  // No PWM standard error for the lognormals: zeros of the shape of f.
  const Vec f{0.5, 0.9, 0.99};
  EXPECT_EQ(ln2std(f, {0, 4, 0.3}, 30), CVec(3, 0.0));
  EXPECT_EQ(ln3std(f, {10, 4, 0.3}, 30), CVec(3, 0.0));
  EXPECT_TRUE(ln3std({}, {10, 4, 0.3}, 30).empty());
}

// The ML standard errors are the delta method on the inverse of n times the
// expected information, computed here by quadrature of the outer product of
// the score in (location, mu, sigma).
TEST(NormalStandardErrors, MlIsTheDeltaMethodOnTheInverseInformation) {
  const double n = 40;
  const Vec f{0.05, 0.5, 0.9, 0.99};
  const Matrix stp = Matrix::Zero(1, 1);
  struct Case {
    const char* code;
    Dist d;
    CVec st;
  };
  const Case cases[] = {
      {"nrm", {false, 0, 300, 80}, nrmstdl(f, {300, 80}, n, stp)},
      {"ln2", {true, 0, 5, 0.6}, ln2stdl(f, {0, 5, 0.6}, n, stp)},
      {"ln3", {true, 40, 4, 0.5}, ln3stdl(f, {40, 4, 0.5}, n, stp)},
      {"ln3", {true, -200, 6, 0.15}, ln3stdl(f, {-200, 6, 0.15}, n, stp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " sigma " << c.d.sigma);
    const int k = c.d.log && c.d.a != 0 ? 3 : 2;  // parameters (a,) mu, sigma
    const double s = c.d.sigma;
    auto score = [&](double z) {
      Eigen::Vector3d sc(0, z / s, -1 / s + z * z / s);  // d/da, d/dmu, d/dsigma of log f
      if (k == 3) sc(0) = (1 + z / s) / std::exp(c.d.mu + s * z);
      return sc;
    };
    Eigen::MatrixXd info(k, k);
    for (int j = 0; j < k; ++j)
      for (int l = j; l < k; ++l)
        info(j, l) = info(l, j) = n * expect([&](double z, double) {
                       const Eigen::Vector3d sc = score(z);
                       return sc(3 - k + j) * sc(3 - k + l);
                     });
    const Eigen::MatrixXd cov = info.inverse();
    ASSERT_EQ(c.st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      Eigen::VectorXd grad(k);
      for (int j = 0; j < k; ++j) {
        double p[3] = {c.d.a, c.d.mu, c.d.sigma}, q[3] = {c.d.a, c.d.mu, c.d.sigma};
        const double h = 1e-6 * (j + 3 - k == 0 ? 1 : std::abs(p[j + 3 - k]) + 1);
        p[j + 3 - k] += h;
        q[j + 3 - k] -= h;
        grad(j) = (Dist{c.d.log, p[0], p[1], p[2]}.x(f[i]) - Dist{c.d.log, q[0], q[1], q[2]}.x(f[i])) / (2 * h);
      }
      EXPECT_NEAR(c.st[i].real(), std::sqrt(grad.dot(cov * grad)), 1e-6 * c.st[i].real()) << f[i];
      EXPECT_EQ(c.st[i].imag(), 0);
    }
  }
}

// ln2 moment method: the moment-method variance of x = mean + K sd with K
// held fixed, (m2/n)(1 + K γ1 + K^2 (γ2 - 1)/4), with the fitted
// distribution's variance, skewness and kurtosis by quadrature.
TEST(NormalStandardErrors, Ln2MomentMethodUsesTheFittedSkewnessAndKurtosis) {
  const double n = 30;
  const Vec f{0.01, 0.5, 0.9, 0.99};
  for (const Dist d : {Dist{true, 0, 4, 0.3}, Dist{true, 0, 7, 0.8}}) {
    SCOPED_TRACE(d.sigma);
    const Central c = central(d);
    const double sd = std::sqrt(c.m[2]);
    Vec K;
    for (double fi : f) K.push_back((d.x(fi) - c.mean) / sd);
    const CVec want = momentse(K, Vec(f.size(), 0.0), c.m[3] / std::pow(sd, 3), c.m[4] / std::pow(sd, 4), 0, 0,
                               c.m[2], n);
    const CVec st = ln2stdm(f, {0, d.mu, d.sigma}, {}, {}, n);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(st[i].real(), want[i].real(), 1e-7 * std::abs(want[i])) << f[i];
      EXPECT_NEAR(st[i].imag(), want[i].imag(), 1e-7 * std::abs(want[i])) << f[i];
    }
  }
}

// ln3 moment method: the delta method on (mean, m2, m3), with the gradient of
// the quantile of the moment fit by finite differences and the sampling
// covariances of the sample moments from the fitted distribution's central
// moments by quadrature.
TEST(NormalStandardErrors, Ln3MomentMethodIsTheDeltaMethodOnTheSampleMoments) {
  const double n = 50;
  const Vec f{0.05, 0.5, 0.9, 0.99};
  for (const Dist d : {Dist{true, 30, 4, 0.3}, Dist{true, -100, 6, 0.1}, Dist{true, 5, 2, 0.7}}) {
    SCOPED_TRACE(d.sigma);
    const Central c = central(d);
    const double m1 = c.mean, m2 = c.m[2], m3 = c.m[3];
    auto quantile = [&](double a1, double a2, double a3) {
      Recorder out;
      const Vec p = ln3fitm({a1, a2, a3, 0}, {std::sqrt(a2) / a1, a3 / std::pow(a2, 1.5), 0}, 0, out);
      return ln3q(f, p, p).qs;
    };
    const double h[3] = {1e-5 * std::sqrt(m2), 1e-5 * m2, 1e-5 * std::abs(m3)};
    std::vector<Eigen::Vector3d> grad(f.size());
    for (int j = 0; j < 3; ++j) {
      double up[3] = {m1, m2, m3}, dn[3] = {m1, m2, m3};
      up[j] += h[j];
      dn[j] -= h[j];
      const Vec qu = quantile(up[0], up[1], up[2]), qd = quantile(dn[0], dn[1], dn[2]);
      for (size_t i = 0; i < f.size(); ++i) grad[i](j) = (qu[i] - qd[i]) / (2 * h[j]);
    }
    const Vec& m = c.m;
    Eigen::Matrix3d V;
    V << m[2], m[3], m[4] - 3 * m[2] * m[2],  //
        m[3], m[4] - m[2] * m[2], m[5] - 4 * m[3] * m[2],  //
        m[4] - 3 * m[2] * m[2], m[5] - 4 * m[3] * m[2], m[6] - m[3] * m[3] - 6 * m[4] * m[2] + 9 * std::pow(m[2], 3);
    V /= n;
    const Vec mom{m1, m2, m3, m[4]}, mratio{std::sqrt(m2) / m1, m3 / std::pow(m2, 1.5), m[4] / (m2 * m2)};
    Recorder out;
    const Vec p = ln3fitm(mom, mratio, 0, out);
    EXPECT_NEAR(p[0], d.a, 1e-6 * std::sqrt(m2));
    const CVec st = ln3stdm(f, p, mom, mratio, n);
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i) {
      const double want2 = grad[i].dot(V * grad[i]);
      ASSERT_GT(want2, 0);
      EXPECT_NEAR(st[i].real(), std::sqrt(want2), 1e-5 * std::sqrt(want2)) << f[i];
    }
  }
}

// Near the normal limit the ln3 moment variance tends to that of a normal
// three-moment fit, (m2/n)(1 + z^2/2 + (z^2 - 1)^2/6) (K = z, dK/dγ1 =
// (z^2 - 1)/6), within O(sigma); the double evaluation had lost every digit
// below sigma ~ 1e-3 (an SE of 181,612 for 104.6 on the record below, and a
// negative variance under the biased estimator).
TEST(NormalStandardErrors, Ln3MomentMethodNearTheNormalLimit) {
  const double n = 40, m1 = 1338, sd = 456;
  const Vec f{0.1, 0.5, 0.9, 0.99};
  for (double sigma : {1e-2, 1e-3, 1.2e-4, 2e-5}) {
    SCOPED_TRACE(sigma);
    const double w = std::exp(sigma * sigma), g1 = (w + 2) * std::sqrt(std::expm1(sigma * sigma));
    const Vec mom{m1, sd * sd, g1 * std::pow(sd, 3), 0}, mratio{sd / m1, g1, 3};
    Recorder out;
    const Vec p = ln3fitm(mom, mratio, 0, out);
    EXPECT_NEAR(p[2], sigma, 1e-9 * sigma);
    const CVec st = ln3stdm(f, p, mom, mratio, n);
    for (size_t i = 0; i < f.size(); ++i) {
      const double z = zq(f[i]);
      const double want = sd * std::sqrt((1 + z * z / 2 + std::pow(z * z - 1, 2) / 6) / n);
      EXPECT_EQ(st[i].imag(), 0);
      EXPECT_NEAR(st[i].real(), want, 10 * sigma * want) << f[i];
    }
  }
  const StationTable t = region("brazil_parnaiba_qx1d.dat");
  for (const auto& [mtype, se10] : {std::pair{"ub", 104.57}, std::pair{"bb", 103.15}}) {
    const Moments m = cmom(t.nobs, t.obs, mtype);
    const Vec mom = row(m.mom, 10), mratio = row(m.mratio, 10);
    Recorder out;
    const CVec st = ln3stdm({0.9}, ln3fitm(mom, mratio, 0, out), mom, mratio, t.nobs[10]);
    EXPECT_NEAR(st[0].real(), se10, 0.01) << mtype;
  }
}

// The saddle test judges a polished point: on these nearly flat ridges (the
// smallest unit-free curvature about -4e-10) the Newton point accepted at a
// score of 1e-4 had a Hessian whose sign flipped with the unit of flow. Now
// the fit is the same maximum in every unit, its unit-free score (analytic,
// in long double) far below the Newton tolerance.
TEST(NormalFits, Ln3MlOnANearlyFlatRidgeIsJudgedPolished) {
  for (const auto& [file, sn] : {std::pair{"uk_south_wales.dat", 18}, std::pair{"brazil_upper_uruguai_qx1d.dat", 29}}) {
    SCOPED_TRACE(file);
    const StationTable t = region(file);
    Vec first;
    for (double c : {1.0, 1000.0, 0.0283168}) {
      Vec x = t.record(sn - 1);
      for (double& v : x) v *= c;
      Recorder out;
      const MlFit r = ln3fitl({}, {}, x, 0, out);
      ASSERT_TRUE(allfinite(r.para)) << c << " " << r.why;
      EXPECT_EQ(r.stage, 1) << c;
      const long double a = r.para[0], mu = r.para[1], s = r.para[2], n = static_cast<long double>(x.size());
      long double ga = 0, gm = 0, gs = 0, m = 0, sd = 0;
      for (double v : x) m += v / n;
      for (double v : x) sd += (v - m) * (v - m) / (n - 1);
      for (double v : x) {
        const long double d = v - a, z = (std::log(d) - mu) / s;
        ga += 1 / d + z / (s * d), gm += z / s, gs += -1 / s + z * z / s;
      }
      const long double score = std::max({std::abs(ga) * std::sqrt(sd), std::abs(gm), std::abs(gs) * s}) / n;
      EXPECT_LT(static_cast<double>(score), 1e-8) << c;
      if (first.empty()) first = {r.para[0] / c, r.para[2]};
      EXPECT_NEAR(r.para[0] / c, first[0], 1e-6 * std::abs(first[0])) << c;
      EXPECT_NEAR(r.para[2], first[1], 1e-6 * first[1]) << c;
    }
  }
}

}  // namespace
}  // namespace zorv

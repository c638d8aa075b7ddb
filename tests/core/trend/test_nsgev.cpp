// The non-stationary GEV against the published fits of Coles' data and of
// the Port Jervis temperatures (the peers report xi = -k).
#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <filesystem>

#include "distributions/profile.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"
#include "trend/nsgev.hpp"

namespace zorv::trend {
namespace {

NsData data(const std::string& file, const std::string& covariate = "year") {
  return nsdata(records::read_records(std::string(ZORV_TEST_DATA) + "/records/" + file).stations.at(0), covariate);
}

void near(double got, double want, double halfunit) { EXPECT_NEAR(got, want, halfunit) << want; }

// -l written out from its formula, in long double, t = cov - origin.
long double nllhformula(const NsData& d, double origin, const P5& p) {
  long double s = 0;
  for (size_t i = 0; i < d.x.size(); ++i) {
    const long double t = d.cov[i] - origin;
    const long double u = p(0) + p(1) * t, a = std::exp(static_cast<long double>(p(2)) + p(3) * t), k = p(4);
    const long double w = 1 - k * (d.x[i] - u) / a;
    if (!(w > 0)) return INFINITY;
    const long double y = -std::log(w) / k;
    s += std::log(a) + (1 - k) * y + std::exp(-y);
  }
  return s;
}

// The peers' optimisers stop short of the maximum: their estimates agree with
// ours to a small part of a standard error, and their -l at their own
// estimates (the formula above) is never below ours.
void estimate(double got, double peer, double se) { EXPECT_NEAR(got, peer, 0.005 * se) << peer; }
void notbetter(const NsData& d, double origin, const P5& peer, double nllh) {
  EXPECT_GE(static_cast<double>(nllhformula(d, origin, peer)), nllh - 1e-9);
}

// Standard errors from central differences of the formula over the free
// parameters (an independent observed information).
Eigen::VectorXd numericse(const NsData& d, double origin, const P5& p, const std::vector<int>& idx) {
  const auto m = static_cast<Eigen::Index>(idx.size());
  Eigen::MatrixXd H(m, m);
  for (Eigen::Index a = 0; a < m; ++a)
    for (Eigen::Index b = 0; b < m; ++b) {
      const double ha = 1e-4 * std::max(0.01, std::abs(p(idx[a]))), hb = 1e-4 * std::max(0.01, std::abs(p(idx[b])));
      auto F = [&](double da, double db) {
        P5 q = p;
        q(idx[a]) += da;
        q(idx[b]) += db;
        return nllhformula(d, origin, q);
      };
      H(a, b) = static_cast<double>((F(ha, hb) - F(ha, -hb) - F(-ha, hb) + F(-ha, -hb)) / (4.0L * ha * hb));
    }
  return H.inverse().diagonal().cwiseSqrt();
}

P5 peer(double mu0, double mu1, double sigma, double phi1, double xi) {
  P5 p;
  p << mu0, mu1, std::log(sigma), phi1, -xi;  // k = -xi
  return p;
}

TEST(NsGev, PortPirieStationaryAndReturnLevel) {
  const NsData d = data("portpirie.csv");
  const NsFit f = nsfit(d, {});
  ASSERT_TRUE(f.ok()) << f.why;
  const double sigma = std::exp(f.para(2));
  estimate(f.para(0), 3.874747, 0.027932);
  estimate(sigma, 0.1980412, 0.020246);
  estimate(f.para(4), 0.05008773, 0.098256);  // k = -xi: the sign flipped
  near(f.se(0), 0.027932, 5e-5);
  near(sigma * f.se(2), 0.020246, 5e-5);
  near(f.se(4), 0.098256, 5e-5);
  EXPECT_NEAR(f.cov(0, 4) / (f.se(0) * f.se(4)), 1.074124e-3 / (0.027932 * 0.098256), 1e-3);  // corr(mu, k) = -corr(mu, xi)
  near(f.nllh, -4.339058, 5e-7);
  notbetter(d, 0, peer(3.874747, 0, 0.1980412, 0, -0.05008773), f.nllh);
  EXPECT_NEAR(static_cast<double>(nllhformula(d, 0, f.para)), f.nllh, 1e-10);
  const Level z = effectivelevel(d, f, 1950, 100);
  EXPECT_NEAR(z.q, 4.688429, 0.005 * 0.158834);
  near(z.se, 0.158834, 5e-5);
  EXPECT_NEAR(z.upper - z.lower, 4.999744 - 4.377113, 2e-4);
  // The profile interval by exact optimisation at each level.
  near(z.plower, 4.490437, 1e-4);
  near(z.pupper, 5.260705, 1e-4);
}

TEST(NsGev, FremantleLocationAndScaleTrends) {
  const NsData d = data("fremantle.csv");
  ASSERT_EQ(d.x.size(), 86u);
  const NsComparison c = nscompare(d, {true, false, "year", 1896});
  ASSERT_TRUE(c.fit.ok()) << c.fit.why;
  estimate(c.stationary.para(0), 1.482341, 0.016725);
  estimate(std::exp(c.stationary.para(2)), 0.1412671, 0.011495);
  estimate(c.stationary.para(4), 0.217432, 0.063774);
  near(c.stationary.nllh, -43.56663, 5e-6);
  near(c.stationary_aic, -81.1333, 5e-5);
  near(c.stationary.se(0), 0.016725, 5e-5);

  estimate(c.fit.para(0), 1.380195, 0.028423);
  estimate(c.fit.para(1), 0.00203198, 0.00048707);
  estimate(std::exp(c.fit.para(2)), 0.1243316, 0.010401);
  estimate(c.fit.para(4), 0.1253046, 0.067704);
  near(c.fit.nllh, -49.91281, 5e-6);
  notbetter(d, 1896, peer(1.380195, 0.00203198, 0.1243316, 0, -0.1253046), c.fit.nllh);
  near(c.aic, -91.8256, 5e-5);
  near(c.lr, 12.69237, 5e-5);
  near(c.lr_p, 3.67e-4, 5e-6);
  EXPECT_EQ(c.df, 1);
  // This peer differences its Hessian with steps of 1e-3 in every parameter,
  // which is coarse for a slope per year: its SEs are up to 8% off. Ours are
  // the exact observed information, checked by finer differences.
  const Eigen::VectorXd se = numericse(d, 1896, c.fit.para, {0, 1, 2, 4});
  for (int i : {0, 1, 2, 4}) EXPECT_NEAR(c.fit.se(i), se(i == 4 ? 3 : i), 1e-5 * se(i == 4 ? 3 : i));
  EXPECT_NEAR(c.fit.se(1), 0.00048707, 0.08 * 0.00048707);

  const NsFit both = nsfit(d, {true, true, "year", 1896});
  ASSERT_TRUE(both.ok()) << both.why;
  estimate(both.para(0), 1.38997, 0.032624);
  estimate(both.para(1), 0.001856234, 0.00056409);
  estimate(both.para(2), -1.916732, 0.15792);
  estimate(both.para(3), -0.003554824, 0.0028886);
  estimate(both.para(4), 0.1361092, 0.080000);
  near(both.nllh, -50.75242, 5e-6);
  P5 pb;
  pb << 1.38997, 0.001856234, -1.916732, -0.003554824, 0.1361092;
  notbetter(d, 1896, pb, both.nllh);
  const Eigen::VectorXd se5 = numericse(d, 1896, both.para, {0, 1, 2, 3, 4});
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(both.se(i), se5(i), 1e-5 * se5(i));
  const double lr = 2 * (c.fit.nllh - both.nllh);
  near(lr, 1.679204, 1e-5);  // both -l a little lower than the peer's
  near(boost::math::cdf(boost::math::complement(boost::math::chi_squared(1), lr)), 0.195, 5e-4);
  EXPECT_NEAR(static_cast<double>(nllhformula(d, 1896, both.para)), both.nllh, 1e-10);
}

TEST(NsGev, PortJervisCovariateAndYear) {
  const NsData ao = data("portw_tmx1.csv", "AOindex");
  const NsComparison c = nscompare(ao, {true, false, "AOindex"});
  ASSERT_TRUE(c.fit.ok()) << c.fit.why;
  estimate(c.stationary.para(0), 15.14061, 0.397451);
  estimate(std::exp(c.stationary.para(2)), 2.972495, 0.275217);
  estimate(c.stationary.para(4), 0.217149, 0.074383);
  near(c.stationary.nllh, 172.7426, 5e-5);
  near(c.stationary_aic, 351.4853, 5e-5);
  estimate(c.fit.para(0), 15.25384, 0.355927);
  estimate(c.fit.para(1), 1.151878, 0.318009);
  estimate(std::exp(c.fit.para(2)), 2.680961, 0.241869);
  estimate(c.fit.para(4), 0.181282, 0.067259);
  notbetter(ao, 0, peer(15.25384, 1.151878, 2.680961, 0, -0.181282), c.fit.nllh);
  // This peer's Hessian is finer: its SEs agree to 1e-4.
  struct Se {
    double got, want;
  };
  for (const Se& s : {Se{c.fit.se(0), 0.355927}, Se{c.fit.se(1), 0.318009},
                      Se{std::exp(c.fit.para(2)) * c.fit.se(2), 0.241869}, Se{c.fit.se(4), 0.067259}})
    EXPECT_NEAR(s.got, s.want, 1e-4 * s.want);
  near(c.fit.nllh, 166.7992, 5e-5);
  near(c.aic, 341.5984, 5e-5);
  near(c.lr, 11.887, 5e-4);
  near(c.lr_p, 0.000565, 5e-7);
  struct Row {
    double at, q, se;
  };
  for (const Row& r : {Row{-1, 22.46742, 1.026466}, Row{0, 23.61930, 1.004996}, Row{1, 24.77118, 1.081046}}) {
    const Level z = effectivelevel(ao, c.fit, r.at, 100, false);
    EXPECT_NEAR(z.q, r.q, 1e-5 * r.q);
    EXPECT_NEAR(z.se, r.se, 2e-4 * r.se);
    EXPECT_NEAR(z.upper - z.q, 1.959964 * z.se, 1e-6);
  }

  const NsData yr = data("portw_tmx1.csv");
  const NsComparison y = nscompare(yr, {true, false, "year"});  // t = year - 1927, the first year
  ASSERT_TRUE(y.fit.ok()) << y.fit.why;
  EXPECT_EQ(y.fit.origin, 1927);
  estimate(y.fit.para(0), 15.4701, 0.742326);
  estimate(y.fit.para(1), -0.009573, 0.018349);
  EXPECT_NEAR(y.fit.se(0), 0.742326, 1e-4 * 0.742326);
  EXPECT_NEAR(y.fit.se(1), 0.018349, 1e-4 * 0.018349);
  near(y.fit.nllh, 172.6070, 5e-5);
  near(y.lr, 0.27128, 5e-5);
  near(y.lr_p, 0.6025, 5e-5);
  for (const Row& r : {Row{1927, 24.07464, 1.173395}, Row{1995, 23.42364, 1.219586}}) {
    const Level z = effectivelevel(yr, y.fit, r.at, 100, false);
    EXPECT_NEAR(z.q, r.q, 1e-5 * r.q);
    EXPECT_NEAR(z.se, r.se, 2e-4 * r.se);
  }
  const NsComparison ys = nscompare(yr, {true, true, "year"});
  ASSERT_TRUE(ys.fit.ok()) << ys.fit.why;
  estimate(ys.fit.para(2), 1.098556, 0.168372);
  estimate(ys.fit.para(3), -0.000301, 0.003909);
  near(ys.fit.nllh, 172.6041, 5e-5);
  near(2 * (y.fit.nllh - ys.fit.nllh), 0.0058754, 5e-6);
}

// A record symmetric in time has no trend: the likelihood is even in mu1, so
// the fit is the stationary one with mu1 = 0 and the same -l, as is the fit
// with mu1 held at 0.
TEST(NsGev, RecordWithoutTrendNestsTheStationaryFit) {
  NsData d;
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    const int r = i < n / 2 ? i : n - 1 - i;                        // palindrome of 30 quantiles
    const double F = (2.0 * ((r * 7) % 30) + 1) / 60.0;             // spread over (0, 1)
    const double k = -0.1, u = 100, a = 30;
    d.x.push_back(u + a / k * (1 - std::pow(-std::log(F), k)));
    d.years.push_back(1950 + i);
    d.cov.push_back(1950 + i);
  }
  const NsComparison c = nscompare(d, {true, false, "year"});
  ASSERT_TRUE(c.fit.ok()) << c.fit.why;
  EXPECT_NEAR(c.fit.para(1), 0, 1e-7 * c.fit.se(1));
  EXPECT_NEAR(c.fit.nllh, c.stationary.nllh, 1e-9);
  EXPECT_NEAR(c.lr, 0, 1e-8);
  const bool held[5] = {true, false, true, false, true};
  P5 p = c.fit.para;
  p(1) = 0;
  const NsFit h = nsfitheld(d, {true, false, "year"}, p, held);
  ASSERT_TRUE(h.ok()) << h.why;
  EXPECT_EQ(h.para(1), 0);
  EXPECT_NEAR(h.nllh, c.stationary.nllh, 1e-9);
  EXPECT_TRUE(std::isnan(h.se(1)));
}

// A made-up record of 59 ordinary values and one of 1e8: the profile climbs
// start far from their maximum and some stall. Each limit of the profile
// interval is checked against an independent profile: for each k on a fine
// grid the best log-scale by golden section, then the best k.
TEST(NsGev, ProfileIntervalOfAnOutlierRecordAgainstADenseProfile) {
  const Vec x = {101.18816183198155, 114.90575939576917, 123.39599002444535, 160.92989945642637, 45.91264353724074, 140.44560464774867, 68.29661137610006, 183.81607414386542, 112.08251237223774, 112.049195385265, 87.92734566204844, 137.227510797399, 95.6657684073984, 66.41729623749544, 113.83175291960808, 157.05723273639, 110.7166712763416, 126.83515321996933, 80.67161408345626, 144.70820140279272, 81.9603914185622, 206.72452256653057, 103.15941609745879, 105.07779626209071, 121.8994968476847, 126.27911298840036, 170.38063948356117, 151.60837128544026, 83.04948652011093, 183.57656317618736, 121.75772784736884, 101.8801201601998, 146.31451244568947, 168.95489184079756, 96.93556990563316, 71.5400928023432, 141.0993198232585, 101.47653776545003, 92.35545009374763, 106.07662239064275, 105.57634524656302, 129.5767890953682, 106.76953897598749, 132.61158065994323, 121.92977861335454, 155.9901831334445, 121.98219747874523, 102.09190062510746, 113.71388642891031, 83.66813865819319, 141.3037916578142, 128.53990231133386, 120.26818834271751, 110.02643059248278, 67.61784553687752, 127.89063092676611, 121.82138081457451, 98.55065204096014, 77.07842605023629, 100000000.0};
  NsData d;
  d.x = x;
  for (size_t i = 0; i < x.size(); ++i) d.years.push_back(1900 + static_cast<int>(i)), d.cov.push_back(1900.0 + i);
  const NsFit f = nsfit(d, {});
  ASSERT_TRUE(f.ok()) << f.why;
  const Level z = effectivelevel(d, f, 0, 100);
  ASSERT_TRUE(std::isfinite(z.plower) && std::isfinite(z.pupper));
  const double Ly = std::log(-std::log1p(-0.01));
  auto profile = [&](double zv) {
    auto F = [&](double k, double lc) {
      const double a = std::exp(lc);
      P5 p;
      p << zv + a * (std::pow(std::exp(Ly), k) - 1) / k, 0, lc, 0, k;  // u from z
      return static_cast<double>(nllhformula(d, 0, p));
    };
    auto inner = [&](double k) {
      double lo = -5, hi = 20;
      for (int it = 0; it < 80; ++it) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        if (F(k, m1) < F(k, m2))
          hi = m2;
        else
          lo = m1;
      }
      return F(k, (lo + hi) / 2);
    };
    double best = INFINITY, bk = 0;
    for (double k = -1.5; k <= 0.5; k += 0.01)
      if (const double v = inner(k); v < best) best = v, bk = k;
    double lo = bk - 0.01, hi = bk + 0.01;
    for (int it = 0; it < 50; ++it) {
      const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
      if (inner(m1) < inner(m2))
        hi = m2;
      else
        lo = m1;
    }
    return std::min(best, inner((lo + hi) / 2));
  };
  for (double limit : {z.plower, z.pupper}) EXPECT_NEAR(2 * (profile(limit) - f.nllh), 3.841459, 2e-3) << limit;
}

// 35 values whose trend model runs the shape to its upper end: the second
// stage (the profile over k) says so; without it the first stage's reason.
TEST(NsGev, SecondStageGivesTheReason) {
  const Vec x = qload(std::string(ZORV_TEST_DATA) + "/uk_27001_nidd.dat").record(0);
  NsData d;
  d.x = x;
  for (size_t i = 0; i < x.size(); ++i) d.years.push_back(1950 + static_cast<int>(i)), d.cov.push_back(1950.0 + i);
  const NsComparison c = nscompare(d, {true, true, "year"});
  ASSERT_TRUE(c.stationary.ok()) << c.stationary.why;
  EXPECT_FALSE(c.fit.ok());
  EXPECT_TRUE(std::isnan(c.fit.para(0)) && std::isnan(c.lr));
  EXPECT_NE(c.fit.why.find("upper bound approaches the largest"), std::string::npos) << c.fit.why;
  ml::setrobust(false);
  const NsFit first = nsfit(d, {true, true, "year"});
  ml::setrobust(true);
  EXPECT_NE(first.why.find("Newton iteration found no maximum"), std::string::npos) << first.why;
}

TEST(NsGev, FailuresSayWhy) {
  NsData few{{1, 2, 3}, {2000, 2001, 2002}, {2000, 2001, 2002}};
  const NsFit f = nsfit(few, {true, true, "year"});
  EXPECT_FALSE(f.ok());
  EXPECT_TRUE(std::isnan(f.para(0)));
  EXPECT_FALSE(f.why.empty());
  NsData flatcov = data("portpirie.csv");
  for (double& c : flatcov.cov) c = 1;
  const NsFit g = nsfit(flatcov, {true, false, "x"});
  EXPECT_FALSE(g.ok());
  EXPECT_NE(g.why.find("does not vary"), std::string::npos) << g.why;
  EXPECT_THROW(data("portpirie.csv", "SOI"), std::invalid_argument);
  // A year outside the record still gives a level (extrapolated), never a crash.
  const NsData d = data("fremantle.csv");
  const NsFit fit = nsfit(d, {true, false, "year"});
  EXPECT_TRUE(std::isfinite(effectivelevel(d, fit, 2100, 50).q));
}

}  // namespace
}  // namespace zorv::trend

namespace zorv::trend {
namespace {

// Every station of the shared records with years: the trend fit nests the
// stationary one (never a worse likelihood), or both say why there is none.
TEST(NsGevSweep, SharedRecords) {
  const std::filesystem::path dir = std::string(ZORV_SHARED_DATA) + "/records";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir << " is not there: no sweep";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".csv" || name.find("_thresholds") != std::string::npos ||
        name == "b17c_published.csv")
      continue;
    for (const auto& st : records::read_records(e.path().string()).stations) {
      const NsData d = nsdata(st, "year");
      if (d.x.size() < 10) continue;
      const NsComparison c = nscompare(d, {true, true, "year"});
      if (!c.stationary.ok()) {
        EXPECT_FALSE(c.stationary.why.empty()) << name << " " << st.id;
        continue;
      }
      if (!c.fit.ok()) {
        EXPECT_FALSE(c.fit.why.empty()) << name << " " << st.id;
        continue;
      }
      EXPECT_LE(c.fit.nllh, c.stationary.nllh + 1e-9) << name << " " << st.id;
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isfinite(c.fit.se(i)) && c.fit.se(i) > 0) << name << " " << st.id;
    }
  }
}

}  // namespace
}  // namespace zorv::trend

// The Multiple Grubbs-Beck test: p-values against the order-statistic
// integral done here by Simpson's rule over z with Boost's noncentral t, and
// the Orestimba sweep.
#include <gtest/gtest.h>

#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>

#include "b17c/analysis.hpp"
#include "b17c/mgbt.hpp"
#include "core/b17c/fixtures.hpp"

namespace zorv::b17c {
namespace {

// p(z) from the moments of the normal truncated below at z, with Boost's
// noncentral t.
double conditional(int n, int k, double omega, double z) {
  const double m = n - k, Q = 0.5 * std::erfc(z / std::sqrt(2.0));
  const double H = std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI) / Q;
  const double E1 = H, E2 = 1 + z * H, E3 = 2 * E1 + z * z * H, E4 = 3 * E2 + z * z * z * H;
  const double mu2 = E2 - E1 * E1, mu3 = E3 - 3 * E2 * E1 + 2 * std::pow(E1, 3);
  const double mu4 = E4 - 4 * E3 * E1 + 6 * E2 * E1 * E1 - 3 * std::pow(E1, 4);
  const double varS2 = (mu4 - mu2 * mu2) / m + 2 * mu2 * mu2 / (m * (m - 1));
  const double a = mu2 * mu2 / varS2, b = varS2 / mu2;
  const double ES = std::sqrt(b) * std::exp(std::lgamma(a + 0.5) - std::lgamma(a));
  const double varS = mu2 - ES * ES, covMS = mu3 / std::sqrt(m * (m - 1)) / (2 * ES);
  const double lambda = covMS / varS, Vp = mu2 / m - covMS * covMS / varS;
  if (!(Q > 0 && varS > 0 && Vp > 0)) return 1;
  const boost::math::non_central_t_distribution<double> T(2 * a, (E1 - lambda * ES - z) / std::sqrt(Vp));
  return boost::math::cdf(boost::math::complement(T, -std::sqrt(mu2) * (omega + lambda) / std::sqrt(Vp)));
}

// p_k = int p(z) f_(k)(z) dz with f_(k) written out from lgamma and erfc,
// composite Simpson on [-10, 7] (the order statistic's mass outside is < 1e-15
// for these n).
double simpsonpvalue(int n, int k, double omega) {
  const double logc = std::lgamma(n + 1.0) - std::lgamma(k * 1.0) - std::lgamma(n - k + 1.0);
  auto f = [&](double z) {
    const double Phi = 0.5 * std::erfc(-z / std::sqrt(2.0)), Q = 0.5 * std::erfc(z / std::sqrt(2.0));
    const double logf = logc + (k - 1) * std::log(Phi) + (n - k) * std::log(Q) - 0.5 * z * z - 0.5 * std::log(2 * M_PI);
    return conditional(n, k, omega, z) * std::exp(logf);
  };
  const int m = 3000;
  const double a = -10, b = 7, h = (b - a) / m;
  double s = f(a) + f(b);
  for (int i = 1; i < m; ++i) s += (i % 2 ? 4 : 2) * f(a + i * h);
  return s * h / 3;
}

TEST(Mgbt, PValuesMatchTheIntegral) {
  // n, k, omega, the two-way reference value of the method note.
  const struct {
    int n, k;
    double omega, p;
  } cases[] = {{20, 1, -2.5, 0.2504840423}, {20, 3, -1.8, 0.4052117756}, {20, 1, -3.5, 0.0293286228},
               {20, 2, -3.0, 0.0177194471}, {82, 38, -1.847176, 0.0048691},
               // long records, first and middle ranks: no reference value; the
               // smallest of 250 has a long left tail that halving the range misses,
               // and the third of 700 is too skewed for a rule about its mode
               {150, 1, -3.0, NAN}, {100, 40, -1.5, NAN}, {60, 12, -2.2, NAN},
               {250, 1, -2.5, NAN}, {250, 5, -2.25, NAN}, {700, 3, -2.5, NAN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k);
    const double p = mgbtpvalue(c.n, c.k, c.omega);
    EXPECT_NEAR(p, simpsonpvalue(c.n, c.k, c.omega), 1e-8);
    if (!std::isnan(c.p)) {
      EXPECT_NEAR(p, c.p, c.n == 82 ? 5e-8 : 1e-9);
    }
  }
  EXPECT_TRUE(std::isnan(mgbtpvalue(5, 4, -1)));  // one value above: no sd
}

TEST(Mgbt, OrestimbaAsWrittenFinds38) {
  const auto s = test::example("b17c_ex2_orestimba");
  std::vector<double> q;
  for (const auto& o : s.obs) q.push_back(o.value);
  const MgbtResult r = mgbt(q);
  ASSERT_EQ(r.tests.size(), 41u);  // every k up to n/2 is listed
  EXPECT_EQ(r.count, 38);
  EXPECT_EQ(r.threshold, 1130);
  EXPECT_EQ(r.j1, 38);
  const MgbtTest& t38 = r.tests[37];
  EXPECT_NEAR(t38.omega, -1.847176, 1e-6);
  EXPECT_NEAR(t38.p, 0.0048691, 1e-7);
  EXPECT_NEAR(r.tests[29].p, 0.0004781, 1e-7);
  EXPECT_NEAR(r.tests[30].p, 0.03322, 1e-5);
  EXPECT_NEAR(r.tests[36].p, 0.01429, 1e-5);
  EXPECT_NEAR(r.tests[38].p, 0.01489, 1e-5);
  // p_38 lies within 5% of 0.005: said.
  bool warned = false;
  for (const auto& w : r.warnings) warned |= w.find("rank 38") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST(Mgbt, BothSweepsAndTheZeros) {
  // Santa Cruz: outward 7, inward 10 (p_11 = 0.147).
  const auto s = test::example("b17c_ex6_santa_cruz");
  std::vector<double> q;
  for (const auto& o : s.obs) q.push_back(o.value);
  const MgbtResult r = mgbt(q);
  EXPECT_EQ(r.j1, 7);
  EXPECT_EQ(r.j2, 10);
  EXPECT_EQ(r.count, 10);
  EXPECT_EQ(r.threshold, 380);
  EXPECT_NEAR(r.tests[10].p, 0.147, 5e-4);

  // Zeros are low outliers whatever the p-values say, even in a tiny record.
  const MgbtResult z = mgbt({0, 0, 120, 130, 150, 160, 170, 180, 190, 200});
  EXPECT_GE(z.count, 2);
  EXPECT_GT(z.threshold, 0);
  // Half the record low: the test is rerun over n - 5 order statistics.
  std::vector<double> half(10, 0.0);
  for (int i = 0; i < 10; ++i) half.push_back(1000 + 37 * i);
  const MgbtResult f = mgbt(half);
  EXPECT_TRUE(f.fallback);
  EXPECT_EQ(f.tests.size(), 15u);
  EXPECT_GE(f.count, 10);
  EXPECT_FALSE(f.warnings.empty());
  const MgbtResult tiny = mgbt({0, 5, 7});
  EXPECT_EQ(tiny.count, 1);
  EXPECT_EQ(tiny.threshold, 5);
}

TEST(Mgbt, UserThresholdOverridesAndZerosStayBelow) {
  const auto s = test::example("b17c_ex2_orestimba");
  Options o;
  o.lowoutlier = LowOutlier::Fixed;
  o.threshold = 782;
  const Result r = analyse(s, o);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.lowthreshold, 782);
  EXPECT_EQ(r.lowcount, 30);
  EXPECT_EQ(r.mgbt.count, 38);  // the test is still reported

  o.lowoutlier = LowOutlier::None;
  const Result none = analyse(s, o);
  ASSERT_TRUE(none.ok) << none.reason;
  EXPECT_EQ(none.lowcount, 12);  // only the zeros, censored below the smallest flow
  EXPECT_EQ(none.ne, 70);

  o.lowoutlier = LowOutlier::Auto;
  const Result a = analyse(s, o);
  EXPECT_EQ(a.lowthreshold, 1130);
  EXPECT_EQ(a.ne, 82 - 38);
}

}  // namespace
}  // namespace zorv::b17c

// Screening and goodness of fit against sources outside the code: the
// published discordancy critical values and their F-distribution formula, the
// Z values of the Cascades reference, an independent simulation of the
// regional t4 bias of the Severn region, and site L-moments of flows near the
// largest double.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/fisher_f.hpp>
#include <cmath>
#include <numbers>
#include <random>

#include "cascades.hpp"
#include "regional/lmoments.hpp"
#include "regional/region.hpp"
#include "regional/regtest.hpp"
#include "shell/station.hpp"

using namespace zorv;
using namespace zorv::regional;

namespace {

// H&W p. 47: D_crit = (N - 1) Z / (N - 4 + 3 Z), Z the upper 100 alpha/N %
// point of F(3, N - 4).
double dformula(int N, double alpha) {
  const boost::math::fisher_f_distribution<double> F(3, N - 4);
  const double Z = quantile(complement(F, alpha / N));
  return (N - 1) * Z / (N - 4 + 3 * Z);
}

}  // namespace

// The whole table, N = 1 .. 40. The first column is Hosking and Wallis
// (1997) Table 3.1 (capped at 3 from N = 15) and its formula at alpha = 10%;
// the second flag's values follow the formula at alpha = 1% (capped at 4;
// N = 5 is the largest D possible there, (N - 1)/3).
TEST(Discordancy, EveryCriticalValue) {
  const double table31[] = {1.3330, 1.6481, 1.9166, 2.1401, 2.3287, 2.4906, 2.6321, 2.7573, 2.8694, 2.9709};
  for (int N = 1; N <= 40; ++N) {
    const double d = dcrit(N), d2 = dcrit(N, true);
    if (N <= 4) {
      EXPECT_EQ(d, 3) << N;
      EXPECT_EQ(d2, 4) << N;
      continue;
    }
    const double published = N <= 14 ? table31[N - 5] : 3.0;
    EXPECT_NEAR(d, published, 5e-5) << N;
    EXPECT_NEAR(d, std::min(3.0, dformula(N, 0.10)), 5e-5) << N;
    EXPECT_NEAR(d2, N == 5 ? 4.0 / 3 : std::min(4.0, dformula(N, 0.01)), 5e-5) << N;
  }
}

// Acceptance is on |Z|: of the Cascades Z values printed by the reference
// run (3.46, -2.94, -1.51, -1.60, -14.75) only GNO and PE3 lie within 1.64.
TEST(GoodnessOfFit, AcceptanceIsOnTheAbsoluteValue) {
  const RegionalTest r = regtest(cascades::sites(), 500);
  ASSERT_TRUE(r.reason.empty()) << r.reason;
  const bool published[] = {false, false, true, true, false};  // GLO GEV GNO PE3 GPA
  for (size_t j = 0; j < 5; ++j) {
    EXPECT_EQ(r.gof[j].accepted, published[j]) << name(candidates[j]) << " Z = " << r.gof[j].Z;
    EXPECT_EQ(r.gof[j].accepted, std::abs(r.gof[j].Z) <= 1.64) << name(candidates[j]);
  }
}

// The Severn region has a regional t4 bias of about -0.008, two thirds of the
// s.d. of the simulated t4: its sign moves every Z by about 1.3. B4, sigma4
// and Z against a simulation written here: the region's average (t, t3)
// gives a generalized logistic (its t4 lies above the logistic curve, where
// no kappa fits), x(F) = xi + alpha/k (1 - ((1 - F)/F)^k), k = -t3,
// alpha = t sin(k pi)/(k pi), xi = 1 - alpha (1/k - pi/sin(k pi)); every
// site draws its record length; t4 of each record by the unbiased b_r.
TEST(GoodnessOfFit, TheBiasOfT4EntersZWithItsSign) {
  const StationTable table = qload(std::string(ZORV_TEST_DATA) + "/uk_severn.dat");
  const RegionResult sr = siteregion(table);
  const std::vector<Site>& sites = sr.sites;
  ASSERT_GT(sites.size(), 30u);
  const RegionalTest r = regtest(sites, 500);
  ASSERT_TRUE(r.reason.empty()) << r.reason;

  const RegionalAverage a = regionalaverage(sites);
  const double pi = std::numbers::pi, k = -a.t3;
  const double alpha = a.t * std::sin(k * pi) / (k * pi), xi = 1 - alpha * (1 / k - pi / std::sin(k * pi));
  // The chosen logistic reproduces the average: l1 = 1, t and t3.
  ASSERT_NEAR(xi + alpha * (1 / k - pi / std::sin(k * pi)), 1, 1e-12);

  const int M = 4000;
  std::mt19937_64 g(97531);
  std::uniform_real_distribution<double> U(0, 1);
  double wsum = 0;
  for (const Site& s : sites) wsum += s.n;
  std::vector<double> t4R(M);
  std::vector<double> x;
  for (int m = 0; m < M; ++m) {
    double sum = 0;
    for (const Site& s : sites) {
      x.resize(static_cast<size_t>(s.n));
      for (double& v : x) {
        double F = U(g);
        while (F <= 0) F = U(g);
        v = xi + alpha / k * (1 - std::pow((1 - F) / F, k));
      }
      std::sort(x.begin(), x.end());
      const double n = s.n;
      double b0 = 0, b1 = 0, b2 = 0, b3 = 0;
      for (int i = 0; i < s.n; ++i) {
        const double j = i;  // rank - 1
        b0 += x[static_cast<size_t>(i)];
        b1 += x[static_cast<size_t>(i)] * j / (n - 1);
        b2 += x[static_cast<size_t>(i)] * j * (j - 1) / ((n - 1) * (n - 2));
        b3 += x[static_cast<size_t>(i)] * j * (j - 1) * (j - 2) / ((n - 1) * (n - 2) * (n - 3));
      }
      b0 /= n, b1 /= n, b2 /= n, b3 /= n;
      const double l2 = 2 * b1 - b0, l4 = 20 * b3 - 30 * b2 + 12 * b1 - b0;
      sum += s.n * l4 / l2;
    }
    t4R[static_cast<size_t>(m)] = sum / wsum;
  }
  double B4 = 0;
  for (double v : t4R) B4 += v - a.t4;
  B4 /= M;
  double ss = 0;
  for (double v : t4R) ss += (v - a.t4) * (v - a.t4);
  const double sigma4 = std::sqrt((ss - M * B4 * B4) / (M - 1));

  // Monte Carlo: the s.e. of B4 is sigma4/sqrt(M), of both runs together
  // sigma4 sqrt(1/500 + 1/M); four of them.
  const double se = std::sqrt(1.0 / 500 + 1.0 / M);
  ASSERT_LT(B4, -0.005);  // large enough to show its sign
  EXPECT_NEAR(r.B4, B4, 4 * sigma4 * se);
  EXPECT_NEAR(r.sigma4, sigma4, 4 * sigma4 * se);
  for (const GoodnessOfFit& f : r.gof) {
    const double Z = (f.tau4 - a.t4 + B4) / sigma4;
    EXPECT_NEAR(f.Z, Z, 4 * std::sqrt(1 + Z * Z / 2) * se) << name(f.dist);
  }
}

// Six distinct flows near 1e308: their sums overflow in plain arithmetic,
// not in the site's L-moments (5, 7, ..., 15 times 1e307: mean 1e308, equal
// steps, so t = 7/30 and t3 = t4 = 0).
TEST(SiteLmoments, FlowsNearTheLargestDouble) {
  const StationTable t = qload(std::string(ZORV_TEST_DATA) + "/hostile/huge_values.dat");
  const RegionResult r = siteregion(t);
  EXPECT_TRUE(r.excluded.empty()) << (r.excluded.empty() ? "" : r.excluded[0].reason);
  ASSERT_EQ(r.sites.size(), 1u);
  EXPECT_NEAR(r.sites[0].l1 / 1e308, 1, 1e-14);
  EXPECT_NEAR(r.sites[0].t, 7.0 / 30, 1e-14);
  EXPECT_NEAR(r.sites[0].t3, 0, 1e-14);
  EXPECT_NEAR(r.sites[0].t4, 0, 1e-14);
  // A record that is all one value is still one.
  const double same[] = {1.7e308, 1.7e308, 1.7e308, 1.7e308, 1.7e308};
  const auto l = samlmu(same, 5);
  EXPECT_EQ(l[0], 1.7e308);
  EXPECT_EQ(l[1], 0);
}

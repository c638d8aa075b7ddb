// Discordancy, heterogeneity and goodness of fit of the North Cascades region
// against CASCADES.OUT, and the accuracy of its GNO growth curve against
// H&W Table 6.2 (XSIM.OUT).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "regional/accuracy.hpp"
#include "regional/regtest.hpp"
#include "cascades.hpp"

using namespace zorv::regional;

// Holds the regional statistics to printed Cascades figures, then checks properties that no
// printout covers. The sites go through discordancy, regionalaverage, vstatistics and regtest;
// computed figures must agree to about half a unit of the last printed digit, while simulated ones
// get wider Monte Carlo bands. The later tests feed simulateaccuracy a World, which describes the
// true region, and a curve fitted by pel.
TEST(Discordancy, CascadesAndItsInvariances) {
  const auto sites = cascades::sites();
  const auto D = discordancy(sites);
  ASSERT_EQ(D.size(), 19u);
  for (size_t i = 0; i < D.size(); ++i) EXPECT_NEAR(D[i], cascades::rows[i].D, 0.005) << cascades::rows[i].id;
  // D is a quadratic form in three L-moment ratios divided by 3, so its sum over the sites is the
  // number of sites; only rounding is allowed for.
  EXPECT_NEAR(std::accumulate(D.begin(), D.end(), 0.0), 19, 1e-10);
  // D does not change when t is rescaled, nor when the sites are permuted.
  auto scaled = sites;
  for (auto& s : scaled) s.t *= 10;
  const auto Ds = discordancy(scaled);
  auto perm = sites;
  std::reverse(perm.begin(), perm.end());
  const auto Dp = discordancy(perm);
  for (size_t i = 0; i < D.size(); ++i) {
    EXPECT_NEAR(Ds[i], D[i], 1e-10);
    // Reversal moves site i to place 18 - i, so the first site's D is looked for in the last slot.
    EXPECT_NEAR(Dp[18 - i], D[i], 1e-10);
    // D cannot exceed (N - 1)/3, which is 6 for 19 sites.
    EXPECT_LE(D[i], 18.0 / 3);
  }
  // Weighting the mean by record length would move D: the unweighted mean is used.
  auto lengths = sites;
  for (auto& s : lengths) s.n = 1000;
  EXPECT_NEAR(discordancy(lengths)[5], D[5], 1e-12);
  // Three sites or fewer: all 1. Collinear sites: not defined.
  EXPECT_EQ(discordancy({sites[0], sites[1], sites[2]}), std::vector<double>(3, 1.0));
  std::vector<Site> line;
  // Each site moves a fixed step of 0.01, 0.02 and 0.03 along one direction, so the 3 by 3 scatter
  // matrix has rank 1 and no inverse. Six sites keep clear of the shortcut for three or fewer.
  for (int i = 0; i < 6; ++i) line.push_back({0, 30, 1, 0.1, 0.1 + 0.01 * i, 0.1 + 0.02 * i, 0.1 + 0.03 * i, 0});
  EXPECT_TRUE(std::isnan(discordancy(line)[0]));
}

TEST(Discordancy, CriticalValues) {
  // The sizes straddle the points where the rule changes. At 5 sites the value 1.3330 lies just
  // under the largest possible D, 4/3, and from 15 sites this column stays at 3 while the other
  // still climbs to 4.
  const std::pair<int, double> ten[] = {{4, 3}, {5, 1.3330}, {14, 2.9709}, {15, 3}, {18, 3}, {19, 3}, {200, 3}};
  for (auto [n, v] : ten) EXPECT_DOUBLE_EQ(dcrit(n), v) << n;
  const std::pair<int, double> five[] = {{4, 4}, {5, 1.3333}, {14, 3.4844}, {15, 3.6246}, {18, 3.9816}, {19, 4}};
  for (auto [n, v] : five) EXPECT_DOUBLE_EQ(dcrit(n, true), v) << n;
}

TEST(Heterogeneity, ObservedStatisticsAndCandidateKurtoses) {
  const auto sites = cascades::sites();
  const RegionalAverage a = regionalaverage(sites);
  EXPECT_NEAR(a.t, 0.1103, 5e-5);
  EXPECT_NEAR(a.t3, 0.0279, 5e-5);
  EXPECT_NEAR(a.t4, 0.1366, 5e-5);
  const auto V = vstatistics(sites, a);
  EXPECT_NEAR(V[0], 0.0104, 5e-5);
  EXPECT_NEAR(V[1], 0.0339, 5e-5);
  EXPECT_NEAR(V[2], 0.0405, 5e-5);
  // tau4 at t3 = 0.0279: CASCADES.OUT to 3 dp, REGTST's polynomials to 5 dp.
  const double printed[] = {0.167, 0.111, 0.123, 0.123, 0.006};
  const double poly[] = {0.16732, 0.11076, 0.12342, 0.12263, 0.00638};
  for (size_t j = 0; j < 5; ++j) {
    EXPECT_NEAR(tau4(candidates[j], 0.0279), printed[j], 5e-4) << name(candidates[j]);
    EXPECT_NEAR(tau4poly(candidates[j], 0.0279), poly[j], 5e-6) << name(candidates[j]);
  }
  // The class limits belong to the upper class: exactly 1 is already possibly heterogeneous and
  // exactly 2 definitely so.
  EXPECT_EQ(verdict(0.62), "acceptably homogeneous");
  EXPECT_EQ(verdict(1), "possibly heterogeneous");
  EXPECT_EQ(verdict(2), "definitely heterogeneous");
}

TEST(Heterogeneity, CascadesSimulatedWithinMonteCarloError) {
  const RegionalTest r = regtest(cascades::sites(), 500);
  ASSERT_TRUE(r.reason.empty()) << r.reason;
  // The average t4 of 0.1366 lies below the logistic's 0.167 at this t3, so a kappa distribution
  // can be fitted.
  ASSERT_FALSE(r.kappa.glo);
  // sd(H) ~ sqrt(1 + H^2/2)/sqrt(M); four of them.
  auto tol = [](double x) { return 4 * std::sqrt(1 + x * x / 2) / std::sqrt(500.0); };
  // For H = 0.62 the tolerance is 4 * 1.092 / 22.36, about 0.20; for Z = -14.75 it grows to about
  // 1.87.
  const double H[] = {0.62, -1.49, -2.37};
  for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(r.het.H[j], H[j], tol(H[j])) << "H" << j + 1;
  const double Z[] = {3.46, -2.94, -1.51, -1.60, -14.75};
  for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(r.gof[j].Z, Z[j], tol(Z[j])) << name(candidates[j]);
  EXPECT_NEAR(r.sigma4, 0.00884, 0.001);
  EXPECT_FALSE(r.gof[0].accepted);
  EXPECT_TRUE(r.gof[2].accepted && r.gof[3].accepted);
  // GNO has a smaller |Z| than PE3, 1.51 against 1.60. Both share the simulated B4 and sigma4, so
  // noise does not swap their order while both stay negative.
  EXPECT_EQ(choosedist(r), Dist::gno);
}

TEST(Simulations, ReproducibleWhateverTheThreadsAndCancellable) {
  const auto sites = cascades::sites();
  const RegionalTest one = regtest(sites, 64, 7, 1), many = regtest(sites, 64, 7, 4);
  // Equality is exact, so neither the random draws nor the order of summation may depend on how
  // replicates are shared among threads.
  EXPECT_EQ(one.het.H, many.het.H);
  EXPECT_EQ(one.B4, many.B4);
  EXPECT_NE(regtest(sites, 64, 8, 2).het.H, one.het.H);  // another seed, another run

  // The empty braces are the record lengths, filled by the loop below to give one per site.
  World w{Dist::gno, 0.0279, std::vector<double>(19, 0.1103), {}, 0.5};
  std::vector<double> l1;
  for (const auto& s : sites) {
    w.n.push_back(s.n);
    l1.push_back(s.l1);
  }
  const Fitted q = pel(Dist::gno, 1, 0.1103, 0.0279);
  const Accuracy a1 = simulateaccuracy(w, Dist::gno, {0.5, 0.99}, q, l1, 50, 3, 1);
  const Accuracy a4 = simulateaccuracy(w, Dist::gno, {0.5, 0.99}, q, l1, 50, 3, 4);
  EXPECT_EQ(a1.curve[1].rmse, a4.curve[1].rmse);
  EXPECT_EQ(a1.sites[7][1].upper, a4.sites[7][1].upper);

  int calls = 0;
  EXPECT_THROW(regtest(sites, 1000, 1, 2, [&](double) { return ++calls < 2; }), Cancelled);
  // The callback agrees once and refuses the second time; the exact count shows that it is not
  // called again after refusing.
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(simulateaccuracy(w, Dist::gno, {0.5}, q, l1, 1000, 1, 2, [](double) { return false; }), Cancelled);
  // Options out of range are refused before anything is allocated.
  World bad = w;
  bad.rho = 1;
  EXPECT_THROW(simulateaccuracy(bad, Dist::gno, {0.5}, q, l1, 10), std::invalid_argument);
  EXPECT_THROW(simulateaccuracy(w, Dist::gno, {0.5}, q, l1, 100000000), std::invalid_argument);
}

TEST(Accuracy, CascadesGnoCurveAgainstTable62) {
  // XSIM world: 19 GNO sites of the Cascades record lengths, L-CV 0.0978 .. 0.1228
  // in equal steps, t3 = 0.0279, rho = 0.64, 10000 regions.
  World w;
  w.dist = Dist::gno;
  w.t3 = 0.0279;
  w.rho = 0.64;
  std::vector<double> l1;
  for (size_t i = 0; i < 19; ++i) {
    // The L-CVs rise by 0.025/18 per site and average 0.1103, the value given to pel below.
    w.lcv.push_back(0.0978 + (0.1228 - 0.0978) * static_cast<double>(i) / 18);
    w.n.push_back(cascades::rows[i].n);
    l1.push_back(1);
  }
  const std::vector<double> F{0.01, 0.1, 0.5, 0.9, 0.99, 0.999};
  const Fitted q = pel(Dist::gno, 1, 0.1103, 0.0279);
  const Accuracy a = simulateaccuracy(w, Dist::gno, F, q, l1, 10000);
  const double growth[] = {0.569, 0.753, 0.994, 1.254, 1.480, 1.654};
  const double rmse[] = {0.073, 0.028, 0.005, 0.017, 0.033, 0.047};
  const double lower[] = {0.523, 0.731, 0.985, 1.230, 1.418, 1.547};
  const double upper[] = {0.625, 0.776, 1.004, 1.278, 1.540, 1.755};
  const double site[] = {0.079, 0.038, 0.024, 0.028, 0.039, 0.051};
  EXPECT_EQ(a.failed, 0);
  for (size_t f = 0; f < F.size(); ++f) {
    SCOPED_TRACE("F " + std::to_string(F[f]));
    EXPECT_NEAR(a.growth[f], growth[f], 5e-4);
    EXPECT_NEAR(a.curve[f].rmse, rmse[f], 0.003);
    EXPECT_NEAR(a.curve[f].lower, lower[f], 0.006);
    EXPECT_NEAR(a.curve[f].upper, upper[f], 0.006);
    EXPECT_NEAR(a.siteaverage[f], site[f], 0.003);
    EXPECT_LT(a.curve[f].lower, a.growth[f]);
    EXPECT_GT(a.curve[f].upper, a.growth[f]);
  }
  // Independent sites with 100 times the record lengths: RMSE about ten times smaller.
  World big = w;
  big.rho = 0;
  for (auto& n : big.n) n *= 100;
  // Unequal L-CVs would leave a bias at each site that longer records do not remove and would
  // spoil the ratio.
  for (auto& v : big.lcv) v = 0.1103;
  World small = big;
  small.n = w.n;
  const Accuracy ab = simulateaccuracy(big, Dist::gno, {0.01, 0.99}, q, l1, 400);
  const Accuracy as = simulateaccuracy(small, Dist::gno, {0.01, 0.99}, q, l1, 400);
  for (size_t f = 0; f < 2; ++f) {
    const double ratio = as.curve[f].rmse / ab.curve[f].rmse;
    // RMSE falls as one over the square root of record length, so a factor of 100 gives about 10;
    // the band allows for the noise of 400 regions.
    EXPECT_GT(ratio, 7);
    EXPECT_LT(ratio, 13);
  }
}

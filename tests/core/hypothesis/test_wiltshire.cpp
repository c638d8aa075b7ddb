// Wiltshire homogeneity test on the coefficients of variation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "hypothesis/chisquare.hpp"
#include "hypothesis/wiltshire.hpp"

namespace zorv {
namespace {

StationTable table(const std::vector<Vec>& recs, double fill = 0) {
  StationTable t;
  t.region = "test";
  size_t rows = 0;
  for (const Vec& r : recs) rows = std::max(rows, r.size());
  t.obs = Matrix::Constant(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(recs.size()), fill);
  for (size_t i = 0; i < recs.size(); ++i) {
    t.site.push_back(static_cast<double>(i + 1));
    t.nobs.push_back(static_cast<double>(recs[i].size()));
    for (size_t k = 0; k < recs[i].size(); ++k) t.obs(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) = recs[i][k];
  }
  return t;
}

// Cv of x with element `skip` left out (skip = n for none); sd divides by m - 1.
double cvwithout(const Vec& x, size_t skip) {
  double sum = 0, m = 0;
  for (size_t k = 0; k < x.size(); ++k)
    if (k != skip) sum += x[k], m += 1;
  const double mean = sum / m;
  double ss = 0;
  for (size_t k = 0; k < x.size(); ++k)
    if (k != skip) ss += (x[k] - mean) * (x[k] - mean);
  return (m > 1 ? std::sqrt(ss / (m - 1)) : 0.0) / mean;
}

// The statistic straight from its definition.
double wiltshire_s(const std::vector<Vec>& recs) {
  const double N = static_cast<double>(recs.size());
  Vec cv, v;
  for (const Vec& x : recs) {
    const size_t n = x.size();
    cv.push_back(cvwithout(x, n));
    Vec c(n);
    double cbar = 0;
    for (size_t j = 0; j < n; ++j) cbar += (c[j] = cvwithout(x, j)) / static_cast<double>(n);
    double ss = 0;
    for (double cj : c) ss += (cj - cbar) * (cj - cbar);
    v.push_back(ss * static_cast<double>(n - 1) / static_cast<double>(n));
  }
  double V = 0;
  for (size_t i = 0; i < recs.size(); ++i) V += static_cast<double>(recs[i].size()) * v[i] / N;
  double wsum = 0, nsum = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    wsum += static_cast<double>(recs[i].size()) * cv[i];
    nsum += static_cast<double>(recs[i].size());
  }
  const double cvo = wsum / nsum;
  double s = 0;
  for (size_t i = 0; i < recs.size(); ++i) s += (cv[i] - cvo) * (cv[i] - cvo) * static_cast<double>(recs[i].size()) / V;
  return s;
}

const std::vector<Vec> kRegion{{120, 95, 140, 110, 180}, {60, 75, 50, 90}, {300, 220, 410, 260, 330, 280}};

TEST(Wiltshir2, ThreeStationsByHand) {
  const Wiltshire w = wiltshir2(table(kRegion, 777));
  // Worked out separately: cv = 0.254755, 0.254545, 0.218072; v = 0.0095446, 0.0071305, 0.0062071.
  EXPECT_NEAR(w.s, 0.127407224422459, 1e-12);
  EXPECT_NEAR(w.V, 0.03782910319311622, 1e-14);
  EXPECT_NEAR(w.cvo, 0.2400259590954937, 1e-14);
  EXPECT_NEAR(w.s, wiltshire_s(kRegion), 1e-12);
  // Two degrees of freedom: p = exp(-s/2).
  EXPECT_NEAR(1 - chi2cdf(w.s, 2), std::exp(-w.s / 2), 1e-14);
  EXPECT_NEAR(1 - chi2cdf(w.s, 2), 0.9382830539623297, 1e-12);
}

TEST(Wiltshir2, IdenticalRecordsAreHomogeneous) {
  const Vec x{120, 95, 140, 110, 180};
  const Wiltshire w = wiltshir2(table({x, x}));
  EXPECT_NEAR(w.s, 0, 1e-20);
  EXPECT_NEAR(w.cvo, cvwithout(x, x.size()), 1e-15);
  EXPECT_NEAR(1 - chi2cdf(w.s, 1), 1, 1e-12);
}

TEST(Wiltshir2, OneStationHasNoDegreesOfFreedom) {
  const Wiltshire w = wiltshir2(table({kRegion[0]}));
  EXPECT_NEAR(w.s, 0, 1e-20);
  EXPECT_GT(w.V, 0);
  EXPECT_TRUE(std::isnan(1 - chi2cdf(w.s, 0)));
}

TEST(Wiltshir2, OrderWithinRecordsDoesNotMatter) {
  std::vector<Vec> shuffled = kRegion;
  std::reverse(shuffled[0].begin(), shuffled[0].end());
  std::rotate(shuffled[2].begin(), shuffled[2].begin() + 2, shuffled[2].end());
  std::swap(shuffled[1][0], shuffled[1][3]);
  const Wiltshire a = wiltshir2(table(kRegion)), b = wiltshir2(table(shuffled));
  EXPECT_NEAR(a.s, b.s, 1e-12);
  EXPECT_NEAR(a.V, b.V, 1e-14);
  EXPECT_NEAR(a.cvo, b.cvo, 1e-14);
}

TEST(Wiltshir2, TwoValueStationAddsNoJackknifeVariance) {
  // Its leave-one-out samples hold one value each (Cv 0), so only the other station's v counts.
  const Wiltshire alone = wiltshir2(table({kRegion[2]}));
  const Wiltshire pair = wiltshir2(table({kRegion[2], {40, 70}}));
  EXPECT_NEAR(pair.V, alone.V / 2, 1e-15);
  // Every v zero: U = 0 and nothing is finite.
  const Wiltshire zero = wiltshir2(table({{40, 70}, {5, 9}}));
  EXPECT_EQ(zero.V, 0);
  EXPECT_FALSE(std::isfinite(zero.s));
}

TEST(Wiltshir2, OneValueRecordGivesNaN) {
  const Wiltshire w = wiltshir2(table({kRegion[0], {50}}));
  EXPECT_TRUE(std::isnan(w.s));
  EXPECT_TRUE(std::isnan(w.V));
  EXPECT_TRUE(std::isnan(w.cvo));
}

TEST(Wiltshir2, LongRecordAgreesWithTheDefinition) {
  // Long records take a shortcut for the leave-one-out samples.
  Vec a(6000), b(4500);
  unsigned state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return 50 + static_cast<double>((state >> 8) % 10000) / 40;
  };
  for (double& x : a) x = next();
  for (double& x : b) x = 0.8 * next();
  const Wiltshire w = wiltshir2(table({a, b, kRegion[2]}));
  EXPECT_NEAR(w.s, wiltshire_s({a, b, kRegion[2]}), 1e-9 * std::max(1.0, w.s));
}

// Jackknife variance of the Cv from the leave-one-out samples formed one by
// one, in long double.
long double jackknife_ld(const Vec& x) {
  const size_t n = x.size();
  std::vector<long double> c(n);
  long double cbar = 0;
  for (size_t j = 0; j < n; ++j) {
    long double sum = 0, ss = 0, r = 0;
    for (size_t k = 0; k < n; ++k)
      if (k != j) sum += x[k];
    long double m = sum / (n - 1);
    for (size_t k = 0; k < n; ++k)
      if (k != j) r += x[k] - m;
    m += r / (n - 1);
    for (size_t k = 0; k < n; ++k)
      if (k != j) ss += (x[k] - m) * (x[k] - m);
    c[j] = std::sqrt(ss / (n - 2)) / m;
    cbar += c[j] / n;
  }
  long double s = 0;
  for (long double cj : c) s += (cj - cbar) * (cj - cbar);
  return s * (n - 1) / n;
}

TEST(Wiltshir2, JackknifeVarianceMatchesLeaveOneOutSamples) {
  unsigned state = 777;
  auto u = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 100000) / 100000.0;
  };
  struct Case { size_t n; double base, spread, big; };
  // Short records, ordinary flood records, a long one, and records whose Cv is
  // tiny (a large base flow) or large (one flood that holds nearly all the
  // spread and the sum, as in a dry region: Cv about 5).
  const Case cases[] = {{4, 100, 50, 0},   {5, 100, 50, 0},    {30, 250, 200, 0},  {87, 3, 40, 5000},
                        {300, 1e6, 1, 0}, {2500, 40, 900, 0}, {60, 1e-3, 1e-3, 0}, {29, 0.01, 0.5, 1e4},
                        {45, 0, 0.02, 300}};
  for (const Case& c : cases) {
    Vec x(c.n);
    for (double& v : x) v = c.base + c.spread * std::pow(u(), 3);
    if (c.big > 0) x[10] = c.big;
    // One station: V = n v.
    const double v = wiltshir2(table({x})).V / static_cast<double>(c.n);
    const long double ref = jackknife_ld(x);
    EXPECT_NEAR(v, static_cast<double>(ref), 1e-12 * static_cast<double>(ref)) << "n = " << c.n;
  }
}

TEST(Wiltshir2, RealRegion) {
  const std::string file = std::string(ZORV_TEST_DATA) + "/uk_tweed.dat";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " not present";
  const StationTable t = qload(file);
  std::vector<Vec> recs;
  for (int i = 0; i < t.ns(); ++i) recs.push_back(t.record(i));
  const Wiltshire w = wiltshir2(t);
  ASSERT_TRUE(std::isfinite(w.s));
  EXPECT_NEAR(w.s, wiltshire_s(recs), 1e-10 * w.s);
}

}  // namespace
}  // namespace zorv

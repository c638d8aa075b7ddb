// Sample L-moments against their U-statistic definition, and the five
// candidates against quadrature, the program's own families and the
// published Cascades growth curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/special_functions/binomial.hpp>
#include <cmath>
#include <vector>

#include "distributions/gev.hpp"
#include "distributions/glg.hpp"
#include "distributions/normal.hpp"
#include "distributions/par.hpp"
#include "distributions/pe3.hpp"
#include "regional/accuracy.hpp"
#include "regional/candidates.hpp"
#include "regional/lmoments.hpp"
#include "cascades.hpp"

using namespace zorv::regional;

namespace {

// l_r as the mean over all r-subsets of r^-1 Σ_k (-1)^k C(r-1, k) x_(r-k:r).
double ustatistic(const std::vector<double>& sorted, int r) {
  const int n = static_cast<int>(sorted.size());
  std::vector<int> idx(static_cast<size_t>(r));
  for (int j = 0; j < r; ++j) idx[static_cast<size_t>(j)] = j;
  double sum = 0, count = 0;
  while (true) {
    double term = 0;
    for (int k = 0; k < r; ++k)
      term += (k % 2 ? -1 : 1) * boost::math::binomial_coefficient<double>(r - 1, k) * sorted[idx[r - 1 - k]];
    sum += term / r;
    ++count;
    int j = r - 1;
    while (j >= 0 && idx[static_cast<size_t>(j)] == n - r + j) --j;
    if (j < 0) break;
    ++idx[static_cast<size_t>(j)];
    for (int m = j + 1; m < r; ++m) idx[static_cast<size_t>(m)] = idx[static_cast<size_t>(m - 1)] + 1;
  }
  return sum / count;
}

}  // namespace

TEST(SampleLmoments, MatchTheUStatisticsOfMontgomery) {
  // MAXWIND.DAT, Montgomery AL (n = 28).
  std::vector<double> x{43, 43, 60, 51, 51, 48, 46, 52, 43, 34, 51, 46, 37, 40,
                        46, 47, 40, 38, 40, 36, 40, 40, 47, 36, 49, 77, 43, 46};
  std::sort(x.begin(), x.end());
  const auto l = samlmu(x.data(), x.size());
  EXPECT_NEAR(l[0], 45.36, 0.005);  // the mean is estimator-free
  const double l2 = ustatistic(x, 2);
  EXPECT_NEAR(l[1], l2, 1e-10);
  for (int r = 3; r <= 5; ++r) EXPECT_NEAR(l[static_cast<size_t>(r - 1)], ustatistic(x, r) / l2, 1e-10) << r;
  const auto l4 = samlmu4(x.data(), x.size());
  for (size_t r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(l4[r], l[r]);
  // Short records: the ratios they cannot give are NaN, as is every ratio of equal values.
  const double three[] = {1, 2, 4};
  const auto s = samlmu(three, 3);
  EXPECT_TRUE(std::isfinite(s[2]));
  EXPECT_TRUE(std::isnan(s[3]) && std::isnan(s[4]));
  const double flat[] = {5, 5, 5, 5, 5, 5};
  EXPECT_TRUE(std::isnan(samlmu(flat, 6)[2]));
}

TEST(Candidates, FitsReproduceTheirLmomentsByQuadrature) {
  for (Dist d : candidates)
    for (double t3 : {-0.3, -0.05, 0.0, 0.0279, 0.2, 0.45}) {
      SCOPED_TRACE(std::string(name(d)) + " t3 " + std::to_string(t3));
      const Fitted f = pel(d, 1, 0.2, t3);
      ASSERT_TRUE(f.ok) << f.reason;
      const auto q = lmomquadrature([&](double F) { return quantile(f, F); });
      // GNO and PE3 shapes come from rational approximations (Hosking: |error| below 1e-5 in t3).
      const double tol = (d == Dist::gno || d == Dist::pe3) ? 2e-5 : 1e-8;
      EXPECT_NEAR(q[0], 1, 1e-8);
      EXPECT_NEAR(q[1], 0.2, 1e-8);
      EXPECT_NEAR(q[2], t3, tol);
      EXPECT_NEAR(tau4(d, t3), q[3], 3e-5);
      EXPECT_NEAR(tau4(d, t3), tau4poly(d, t3), 5e-4);  // REGTST's polynomials as a second opinion
      EXPECT_NEAR(quantilez(f, 0.7), quantile(f, 0.5 * std::erfc(-0.7 / std::sqrt(2.0))), 1e-10);
    }
  EXPECT_FALSE(pel(Dist::gno, 1, 0.2, 0.96).ok);
  EXPECT_FALSE(pel(Dist::gev, 1, 0, 0.1).ok);
  EXPECT_FALSE(pel(Dist::pe3, 1, 0.2, 1).ok);
  EXPECT_TRUE(std::isnan(quantile(pel(Dist::glo, 1, -1, 0.1), 0.5)));
}

TEST(Candidates, AgreeWithTheProgramsFamilies) {
  const double t3 = 0.15, l2 = 0.25;
  const zorv::Vec F{0.01, 0.5, 0.9, 0.99};
  const Fitted gev = pel(Dist::gev, 1, l2, t3), glo = pel(Dist::glo, 1, l2, t3), gpa = pel(Dist::gpa, 1, l2, t3),
               gno = pel(Dist::gno, 1, l2, t3), pe3 = pel(Dist::pe3, 1, l2, t3);
  auto v = [](const Fitted& f) { return zorv::Vec(f.para.begin(), f.para.end()); };
  const auto qgev = zorv::gevq(F, v(gev), v(gev)).qs, qglo = zorv::glgq(F, v(glo), v(glo)).qs,
             qgpa = zorv::parq(F, v(gpa), v(gpa)).qs;
  // GNO with k < 0 is the program's ln3 [a, mu, sigma] = [xi + alpha/k, ln(-alpha/k), -k];
  // PE3 (mu, sigma, gamma) is pe3 [mu - 2 sigma/gamma, sigma gamma/2, 4/gamma^2].
  const auto [xi, a, k] = gno.para;
  const auto qgno = zorv::ln3q(F, {xi + a / k, std::log(-a / k), -k}, {xi + a / k, std::log(-a / k), -k}).qs;
  const auto [mu, sg, g] = pe3.para;
  const zorv::Vec p3{mu - 2 * sg / g, sg * g / 2, 4 / (g * g)};
  const auto qpe3 = zorv::pe3q(F, p3, p3).qs;
  for (size_t i = 0; i < F.size(); ++i) {
    EXPECT_NEAR(quantile(gev, F[i]), qgev[i], 1e-10);
    EXPECT_NEAR(quantile(glo, F[i]), qglo[i], 1e-10);
    EXPECT_NEAR(quantile(gpa, F[i]), qgpa[i], 1e-10);
    EXPECT_NEAR(quantile(gno, F[i]), qgno[i], 1e-10);
    EXPECT_NEAR(quantile(pe3, F[i]), qpe3[i], 2e-3);  // the program's Pearson III quantile is an approximation
  }
}

TEST(Candidates, CascadesGrowthCurves) {
  const RegionalAverage avg = regionalaverage(cascades::sites());
  const Fitted gno = growthcurve(Dist::gno, avg), pe3 = growthcurve(Dist::pe3, avg);
  EXPECT_NEAR(gno.para[0], 0.994, 5e-4);
  EXPECT_NEAR(gno.para[1], 0.195, 5e-4);
  EXPECT_NEAR(gno.para[2], -0.057, 5e-4);
  EXPECT_NEAR(pe3.para[0], 1.000, 5e-4);
  EXPECT_NEAR(pe3.para[1], 0.196, 5e-4);
  EXPECT_NEAR(pe3.para[2], 0.171, 5e-4);
  const double F[] = {0.010, 0.020, 0.050, 0.100, 0.200, 0.500, 0.900, 0.950, 0.990, 0.999};
  const double qgno[] = {0.569, 0.616, 0.688, 0.753, 0.834, 0.994, 1.254, 1.331, 1.480, 1.654};
  const double qpe3[] = {0.570, 0.616, 0.688, 0.753, 0.834, 0.994, 1.254, 1.331, 1.480, 1.653};
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(quantile(gno, F[i]), qgno[i], 5e-4) << F[i];
    EXPECT_NEAR(quantile(pe3, F[i]), qpe3[i], 5e-4) << F[i];
  }
  // XSIM's site parameters: GNO with lambda1 = 1 and L-CV 0.0978, 0.1103, 0.1228 at t3 = 0.0279.
  const double lcv[] = {0.0978, 0.1103, 0.1228};
  const double para[][3] = {{0.9951, 0.1731, -0.0571}, {0.9944, 0.1952, -0.0571}, {0.9938, 0.2174, -0.0571}};
  for (int s = 0; s < 3; ++s) {
    const Fitted f = pel(Dist::gno, 1, lcv[s], 0.0279);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.para[static_cast<size_t>(j)], para[s][j], 5e-5);
  }
}

// Calibration of H1: regions simulated from a known kappa are homogeneous, so
// over repeated regions H1 has mean near 0 and standard deviation near 1.
// Slow (200 regions of 500 simulations each, 13 s of one core): label "slow",
// skipped unless ZORV_SLOW_TESTS=1 (ZORV_SLOW_TESTS=1 ctest --test-dir build -L slow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <random>

#include "regional/lmoments.hpp"
#include "regional/regtest.hpp"
#include "../cascades.hpp"

using namespace zorv::regional;

TEST(Calibration, H1OfHomogeneousRegionsIsStandardised) {
  if (const char* e = std::getenv("ZORV_SLOW_TESTS"); !e || std::string(e) != "1")
    GTEST_SKIP() << "slow calibration: set ZORV_SLOW_TESTS=1 to run it";
  const auto cas = cascades::sites();
  const RegionalAverage avg = regionalaverage(cas);
  const KappaFit kap = pelkap(1, avg.t, avg.t3, avg.t4);
  ASSERT_EQ(kap.code, 0);
  std::mt19937_64 gen(12345);  // the test's own generator, not the program's streams
  std::uniform_real_distribution<double> U(0, 1);
  const int repeats = 200;
  std::vector<double> H1;
  for (int rep = 0; rep < repeats; ++rep) {
    std::vector<Site> sites;
    for (const Site& c : cas) {
      std::vector<double> x(static_cast<size_t>(c.n));
      for (double& v : x) v = 50 * kapquantile(kap.para, U(gen));  // any index flood
      std::sort(x.begin(), x.end());
      const auto l = samlmu(x.data(), x.size());
      sites.push_back({c.id, c.n, l[0], l[1], l[1] / l[0], l[2], l[3], l[4]});
    }
    H1.push_back(regtest(sites, 500, static_cast<std::uint64_t>(rep) + 1).het.H[0]);
  }
  double m = 0, s = 0;
  for (double h : H1) m += h / repeats;
  for (double h : H1) s += (h - m) * (h - m) / (repeats - 1);
  s = std::sqrt(s);
  // Standard errors about 0.07 on the mean and 0.05 on the s.d.
  EXPECT_NEAR(m, 0, 0.25);
  EXPECT_NEAR(s, 1, 0.2);
  std::printf("H1 over %d homogeneous regions: mean %.3f, s.d. %.3f\n", repeats, m, s);
}

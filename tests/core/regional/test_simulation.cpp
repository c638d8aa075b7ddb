// The simulations' building blocks: streams, sorted uniforms from spacings,
// the tabulated quantile functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <boost/math/special_functions/erf.hpp>

#include "regional/candidates.hpp"
#include "regional/kappa.hpp"
#include "regional/simulation.hpp"

using namespace zorv::regional;

// Checks the pieces the simulations are built from, each against a known law. A Stream is fixed by
// its three constructor numbers and feeds sortedlogits, whose logit values are the argument of a
// Tabulated quantile function; a second table takes normal deviates instead. Sample means are
// compared with theory, and table look-ups with the direct quantile.
TEST(Simulation, StreamsDifferByReplicateAndRepeatBySeed) {
  Stream a(1, 1, 0), b(1, 1, 0), c(1, 1, 1), d(1, 2, 0);
  const double x = a.uniform();
  EXPECT_EQ(x, b.uniform());
  EXPECT_NE(x, c.uniform());
  EXPECT_NE(x, d.uniform());
  Stream s(9, 0, 0);
  double m = 0, v = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double z = s.normal();
    m += z / n;
    v += z * z / n;
    const double u = s.uniform();
    ASSERT_TRUE(u > 0 && u < 1);
  }
  // The standard error of the mean is 1/sqrt(200000), about 0.0022, so 0.01 is more than four of
  // them.
  EXPECT_NEAR(m, 0, 0.01);
  EXPECT_NEAR(v, 1, 0.01);
}

TEST(Simulation, SortedLogitsAreUniformOrderStatistics) {
  // E U_(j) = j/(n + 1); the values come out ascending.
  const size_t n = 9;
  std::vector<double> mean(n, 0), x(n);
  const int reps = 40000;
  for (int r = 0; r < reps; ++r) {
    Stream s(3, 0, static_cast<std::uint64_t>(r));
    sortedlogits(s, x.data(), n);
    ASSERT_TRUE(std::is_sorted(x.begin(), x.end()));
    // The inverse logit turns each value back into a uniform one before averaging.
    for (size_t j = 0; j < n; ++j) mean[j] += 1 / (1 + std::exp(-x[j])) / reps;
  }
  for (size_t j = 0; j < n; ++j) EXPECT_NEAR(mean[j], (j + 1.0) / (n + 1), 0.003) << j;
}

TEST(Simulation, TablesFollowTheirQuantileFunctions) {
  const Kappa k{1, 0.3, -0.25, -0.4};  // heavy upper tail
  const Tabulated t([&](double v) { return kapquantile(k, 1 / (1 + std::exp(-v))); }, -Tabulated::lmax, Tabulated::lmax);
  const Fitted pe3 = pel(Dist::pe3, 1, 0.3, 0.35);
  const Tabulated z([&](double v) { return quantilez(pe3, v); }, -Tabulated::zmax, Tabulated::zmax);
  for (double F : {1e-9, 1e-4, 0.2, 0.5, 0.77, 0.999, 1 - 1e-9}) {
    const double x = kapquantile(k, F);
    EXPECT_NEAR(t(std::log(F / (1 - F))), x, 1e-6 * std::abs(x)) << F;
    const double q = quantile(pe3, F);
    // The erfc_inv expression is the standard normal quantile of F, so F = 0.5 looks up z = 0.
    EXPECT_NEAR(z(-std::sqrt(2.0) * boost::math::erfc_inv(2 * F)), q, 1e-6 * std::abs(q)) << F;
  }
  // Beyond the range the table holds its end values (F clamped to [1e-10, 1 - 1e-10]).
  EXPECT_EQ(t(1e3), t(Tabulated::lmax));
  EXPECT_EQ(z(-40), z(-Tabulated::zmax));
}

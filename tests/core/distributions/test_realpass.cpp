// The real passes of the gev/glg likelihood iteration give the complex
// iteration's sums to the bit while the iterate is real and inside the support.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <complex>

#include "distributions/gev.hpp"
#include "distributions/numeric.hpp"
#include "distributions/realpass.hpp"

namespace zorv {
namespace {

using C = std::complex<double>;

TEST(RealPass, LogAndExpAreTheComplexOnesRealParts) {
  // Across glibc's clog branches (0.5 <= x < 2 by log1p) and beyond.
  for (double x = 1e-6; x < 1e6; x *= 1.0001234) {
    double r;
    ASSERT_TRUE(num::reallog(x, r));
    ASSERT_EQ(r, std::log(C(x, 0.0)).real()) << x;
    ASSERT_EQ(r, num::plog(C(x, -0.0)).real()) << x;
  }
  for (double x = -745; x <= 709; x += 0.0137) {
    double r;
    ASSERT_TRUE(num::realexp(x, r));
    ASSERT_EQ(r, std::exp(C(x, 0.0)).real()) << x;
  }
  double r;
  EXPECT_FALSE(num::reallog(0.0, r));
  EXPECT_FALSE(num::reallog(-1.0, r));
  EXPECT_FALSE(num::realexp(710, r));
}

TEST(RealPass, SumsAgreeBitForBitWithTheComplexOnes) {
  // A gev record (quantiles of k = -0.1 with a wiggle) and parameters on both
  // sides of k = 0, near it, and one that leaves the support (complex).
  Vec obs;
  for (int i = 1; i <= 60; ++i) {
    const double F = (i - 0.44) / 60.12;
    obs.push_back(100 + (30 / -0.1) * (1 - std::pow(-std::log(F), -0.1)) + 3 * std::sin(i));
  }
  struct Case {
    double u, a, k;
  };
  for (const Case c : {Case{100, 30, -0.1}, Case{98, 28, 0.05}, Case{101, 31, 1e-9}, Case{100, 30, -3e-5},
                       Case{100, 30, 0.3}}) {
    for (auto sums : {gevsums, glgsums}) {
      const YSums r = sums(obs, c.u, c.a, c.k, true), z = sums(obs, c.u, c.a, c.k, false);
      const C rv[] = {r.P, r.Q, r.R, r.PU, r.PA, r.PK, r.QU, r.QA, r.QK, r.RU, r.RA, r.RK};
      const C zv[] = {z.P, z.Q, z.R, z.PU, z.PA, z.PK, z.QU, z.QA, z.QK, z.RU, z.RA, z.RK};
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rv[i].real(), zv[i].real()) << c.k << " " << i;
        // k = 0.3 puts observations above u + a/k: that pass is complex.
        EXPECT_EQ(rv[i].imag(), c.k == 0.3 ? zv[i].imag() : 0.0) << c.k << " " << i;
      }
      if (c.k == 0.3) {
        EXPECT_NE(zv[2].imag(), 0);
      }
    }
  }
}

// A pooled sample is summed in fixed blocks whatever the threads: the sum is
// the same to the bit on one thread and on several, and within rounding of
// the plain sum; a sample of one block is summed as without blocks.
TEST(RealPass, BlockSumsDoNotDependOnTheThreads) {
  Vec x;
  for (int i = 0; i < 3 * static_cast<int>(num::block) + 17; ++i) x.push_back(1 + std::sin(0.37 * i) * 1e3);
  auto sum = [](std::span<const double> v, num::Sums<double, 2>& s) {
    s = {};
    for (const double y : v) s[0] += y, s[1] += y * y;
    return true;
  };
  num::Sums<double, 2> one, many, plain;
  tbb::task_arena(1).execute([&] { num::blocksum(x, one, sum); });
  tbb::task_arena(4).execute([&] { num::blocksum(x, many, sum); });
  sum(x, plain);
  EXPECT_EQ(one[0], many[0]);
  EXPECT_EQ(one[1], many[1]);
  EXPECT_NEAR(one[1], plain[1], 1e-13 * plain[1]);
  num::Sums<double, 2> short1, short2;
  const std::span<const double> head(x.data(), num::block);
  num::blocksum(head, short1, sum);
  sum(head, short2);
  EXPECT_EQ(short1[1], short2[1]);
  // A block that cannot be summed fails the whole sum.
  auto fails = [&](std::span<const double> v, num::Sums<double, 2>& s) { return sum(v, s) && v.data() != x.data(); };
  EXPECT_FALSE(num::blocksum(x, one, fails));
}

// Equations that vanish only as the parameters grow (g = 1e7/p: each Newton
// step doubles p) stop as a run-off once p passes 1e10 times the start, long
// before the pass bound and before the raw test would be met at 1e13.
TEST(Newton3, StopsWhenTheIterateRunsOff) {
  int calls = 0;
  auto eqs = [&](const Eigen::Vector3cd& p, Eigen::Matrix3cd& S) {
    ++calls;
    S = Eigen::Matrix3cd::Zero();
    Eigen::Vector3cd g;
    for (int i = 0; i < 3; ++i) {
      g(i) = 1e7 / p(i);
      S(i, i) = 1e7 / (p(i) * p(i));
    }
    return g;
  };
  const num::Newton3 r = num::newton3(Eigen::Vector3cd(C(1), C(2), C(3)), 300, eqs);
  EXPECT_TRUE(r.ranoff);
  EXPECT_FALSE(r.bounded);
  EXPECT_LT(calls, 40);
  EXPECT_GT(r.p.cwiseAbs().maxCoeff(), 3e10);
}

}  // namespace
}  // namespace zorv
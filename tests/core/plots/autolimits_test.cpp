#include <gtest/gtest.h>

#include <cmath>

#include "plots/figure.hpp"

namespace zorv {
namespace {

struct Case {
  double lo, hi;      // data range
  double flo, fhi;    // expected frame
};

// Expected frames compare exactly: decimal limits must be the nearest doubles.
const Case kCases[] = {
    {0, 260000, 0, 300000},         // step 50000, not the next tidy number 500000
    {20000, 260000, 0, 300000},     // range 240000: step 50000
    {-0.27, 0.6, -0.4, 0.6},        // range 0.87: step 0.2
    {0.05, 0.45, 0, 0.5},           // step 0.1
    {-0.3, 0.3, -0.3, 0.3},         // six steps of 0.1; -3 x 0.1 would not be -0.3
    {0.12, 0.68, 0.1, 0.7},         // 7 x 0.1 would not be 0.7
    {0, 0.15, 0, 0.15},             // six steps of 0.025
    {0.0, 6, 0, 6},                 // exactly six steps of 1
    {0.0, 6.1, 0, 8},               // just over six: step 2
    {37.8, 307.2, 0, 350},          // step 50
    {1.2e6, 1.25e6, 1.2e6, 1.25e6}, // narrow range far from 0: step 10000
    // Rounded quotients: 0.3 / 0.1 and 1.1 / 0.1 miss 3 and 11 by an ulp,
    // 0.30000000000000004 counts as 0.3, and 0.17 - 0.11 just exceeds 6 x 0.01.
    {0.3, 0.7, 0.3, 0.7},
    {0.5, 1.1, 0.5, 1.1},
    {0, 0.1 + 0.2, 0, 0.3},
    {0.11, 0.17, 0.11, 0.17},
    {3e-7, 1.1e-6, 2e-7, 1.2e-6},   // step 2e-7
    // Negative ranges.
    {-260000, -20000, -300000, 0},
    {-0.6, -0.05, -0.6, 0},
    {-7.3, -3.2, -8, -3},
    // A single value: its range is |value| (1 at 0); on a multiple, one step
    // either side.
    {0.55, 0.55, 0.5, 0.6},
    {0.5, 0.5, 0.4, 0.6},
    {-3, -3, -3.5, -2.5},
    {0, 0, -0.2, 0.2},
    {260000, 260000, 250000, 300000},
};

TEST(AutoLimits, StepCoversTheRangeInAtMostSixSteps) {
  for (const auto& c : kCases) {
    const AxisLimits l = autolimits(c.lo, c.hi);
    EXPECT_EQ(l.lo, c.flo) << "[" << c.lo << ", " << c.hi << "]";
    EXPECT_EQ(l.hi, c.fhi) << "[" << c.lo << ", " << c.hi << "]";
  }
}

// Negating the data mirrors the frame, and a zero limit is +0.
TEST(AutoLimits, MirrorsUnderNegation) {
  for (const auto& c : kCases) {
    const AxisLimits l = autolimits(-c.hi, -c.lo);
    EXPECT_EQ(l.lo, -c.fhi) << "[" << -c.hi << ", " << -c.lo << "]";
    EXPECT_EQ(l.hi, -c.flo) << "[" << -c.hi << ", " << -c.lo << "]";
    EXPECT_FALSE(std::signbit(l.lo) && l.lo == 0) << c.lo;
    EXPECT_FALSE(std::signbit(l.hi) && l.hi == 0) << c.lo;
  }
}

// Decimal step multiples across many decades come back as themselves, and
// other data are framed within six steps.
TEST(AutoLimits, ExactAndBracketingAcrossDecades) {
  for (int k = -12; k <= 12; ++k) {
    const double p = std::pow(10.0, std::abs(k));
    auto dec = [&](double v) { return k >= 0 ? v * p : v / p; };
    // [-3, 7] x 10^k: step 2 x 10^k, frame [-4, 8] x 10^k.
    const AxisLimits l = autolimits(dec(-3), dec(7));
    EXPECT_EQ(l.lo, dec(-4)) << k;
    EXPECT_EQ(l.hi, dec(8)) << k;
    for (int i = 11; i < 100; i += 7) {
      const double lo = dec(i / 10.0), hi = dec(i);
      const AxisLimits b = autolimits(lo, hi);
      EXPECT_LE(b.lo, lo) << lo;
      EXPECT_GE(b.hi, hi) << hi;
      EXPECT_LT(b.hi - b.lo, 2 * (hi - lo)) << lo;
    }
  }
}

TEST(AutoLimits, ReversedNonFiniteAndUnrepresentable) {
  const AxisLimits rev = autolimits(0.6, -0.27);
  EXPECT_EQ(rev.lo, -0.4);
  EXPECT_EQ(rev.hi, 0.6);

  for (const auto& [lo, hi] : {std::pair{NaN, 1.0}, {0.0, Inf}, {-Inf, Inf}, {NaN, NaN}}) {
    const AxisLimits l = autolimits(lo, hi);
    EXPECT_EQ(l.lo, 0) << lo << " " << hi;
    EXPECT_EQ(l.hi, 1) << lo << " " << hi;
  }

  // No representable step: the range as it is.
  for (const auto& [lo, hi] : {std::pair{-1.7e308, 1.7e308}, {0.0, 5e-324}, {1e10, 1e10 + 1e-5}}) {
    const AxisLimits l = autolimits(lo, hi);
    EXPECT_EQ(l.lo, lo) << lo << " " << hi;
    EXPECT_EQ(l.hi, hi) << lo << " " << hi;
  }
}

}  // namespace
}  // namespace zorv

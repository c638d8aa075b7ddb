#include <gtest/gtest.h>

#include <cmath>

#include "plots/figure.hpp"

namespace zorv {
namespace {

struct TidyCase {
  double v, upper, lower;
};

TEST(TidyLimits, PicksNeighbouringTidyNumbers) {
  const TidyCase cases[] = {
      {0.3, 0.5, 0.25},     {1, 1, 1},          {1.01, 2, 1},       {2.2, 2.5, 2},
      {2.5, 2.5, 2.5},      {2.6, 5, 2.5},      {5.1, 10, 5},       {730, 1000, 500},
      {1234, 2000, 1000},   {0.0011, 0.002, 0.001}, {0.25, 0.25, 0.25}, {307.2, 500, 250},
      {-0.3, -0.25, -0.5},  {-0.22, -0.2, -0.25}, {-7, -5, -10},    {1e-5, 1e-5, 1e-5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(tidyupper(c.v), c.upper) << c.v;
    EXPECT_DOUBLE_EQ(tidylower(c.v), c.lower) << c.v;
  }
}

TEST(TidyLimits, ZeroAndNonFiniteComeBackUnchanged) {
  EXPECT_EQ(tidyupper(0), 0);
  EXPECT_EQ(tidylower(0), 0);
  EXPECT_TRUE(std::isnan(tidyupper(NaN)));
  EXPECT_TRUE(std::isnan(tidylower(NaN)));
  EXPECT_EQ(tidyupper(Inf), Inf);
  EXPECT_EQ(tidylower(-Inf), -Inf);
  // No tidy number above the largest double: the value itself.
  EXPECT_EQ(tidyupper(1.7e308), 1.7e308);
  EXPECT_GE(tidyupper(5e-324), 5e-324);
}

// Just below or above a power of ten, where log10 rounds onto the decade.
TEST(TidyLimits, NeighboursOfAPowerOfTen) {
  EXPECT_EQ(tidylower(std::nextafter(0.1, 0.0)), 0.05);
  EXPECT_EQ(tidyupper(std::nextafter(0.1, 0.0)), 0.1);
  EXPECT_EQ(tidylower(std::nextafter(1000.0, 0.0)), 500);
  EXPECT_EQ(tidyupper(std::nextafter(1000.0, Inf)), 2000);
  EXPECT_EQ(tidyupper(-std::nextafter(1e-3, 0.0)), -5e-4);
}

// Decimal inputs that are themselves tidy must map to themselves despite
// rounding of log10 and of the decimal, and others must bracket correctly.
TEST(TidyLimits, BracketsAndFixesTidyValuesAcrossDecades) {
  const double ms[] = {1, 2, 2.5, 5};
  for (int k = -12; k <= 12; ++k) {
    for (double m : ms) {
      const double v = k >= 0 ? m * std::pow(10.0, k) : m / std::pow(10.0, -k);
      EXPECT_EQ(tidyupper(v), v) << v;
      EXPECT_EQ(tidylower(v), v) << v;
      EXPECT_EQ(tidyupper(-v), -v) << v;
    }
    for (int i = 11; i < 100; i += 7) {
      const double v = i * std::pow(10.0, k);
      EXPECT_GE(tidyupper(v), v) << v;
      EXPECT_LT(tidyupper(v), 2 * v) << v;
      EXPECT_LE(tidylower(v), v) << v;
      EXPECT_GT(tidylower(v), v / 2) << v;
    }
  }
}

}  // namespace
}  // namespace zorv

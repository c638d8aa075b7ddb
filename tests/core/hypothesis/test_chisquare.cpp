// Chi-square distribution function.
#include <gtest/gtest.h>

#include <cmath>

#include "hypothesis/chisquare.hpp"
#include "types.hpp"

namespace zorv {
namespace {

TEST(Chi2cdf, AgreesWithClosedFormsAndReferenceValues) {
  struct Case {
    double x, v, want;
  };
  const Case cases[] = {
      {0.5, 2, 1 - std::exp(-0.25)},  // two degrees of freedom: 1 - exp(-x/2)
      {3, 2, 1 - std::exp(-1.5)},
      {40, 2, 1 - std::exp(-20.0)},
      {3, 1, std::erf(std::sqrt(1.5))},  // one degree of freedom: erf(sqrt(x/2))
      {14.067140449340169, 7, 0.95},     // the 95% point of 7 degrees of freedom
      {2.5, 3.4, 0.453215035112606637},  // P(1.7, 1.25)
      {110, 100, 0.767795219499143668},
      {0, 7, 0},
      {-1, 7, 0},
      {-Inf, 3, 0},
      {Inf, 7, 1},
      {Inf, 1e6, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(chi2cdf(c.x, c.v), c.want, 1e-14) << "x=" << c.x << " v=" << c.v;
}

TEST(Chi2cdf, FarUpperTailKeepsItsDigits) {
  // 56 with 7 degrees of freedom: upper tail 9.4439e-10.
  EXPECT_NEAR(1 - chi2cdf(56, 7), 9.44389976746e-10, 1e-15);
}

TEST(Chi2cdf, UndefinedArgumentsGiveNaNWithoutThrowing) {
  const double cases[][2] = {{1, 0}, {1, -2}, {0, 0}, {-1, 0}, {NaN, 3}, {1, NaN}, {Inf, 0}, {Inf, -Inf}};
  for (const auto& c : cases) {
    double p = 0;
    EXPECT_NO_THROW(p = chi2cdf(c[0], c[1]));
    EXPECT_TRUE(std::isnan(p)) << "x=" << c[0] << " v=" << c[1];
  }
  // Extreme but defined arguments stay in [0, 1] and do not throw.
  for (const auto& c : {std::pair{1e300, 1e-300}, {1e-300, 1e300}, {5.0, Inf}, {1e308, 1e308}, {5e-324, 2.0}}) {
    double p = NaN;
    EXPECT_NO_THROW(p = chi2cdf(c.first, c.second));
    EXPECT_GE(p, 0) << c.first << " " << c.second;
    EXPECT_LE(p, 1) << c.first << " " << c.second;
  }
}

}  // namespace
}  // namespace zorv

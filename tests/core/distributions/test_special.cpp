#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>

#include "distributions/special.hpp"

namespace zorv {
namespace {

constexpr double pi = 3.141592653589793;

TEST(Gamma, NeverThrows) {
  EXPECT_NEAR(Gamma(-2.5), -8 * std::sqrt(pi) / 15, 1e-15);
  EXPECT_NEAR(Gamma(0.5), std::sqrt(pi), 1e-15);
  EXPECT_TRUE(std::isnan(Gamma(0)));
  EXPECT_TRUE(std::isnan(Gamma(-3)));
  EXPECT_TRUE(std::isnan(Gamma(NaN)));
  EXPECT_EQ(Gamma(200), Inf);
}

TEST(Psi, AtOne) {
  const Psi r = psi(1);
  EXPECT_NEAR(r.p, -0.5772157, 1e-6);
  EXPECT_NEAR(r.p1, pi * pi / 6, 1e-6);
}

// The series is asymptotic at ut + 2: its error is bounded by the first term
// it leaves out (B12/12 for digamma, B12 for trigamma), so a wrong constant
// shows wherever it weighs more than that.
TEST(Psi, MatchesDigammaAndTrigammaWithinTheFirstOmittedTerm) {
  for (double ut : {0.1, 0.5, 1.0, 2.5, 10.0, 50.0}) {
    SCOPED_TRACE(ut);
    const double uu = ut + 2;
    const Psi r = psi(ut);
    EXPECT_NEAR(r.p, boost::math::digamma(ut), 1.01 * (691.0 / 32760) / std::pow(uu, 12) + 1e-14);
    EXPECT_NEAR(r.p1, boost::math::trigamma(ut), 1.01 * (691.0 / 2730) / std::pow(uu, 13) + 1e-13);
  }
}

double normalq(double f) { return boost::math::quantile(boost::math::normal(), f); }

// K and dK at one probability for a signed skewness g (scale sign(g), shape 4/g^2).
Kp kp(double f, double g) { return kpvalue({f}, g > 0 ? 1 : -1, 4 / (g * g)); }

TEST(Kpvalue, ZeroSkewnessIsTheNormalQuantile) {
  const Kp r = kpvalue({0.5, 0.9, 0.01}, 0, 2);  // sign(0) = 0 gives tc = 0
  ASSERT_EQ(r.K.size(), 3u);
  ASSERT_EQ(r.dK.size(), 3u);
  EXPECT_NEAR(r.K[0], 0, 1e-15);
  EXPECT_NEAR(r.K[1], normalq(0.9), 1e-14);
  EXPECT_NEAR(r.K[2], normalq(0.01), 1e-14);
  for (double d : r.dK) EXPECT_EQ(d, 0);
}

TEST(Kpvalue, SeriesAtOneAndWilsonHilfertyJustAbove) {
  EXPECT_NEAR(kpvalue({0.999}, 1, 4).K[0], 4.5326, 5e-5);
  EXPECT_NEAR(kpvalue({0.999}, 1, 4 * (1 - 1e-9)).K[0], 4.57, 5e-3);
}

TEST(Kpvalue, NegativeScaleMirrorsTheDistribution) {
  for (double b : {4.0, 0.5, 25.0, 1.0}) {
    for (double f : {0.01, 0.3, 0.9, 0.999}) {
      SCOPED_TRACE(testing::Message() << "b " << b << " f " << f);
      const Kp neg = kpvalue({f}, -2, b), pos = kpvalue({1 - f}, 3, b);
      EXPECT_DOUBLE_EQ(neg.K[0], -pos.K[0]);
      EXPECT_DOUBLE_EQ(neg.dK[0], pos.dK[0]);
    }
  }
}

// Against the exact Pearson type III quantile (gamma of shape 4/g^2,
// standardized): close for the series, rougher for the transformation.
TEST(Kpvalue, ApproximatesThePearsonTypeIIIQuantile) {
  struct Case {
    double g, tol;
  };
  for (Case c : {Case{0.3, 1e-5}, Case{0.8, 1e-3}, Case{1.0, 2e-3}, Case{1.5, 0.07}, Case{3.0, 0.1}}) {
    for (double f : {0.01, 0.1, 0.5, 0.9, 0.99, 0.999}) {
      SCOPED_TRACE(testing::Message() << "g " << c.g << " f " << f);
      const double beta = 4 / (c.g * c.g);
      const double exact = (boost::math::gamma_p_inv(beta, f) - beta) / std::sqrt(beta);
      EXPECT_NEAR(kp(f, c.g).K[0], exact, c.tol);
      EXPECT_NEAR(kp(1 - f, -c.g).K[0], -exact, c.tol);
    }
  }
}

// dK is the derivative of K with respect to the signed skewness, in both
// branches and in the flat part below the lower bound (h1^3 <= H).
TEST(Kpvalue, DerivativeMatchesFiniteDifferences) {
  struct Case {
    double g, f;
  };
  for (Case c : {Case{0.5, 0.99}, Case{-0.5, 0.1}, Case{0.9, 0.02}, Case{2.0, 0.99}, Case{-2.0, 0.3},
                 Case{4.0, 0.7}, Case{3.0, 0.001}}) {
    SCOPED_TRACE(testing::Message() << "g " << c.g << " f " << c.f);
    const double h = 1e-6;
    const double fd = (kp(c.f, c.g + h).K[0] - kp(c.f, c.g - h).K[0]) / (2 * h);
    EXPECT_NEAR(kp(c.f, c.g).dK[0], fd, 1e-6 * std::max(1.0, std::abs(fd)));
  }
}

}  // namespace
}  // namespace zorv

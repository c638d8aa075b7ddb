// The quadrature map between the covariances of the central and the
// non-central moments, and the limits' symmetry and smoothing in the skew.
#include <gtest/gtest.h>

#include <cmath>

#include "b17c/limits.hpp"

namespace zorv::b17c {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

const std::vector<std::pair<Span, double>> kSystematic{{{-INFINITY, INFINITY}, 68}};

// A covariance of (mean, variance, skew) with every correlation present,
// about a mean away from zero so that the mean's terms count.
const Vector3d kC{0.3, 0.02, 0.4};
Matrix3d spread() {
  Matrix3d S;
  S << 3e-4, 1.5e-5, 2e-3,
       1.5e-5, 1.2e-5, 4e-4,
       2e-3, 4e-4, 0.1;
  return S;
}

TEST(B17cLimits, QuadratureMapAgainstClosedForms) {
  const Matrix3d S = spread();
  // The mean loads on the normal z0 (a) and on the variance's gamma z1 (b);
  // z1 = (G - alpha)/sqrt(alpha) has skew 2/sqrt(alpha), kurtosis 3 + 6/alpha.
  const double s = std::sqrt(S(1, 1)), b = S(0, 1) / s, a = std::sqrt(S(0, 0) - b * b);
  const double alpha = kC[1] * kC[1] / S(1, 1), g1 = 2 / std::sqrt(alpha), k1 = 3 + 6 / alpha;
  const double cu = kC[0];
  // Cov(u, v + u^2) needs moments to degree 3: both rules are exact.
  const double c12 = S(0, 1) + 2 * cu * S(0, 0) + b * b * b * g1;
  // Var(v + u^2) needs degree 4: the three-node rules only.
  const double v22 = S(1, 1) + 4 * cu * cu * S(0, 0) + (3 * a * a * a * a + 6 * a * a * b * b + b * b * b * b * k1 - S(0, 0) * S(0, 0)) +
                     4 * cu * S(0, 1) + 2 * s * b * b * g1 + 4 * cu * b * b * b * g1;
  const Matrix3d n3 = noncentralcovariance(kC, S, {3, 3, 3}), n2 = noncentralcovariance(kC, S, {2, 2, 3});
  EXPECT_NEAR(n3(0, 0), S(0, 0), 1e-15);
  EXPECT_NEAR(n3(0, 1) / c12, 1, 1e-12);
  EXPECT_NEAR(n2(0, 1) / c12, 1, 1e-12);
  EXPECT_NEAR(n3(1, 1) / v22, 1, 1e-12);
  EXPECT_GT(std::fabs(n2(1, 1) / v22 - 1), 1e-6);  // the two-node rule is not exact there

  // A small spread maps as the delta method: J S J', J = d(E X, E X^2, E X^3)/d(mean, var, skew).
  const double u = kC[0], v = kC[1], g = kC[2];
  Matrix3d J;
  J << 1, 0, 0,
       2 * u, 1, 0,
       3 * v + 3 * u * u, 1.5 * g * std::sqrt(v) + 3 * u, v * std::sqrt(v);
  const double eps = 1e-6;
  const Matrix3d lin = J * S * J.transpose(), small = noncentralcovariance(kC, eps * S, {3, 3, 3}) / eps;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(small(i, j) / lin(i, j), 1, 1e-4) << i << j;
}

TEST(B17cLimits, CentralCovarianceInvertsTheMap) {
  const Matrix3d S = spread();
  const Matrix3d image = noncentralcovariance(kC, S, {3, 3, 3});
  for (const auto& back : {centralcovariance(kC, image), continuedcovariance(kC, image)}) {
    ASSERT_TRUE(back.has_value());
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR((*back)(i, j) / S(i, j), 1, 1e-9) << i << j;
  }
  // Ex1 (68 systematic years): the mean's variance stays sd^2/n; the skew's
  // is below the delta method's, n Var = mu6 - 6 mu4 + 9 + g^2 (9 mu4/4 + 35/4) - 3 g mu5
  // with the P3 moments mu4 = 3 + 1.5 g^2, mu5 = 10 g + 3 g^3, mu6 = 15 + 32.5 g^2 + 7.5 g^4.
  const double g = 0.3966, sd = 0.14029;
  const double mu4 = 3 + 1.5 * g * g, mu5 = 10 * g + 3 * g * g * g, mu6 = 15 + 32.5 * g * g + 7.5 * g * g * g * g;
  const double delta = (mu6 - 6 * mu4 + 9 + g * g * (9 * mu4 / 4 + 35.0 / 4) - 3 * g * mu5) / 68;
  const Matrix3d ex1 = emacovariance({3.3286, sd, g}, kSystematic, {});
  EXPECT_NEAR(ex1(0, 0) / (sd * sd / 68), 1, 1e-9);
  EXPECT_NEAR(delta, 0.1097, 1e-4);
  EXPECT_LT(ex1(2, 2), 0.95 * delta);
  // No positive definite spread: no map.
  EXPECT_FALSE(centralcovariance(kC, Matrix3d::Constant(std::nan(""))).has_value());
  EXPECT_FALSE(centralcovariance(kC, -Matrix3d::Identity()).has_value());
}

QuantileLimits at(double skew, double aep) {
  return quantilelimits({3, 0.25, skew}, kSystematic, {}, {aep}).front();
}

TEST(B17cLimits, MirrorImageInTheSkew) {
  // X -> -X turns skew g into -g and AEP p into 1 - p: the limits swap.
  for (double g : {0.0, 0.03, 0.4, 1.2}) {
    for (double p : {0.5, 0.1, 0.01, 0.002}) {
      SCOPED_TRACE(testing::Message() << "skew " << g << " aep " << p);
      const QuantileLimits a = at(g, p), b = at(-g, 1 - p);
      EXPECT_NEAR(a.x - 3, -(b.x - 3), 1e-9);
      EXPECT_NEAR(a.upper - 3, -(b.lower - 3), 1e-6);
      EXPECT_NEAR(a.lower - 3, -(b.upper - 3), 1e-6);
      EXPECT_LT(a.lower, a.x);
      EXPECT_GT(a.upper, a.x);
    }
  }
}

TEST(B17cLimits, SmoothAcrossTheMixingBandAndBeyondTheSkewClamp) {
  // Near zero skew the covariances are mixed from +-0.08: no jump at the edge.
  for (double p : {0.01, 0.002}) {
    const QuantileLimits in = at(0.0799, p), out = at(0.0801, p);
    EXPECT_NEAR(in.upper, out.upper, 2e-4);
    EXPECT_NEAR(in.lower, out.lower, 2e-4);
  }
  // Beyond +-1.41 (where s_y is differentiated at the clamp) the limits stay finite and ordered.
  for (double g : {1.6, -1.6, 2.5}) {
    const QuantileLimits q = at(g, 0.01);
    EXPECT_TRUE(std::isfinite(q.lower) && std::isfinite(q.upper)) << g;
    EXPECT_LT(q.lower, q.x);
    EXPECT_GT(q.upper, q.x);
  }
}

}  // namespace
}  // namespace zorv::b17c

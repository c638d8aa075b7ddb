// Pearson type III by its moments, the distribution EMA works with.
//
//   X = mean + sd Z,  Z = (gamma / 2) (Y - alpha),  Y ~ Gamma(alpha, 1),  alpha = 4 / gamma^2
//   gamma > 0: F(x) = P(alpha, y);  gamma < 0: F(x) = 1 - P(alpha, y);  y = alpha + 2 z / gamma
//   x(aep) = mean + sd K(gamma, aep)
//
// For |gamma| < 0.02 alpha overflows the incomplete gamma; every function is
// then the cubic Lagrange interpolant of its values at gamma = -0.02, -0.01,
// 0.01, 0.02 (gamma = 0 is the normal distribution, which the interpolant
// reproduces to about 1e-9).
#pragma once

#include "distributions/numeric.hpp"

namespace zorv::b17c {

// Boost.Math quiet and in double throughout (no promotion to long double):
// the incomplete gamma and beta functions are then several times faster and
// still good to a few ulps.
using Fast = boost::math::policies::normalise<num::Quiet, boost::math::policies::promote_double<false>>::type;

struct Moments {
  double mean, sd, skew;
};

// P(X <= x).
double p3cdf(const Moments& m, double x);
// Frequency factor K: (x - mean)/sd of the value exceeded with probability aep.
double p3k(double skew, double aep);
inline double p3quantile(const Moments& m, double aep) { return m.mean + m.sd * p3k(m.skew, aep); }

// Moments of Z = (X - mean)/sd given a < X < b (a may be -inf, b inf):
// z[k] = E[Z^k | a < X < b] for k = 0..K (K <= 6). Returns P(a < X < b).
// When that probability underflows, Z is taken at the end point nearer the
// mean (and 0 returned).
double p3partial(const Moments& m, double a, double b, int K, double* z);

}  // namespace zorv::b17c

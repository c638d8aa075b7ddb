// Numerical functions shared by the distribution families: the gamma function
// that never throws, digamma/trigamma (psi) and the Pearson type III frequency
// factor (kpvalue).
#pragma once

#include "types.hpp"

namespace zorv {

// Γ(x) by Boost.Math with every error ignored: NaN at the poles (0, -1, -2,
// ...) and outside the domain, ±Inf on overflow, 0 on underflow. Negative
// non-integer arguments are fine.
double Gamma(double x);

// Digamma p = ψ(ut) and trigamma p1 = ψ'(ut): the asymptotic series at ut + 2,
// brought back to ut by the recurrence. Meant for ut > 0; no range reduction.
struct Psi {
  double p, p1;
};
Psi psi(double ut);

// Frequency factor K of the Pearson type III distribution of scale a and shape
// b (skewness tc = 2 sign(a)/sqrt(b)) at each non-exceedance probability f, so
// that x(f) = mean + K sd, and dK = dK/dtc. Cornish-Fisher series for
// 0 < |tc| <= 1, Kirby's modified Wilson-Hilferty transformation above.
struct Kp {
  Vec K, dK;
};
Kp kpvalue(const Vec& f, double a, double b);

}  // namespace zorv

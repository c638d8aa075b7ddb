// Four-parameter kappa distribution (Hosking 1994).
//
//   para = xi (location), alpha > 0 (scale), k, h (shapes)
//   x(F) = xi + (alpha/k) [1 - ((1 - F^h)/h)^k]
//   F(x) = [1 - h (1 - k (x - xi)/alpha)^(1/k)]^(1/h)
//
// h -> 0 gives the GEV, h = -1 the generalized logistic, h = 1 the generalized
// Pareto; k -> 0 and h -> 0 are limits handled as explicit branches.
// Upper bound xi + alpha/k for k > 0; lower bound xi + alpha (1 - h^-k)/k for
// h > 0, xi + alpha/k for h <= 0 and k < 0, none otherwise.
#pragma once

#include <array>
#include <string>

namespace zorv::regional {

struct Kappa {
  double xi = 0, alpha = 1, k = 0, h = 0;
};

// Quantile at F in [0, 1] (the support bounds at 0 and 1).
double kapquantile(const Kappa& p, double F);
// Distribution function; 0 and 1 outside the support.
double kapcdf(const Kappa& p, double x);
// Density; 0 outside the support.
double kapdensity(const Kappa& p, double x);

// L-moments l1, l2, t3, t4, t5 of the parameters. ok false (and NaN values)
// when they do not exist: alpha <= 0, k <= -1, or h < 0 with k h <= -1, or a
// gamma ratio that overflows.
struct KappaLmoments {
  bool ok = false;
  std::array<double, 5> lmom{};  // l1, l2, t3, t4, t5
};
KappaLmoments kaplmom(const Kappa& p);

// Fit by L-moments (Hosking's PELKAP): Newton-Raphson on (k, h) so that
// tau3(k, h) = t3 and tau4(k, h) = t4, started at the GPA shape of t3 and
// h = 1.001, at most 20 steps of at most 10 halvings each.
// code: 0 fitted; 1 invalid L-moments (l2 <= 0, |t3| or |t4| >= 1, t4 at or
// below (5 t3^2 - 1)/4); 2 (t3, t4) on or above the GLO curve (1 + 5 t3^2)/6;
// 3 no convergence in 20 steps; 4 no progress in 10 halvings; 5 overflow in
// the iteration; 6 overflow in the location and scale.
struct KappaFit {
  Kappa para;   // NaN when code != 0
  int code = 1;
};
KappaFit pelkap(double l1, double l2, double t3, double t4);
// Text of a pelkap code.
std::string kapcodetext(int code);

// The kappa of the regional tests: pelkap, and where it fails, the
// generalized logistic of (l1, l2, t3) as the kappa with h = -1 (the largest
// t4 a kappa can have at that t3). glo tells which one; code keeps the
// pelkap code. NaN parameters when neither can be fitted.
struct RegionalKappa {
  Kappa para;
  int code = 1;
  bool glo = false;
  bool ok = false;
  std::string reason;  // empty when ok
};
RegionalKappa fitregionalkappa(double l1, double l2, double t3, double t4);

}  // namespace zorv::regional

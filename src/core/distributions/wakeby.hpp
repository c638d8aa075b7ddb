// Wakeby distribution, codes wk5 (five parameters) and wk4 (location fixed at 0).
//
//   wk5 para = [m, a, b, c, d]   (location, scale, shape, scale, shape)
//   wk4 para = [0, a, b, c, d]   (element 1 is always 0; wk4q is wk5q)
//   x(F) = m + a (1 - (1 - F)^b) - c (1 - (1 - F)^(-d))
//
// Defined by its quantile function only: there is no distribution function.
// Support: lower bound x(0) = m; for d > 0 unbounded above, for d < 0 upper
// bound m + a - c. The shape d governs the upper tail, d > 0 heavy
// ((1 - F)^(-d) grows without bound), b the lower part of the distribution.
// The signs are Hosking's (a = alpha/beta, c = gamma/delta in his notation).
//
// PWMs of the quantile function, Mr = E[x (1 - F)^r] (they exist for
// r + 1 + b > 0 and d < r + 1):
//   Mr = m/(r + 1) + a b/((r + 1)(r + 1 + b)) + c d/((r + 1)(r + 1 - d))
// The fits invert these in closed form (Landwehr, Matalas and Wallis): two
// linear equations in the shapes, reduced to a quadratic whose discriminant
// can be negative; then the scales (and for wk5 the location) from M0 and M1.
// The square root of a negative discriminant is taken in complex arithmetic
// and the validity rule makes each parameter real or NaN at the end.
//
// No iteration: the fits are closed form and have no pass bound.
#pragma once

#include "distributions/family.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// PWM fit from malpha = [M0 .. M3]; M4 is not read. lmom and tau are ignored.
Vec wk4fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// The wk5 quantile function on [0, a, b, c, d].
Quantiles wk4q(const Vec& f, const Vec& rpara, const Vec& spara);
// No standard error: zeros of the shape of f.
CVec wk4std(const Vec& f, const Vec& spara, double n);

// PWM fit from malpha = [M0 .. M4]. lmom and tau are ignored.
// A fit with d >= 1 (infinite mean: the PWMs cannot exist) or whose quantile
// function is not increasing is no distribution: NaN parameters (wk4 keeps its
// leading 0) and the reason under the at-site line.
Vec wk5fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
Quantiles wk5q(const Vec& f, const Vec& rpara, const Vec& spara);
// No standard error: zeros of the shape of f.
CVec wk5std(const Vec& f, const Vec& spara, double n);

}  // namespace zorv

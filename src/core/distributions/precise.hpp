// Moment formulas of gev and glg that cancel near a zero shape: D = g2 - g1^2
// is O(k^2) and the sixth central moment O(k^6), so that in double precision
// their ratios lose about |k|^-6 of the rounding (every digit at |k| = 0.002).
// Below |k| = 0.07 (where the double evaluation, its psi series included,
// still holds 5 digits, and rapidly fewer below) they are evaluated in
// 50-digit binary floating point, with |k| below 1e-7 taken as 1e-7 (of its
// sign; k = 0 as 1e-7): the functions are continuous there to about 1e-7.
// Only the parts that depend on k alone need the 50 digits; the terms of each
// return period cancel to O(k) and O(k^2) of their size, so long double (19
// digits) keeps 12 of them at |k| = 1e-7.
#pragma once

#include <cmath>
#include <type_traits>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include "distributions/special.hpp"

namespace zorv {

using Precise = boost::multiprecision::cpp_bin_float_50;

inline constexpr double precisebelow = 0.07;

// The arithmetic of the per-return-period terms beside k-only parts in R.
template <class R>
using PointOf = std::conditional_t<std::is_same_v<R, double>, double, long double>;

// The shape at which the precise evaluation runs.
inline double preciseshape(double k) { return std::abs(k) < 1e-7 ? (k < 0 ? -1e-7 : 1e-7) : k; }

// Γ and ψ: in double as the families have always had them, and in Precise.
inline double gammaof(double x) { return Gamma(x); }
inline double digammaof(double x) { return psi(x).p; }
inline Precise gammaof(const Precise& x) { return boost::math::tgamma(x); }
inline Precise digammaof(const Precise& x) { return boost::math::digamma(x); }

}  // namespace zorv

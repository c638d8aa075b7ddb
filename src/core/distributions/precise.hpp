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

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/tools/toms748_solve.hpp>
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

// The moment shape equations of gev and glg: g_r = exp(L(r k)), the r-th
// moment of the reduced variate's k-th power, with L(z) = l1 z + sum c_j z^j
// (j >= 2) its log. Skewness sign(k) N/D^1.5 with D = g2 - g1^2 and
// N = -g3 + 3 g1 g2 - 2 g1^3, and D/(g1 k)^2.
struct MomentShape {
  long double skew, var;
};

// The coefficients c_j, j = 0..40 (c_0 = c_1 = 0).
using ShapeSeries = std::array<long double, 41>;

// Below |k| = 0.1 the cancelling N (O(k^3) from O(1) terms) is summed as a
// series in k: with a = h_2, b = h_3, h_r = ln(g_r/g1^r) = sum c_j (r^j - r) k^j,
// N/g1^3 = -(b - 3a) - sum_{m>=2} (b^m - 3a^m)/m!, and b - 3a summed with its
// O(k^2) terms cancelled exactly; in long double, to about 1e-19 of Cs through
// k = 0. Above it, gr(r, k) in long double loses at most 1e-16 of Cs.
template <class G>
MomentShape momentshape(const ShapeSeries& c, long double k, G gr) {
  using std::abs;
  using std::pow;
  if (abs(k) >= 0.1L) {
    const long double g1 = gr(1, k), g2 = gr(2, k), g3 = gr(3, k);
    const long double D = g2 - g1 * g1, N = -g3 + 3 * g1 * g2 - 2 * g1 * g1 * g1;
    return {(k < 0 ? -1 : 1) * N / pow(D, 1.5L), D / (g1 * g1 * k * k)};
  }
  // a' = a/k^2, b' = b/k^2 and d' = (b - 3a)/k^3.
  // 2^j and 3^j as running products: exact in long double through j = 40.
  long double a = 0, b = 0, d = 0, k2 = 1, k3 = 1, p2 = 2, p3 = 3;  // k^(j-2), k^(j-3)
  for (int j = 2; j < static_cast<int>(c.size()); ++j) {
    p2 *= 2, p3 *= 3;
    a += c[j] * (p2 - 2) * k2;
    b += c[j] * (p3 - 3) * k2;
    if (j >= 3) d += c[j] * (p3 - 3 * p2 + 3) * k3, k3 *= k;
    k2 *= k;
  }
  // N/(g1 k)^3 = -(d' + sum_{m>=2} k^(2m-3) (b'^m - 3a'^m)/m!)
  long double n3 = d, am = a * a, bm = b * b, km = k, fact = 2;
  for (int m = 2; m < 40; ++m) {
    const long double t = km * (bm - 3 * am) / fact;
    n3 += t;
    if (abs(t) <= 1e-22L * abs(n3)) break;
    am *= a, bm *= b, km *= k * k, fact *= m + 1;
  }
  const long double ak = a * k * k;
  const long double var = a * (ak == 0 ? 1 : std::expm1(ak) / ak);  // expm1(h_2)/k^2
  return {-n3 / pow(var, 1.5L), var};
}

// The root of cs = s(k) for a skewness s that falls with k on (lo, hi):
// bracketed outward from the start k0 (0 when k0 is not inside), then closed
// by TOMS 748 to the last bits of k. NaN when s does not cross cs there.
template <class S>
double shaperoot(S skew, double cs, double k0, double lo, double hi) {
  using std::abs;
  if (!std::isfinite(cs)) return NaN;
  if (!(k0 > lo && k0 < hi)) k0 = 0;
  auto f = [&](double k) { return static_cast<double>(skew(k) - cs); };
  double a = k0, fa = f(a);
  if (fa == 0) return a;
  const bool up = fa > 0;  // the root lies above k0
  double b = a, fb = fa, step = 1e-3;
  for (int pass = 0; std::isfinite(fb) && (fb > 0) == up; ++pass) {
    const double end = up ? hi : lo;
    double next = up ? b + step : b - step;
    if (up ? next >= end : next <= end) next = b + (end - b) / 2;
    if (pass == 200 || next == b) return NaN;
    a = b, fa = fb;
    b = next, fb = f(b);
    step *= 2;
  }
  if (!std::isfinite(fa) || !std::isfinite(fb)) return NaN;
  if (fb == 0) return b;
  if (a > b) std::swap(a, b), std::swap(fa, fb);
  // Closed within 4 eps of k (TOMS 748 stalls below that on negative ends).
  auto close = [](double x, double y) {
    return abs(x - y) <= 4 * std::numeric_limits<double>::epsilon() * std::min(abs(x), abs(y)) || abs(x - y) < 1e-300;
  };
  std::uintmax_t iters = 200;
  const auto r = boost::math::tools::toms748_solve(f, a, b, fa, fb, close, iters);
  if (iters >= 200) return NaN;
  return r.first + (r.second - r.first) / 2;
}

}  // namespace zorv

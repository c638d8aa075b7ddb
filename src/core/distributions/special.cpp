/*
 * Evaluates the gamma function, digamma with trigamma, and the Pearson type III frequency factor
 * with its derivative in the skewness. The three share no state and can be called in any order.
 * Gamma answers extreme arguments itself and leaves the rest to Boost; psi is a fixed closed
 * expression; kpvalue folds negative skewness onto positive, picks an approximation by its size,
 * and undoes the fold on each result.
 */
#include "distributions/special.hpp"

#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>

#include "distributions/numeric.hpp"

namespace zorv {

namespace {

using num::poly;
using num::Quiet;
using num::sign;

double erfinv(double x) { return boost::math::erf_inv(x, Quiet()); }

}  // namespace

// Far out Boost's reflection converts x to an int (undefined past INT_MAX), so
// these ends are answered here: overflow above 172, a pole at an integer, and
// below -180 a magnitude under pi / 180! that underflows, with the sign (-1)^ceil(-x).
double Gamma(double x) {
  // A NaN argument fails both range tests and goes on to Boost.
  if (x > 172) return HUGE_VAL;
  if (x < -180) {
    if (x == std::floor(x)) return std::nan("");
    // An even floor means a positive sign: -201.5 has floor -202 and gives 0.0, while -200.5 has
    // floor -201 and gives -0.0.
    return std::fmod(std::floor(x), 2.0) == 0 ? 0.0 : -0.0;
  }
  return boost::math::tgamma(x, Quiet());
}

// The shift by 2 is undone term by term: at ut = 1 the series runs at uu = 3, then p loses 1/2 and
// 1, and p1 gains 1/4 and 1. The last terms divide by ut, so ut = 0 is excluded.
Psi psi(double ut) {
  using std::pow;
  const double uu = ut + 2;
  const double p = std::log(uu) - 0.5 / uu - 0.08333333333333333 / pow(uu, 2) +
                   0.008333333333333333 / pow(uu, 4) - 0.003968253968253968 / pow(uu, 6) +
                   0.004166666666666667 / pow(uu, 8) - 0.007575757575757576 / pow(uu, 10) -
                   1 / ((uu - 2) + 1) - 1 / ut;
  const double p1 = 1 / uu + 0.5 / pow(uu, 2) + 0.16666666666666666 / pow(uu, 3) -
                    0.03333333333333333 / pow(uu, 5) + 0.023809523809523808 / pow(uu, 7) -
                    0.03333333333333333 / pow(uu, 9) + 0.07575757575757576 / pow(uu, 11) +
                    1 / pow(uu - 1, 2) + 1 / pow(uu - 2, 2);
  return {p, p1};
}

Kp kpvalue(const Vec& f, double a, double b) {
  using std::pow;
  // b = 4 gives |tc| = 1, the last value handled by the series; a smaller positive b goes to the
  // transformation. With a < 0 and b = 4, tc = -1 is folded to 1, and f = 0.9 is evaluated at p =
  // 0.1.
  double tc = 2 * sign(a) / std::sqrt(b);
  const bool kms = tc < 0;  // negative skew: K(f, -tc) = -K(1 - f, tc)
  if (kms) tc = -tc;

  // Kirby's polynomials in tc and their derivatives.
  static constexpr double cG[] = {-0.00385205, 1.00426, 0.00651207, -0.0149166, 0.00163945, -0.0000583804};
  static constexpr double cA1[] = {0.00199447, 0.48489, 0.0230935, -0.0152435, 0.00160597, -0.000055869};
  static constexpr double cB[] = {0.990562, 0.0319647, -0.0274231, 0.00777405, -0.000571184, 0.0000142077};
  static constexpr double cH[] = {-0.00365164, 0.0175924, -0.0121835, 0.007826, -0.000777686, 0.000025731};
  // The cd tables are the term-by-term derivatives of the tables above, constant term first: 2 *
  // 0.00651207 = 0.01302414. Changing a coefficient there means changing its partner here.
  static constexpr double cdG[] = {1.00426, 0.01302414, -0.0447498, 0.0065578, -0.000291902};
  static constexpr double cdA1[] = {0.48489, 0.046187, -0.0457305, 0.00642388, -0.000279345};
  static constexpr double cdB[] = {0.0319647, -0.0548462, 0.02332215, -0.002284736, 0.0000710385};
  static constexpr double cdH[] = {0.0175924, -0.024367, 0.023478, -0.003110744, 0.000128655};

  Kp r{Vec(f.size()), Vec(f.size())};
  for (size_t i = 0; i < f.size(); ++i) {
    const double p = kms ? 1 - f[i] : f[i];
    // Standard normal quantile of p; p = 0.5 gives u = 0.
    const double u = 1.4142135623730951 * erfinv(2 * p - 1);
    double K, dK;
    if (tc == 0) {
      K = u;
      dK = 0;
    } else if (tc > 0 && tc <= 1) {
      // Cornish-Fisher expansion to tc^6.
      const double t1 = pow(u, 2) - 1;
      const double t2 = pow(u, 3) - 7 * u;
      const double t3 = 6 * pow(u, 4) + 14 * pow(u, 2) - 32;
      const double t4 = 9 * pow(u, 5) + 256 * pow(u, 3) - 433 * u;
      const double t5 = 12 * pow(u, 6) - 143 * pow(u, 4) - 923 * pow(u, 2) + 1472;
      const double t6 = 3753 * pow(u, 7) + 4353 * pow(u, 5) - 289517 * pow(u, 3) - 289717 * u;
      K = u + tc / 2 / 3 * t1 + pow(tc, 2) / 16 / 9 * t2 - pow(tc, 3) / 32 / 405 * t3 +
          pow(tc, 4) / 128 / 4860 * t4 + pow(tc, 5) / 256 / 25515 * t5 + pow(tc, 6) / 1024 / 9185400 * t6;
      // Derivative of K term by term, with the split divisors multiplied together: tc^2 / 16 / 9
      // becomes 2 tc / 144.
      dK = (1.0 / 6) * t1 + (2 * tc / 144) * t2 - (3 * pow(tc, 2) / 12960) * t3 +
           (4 * pow(tc, 3) / 622080) * t4 + (5 * pow(tc, 4) / 6531840) * t5 +
           (6 * pow(tc, 5) / 9405849600) * t6;
    } else {
      // Modified Wilson-Hilferty transformation (tc > 1 or not a number).
      const double G = poly(cG, tc), A1 = poly(cA1, tc), B = poly(cB, tc), H = poly(cH, tc);
      const double dG = poly(cdG, tc), dA1 = poly(cdA1, tc), dB = poly(cdB, tc), dH = poly(cdH, tc);
      const double A = 1 / A1;
      const double dA = -A * A * dA1;
      const double h1 = 1 - pow(G / 6, 2) + (G / 6) * u;
      // The constant is 1/18, from differentiating (G/6)^2 into 2 G dG / 36.
      const double dh1 = -0.05555555555555555 * G * dG + (u / 6) * dG;
      const double h13 = pow(h1, 3);
      // The cube is bounded below by H. Each branch differentiates the expression it used, so dK
      // stays consistent with K on either side of the bound.
      if (h13 > H) {
        K = A * (h13 - B);
        dK = dA * (h13 - B) + A * (3 * pow(h1, 2) * dh1 - dB);
      } else {
        K = A * (H - B);
        dK = dA * (H - B) + A * (dH - dB);
      }
    }
    // Only K changes sign. In dK the minus from the reflection and the minus from differentiating
    // by -tc cancel, so it is already the derivative in the signed skewness.
    r.K[i] = kms ? -K : K;
    r.dK[i] = dK;
  }
  return r;
}

}  // namespace zorv

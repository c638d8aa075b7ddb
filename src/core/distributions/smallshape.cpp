/*
 * Multiplies out truncated power series in high precision once, then evaluates them cheaply in
 * long double. The Taylor coefficients of F, which gammaseries and reflectionseries can supply,
 * enter through Formulas; the Table constructor combines them into moment series and strips their
 * vanishing leading terms, and Table::at only evaluates and divides the results. Source series
 * carry terms + 1 coefficients because differentiation uses up one, while products and scaled
 * series carry exactly terms.
 */
#include "distributions/smallshape.hpp"

#include <algorithm>
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/zeta.hpp>
#include <stdexcept>

namespace zorv::smallshape {

namespace {

// Cauchy product cut off at `terms`: contributions with i + j >= terms are dropped. Both operands
// need at least `terms` coefficients, and a longer one has its tail ignored.
Series mul(const Series& a, const Series& b) {
  Series c(terms, Precise(0));
  for (int i = 0; i < terms; ++i)
    if (a[i] != 0)
      for (int j = 0; i + j < terms; ++j) c[i + j] += a[i] * b[j];
  return c;
}
}  // namespace

Series operator*(const Series& a, const Series& b) { return mul(a, b); }
Series operator*(double s, const Series& a) {
  Series c = a;
  for (auto& v : c) v *= s;
  return c;
}
Series operator+(const Series& a, const Series& b) {
  // The sum takes the length of a, while b is read only up to `terms`.
  Series c = a;
  for (int i = 0; i < terms; ++i) c[i] += b[i];
  return c;
}
Series operator-(const Series& a, const Series& b) { return a + (-1.0) * b; }

Series constant(const Precise& c) {
  Series s(terms, Precise(0));
  s[0] = c;
  return s;
}
Series identity() {
  Series s(terms, Precise(0));
  s[1] = 1;
  return s;
}

// F(r k) from the coefficients of F.
Series scaled(const Series& F, int r) {
  // Coefficient j is multiplied by r^j, kept as a running product: for r = 3, c[2] = 9 F[2].
  Series c(terms);
  Precise rj = 1;
  for (int j = 0; j < terms; ++j, rj *= r) c[j] = F[j] * rj;
  return c;
}
namespace {

// w F'(r k).
Series derivative(const Series& F, int r, double w) {
  // Coefficient j of F'(rk) is (j + 1) F[j + 1] r^j, so r = 2 gives c[1] = 4 w F[2]. The last pass
  // reads F[terms], hence F must hold terms + 1 coefficients.
  Series c(terms);
  Precise rj = 1;
  for (int j = 0; j < terms; ++j, rj *= r) c[j] = w * (j + 1) * F[j + 1] * rj;
  return c;
}

// k^m times the rest, m the order of the first coefficient that does not
// vanish (the cancelled ones are zero to the 50 digits).
Shifted shifted(const Series& s) {
  // With m = 2, coefficients 2 to 65 are kept. A series that is zero throughout ends with m =
  // terms and an empty c, which evaluates to 0.
  Shifted r;
  while (r.m < terms && abs(s[r.m]) < 1e-30) ++r.m;
  for (int j = r.m; j < std::min(terms, r.m + 64); ++j) r.c.push_back(static_cast<long double>(s[j]));
  return r;
}

}  // namespace

// Dividing by k^power only lowers m: a numerator starting at k^3 over k^2 gives m = 1. A negative
// m would mean a pole at k = 0, which Shifted cannot represent, so it throws.
Shifted over(const Series& num, int power) {
  Shifted s = shifted(num);
  s.m -= power;
  if (s.m < 0) throw std::logic_error("smallshape::over: the numerator does not vanish to the order divided by");
  return s;
}

// The cancellation relies on F[0] = 1, as both exponential series give: D then starts at 1 - 1 =
// 0. Index r of g and dg is the multiple of k, so slot 0 stays unused.
Table::Table(const Formulas& f) {
  Series g[7], dg[4];
  for (int r = 1; r <= 6; ++r) g[r] = scaled(f.F, r);
  for (int r = 1; r <= 3; ++r) dg[r] = derivative(f.F, r, std::pow(r, f.p));
  const Series g1sq = g[1] * g[1];
  const Series D = g[2] - g1sq;
  // With g[r] as raw moments this is minus the third central moment, and M5 is likewise minus the
  // fifth; at() applies the sign of k to both.
  const Series N = (3.0 * (g[1] * g[2]) - 2.0 * (g1sq * g[1])) - g[3];
  const Series dD = f.cD * dg[2] - 2.0 * (g[1] * dg[1]);
  const Series P = ((3.0 * (dg[1] * g[2]) + f.c2 * (g[1] * dg[2])) - 6.0 * (g1sq * dg[1])) - f.c3 * dg[3];
  const Series g1p3 = g1sq * g[1], g1p4 = g1sq * g1sq;
  const Series M4 = (g[4] - 4.0 * (g[1] * g[3]) + 6.0 * (g[2] * g1sq)) - 3.0 * g1p4;
  const Series M5 = (5.0 * (g[1] * g[4]) - 10.0 * (g1sq * g[3]) + 10.0 * (g1p3 * g[2]) - 4.0 * (g1p4 * g[1])) - g[5];
  const Series M6 = g[6] - 6.0 * (g[1] * g[5]) + 15.0 * (g1sq * g[4]) - 20.0 * (g1p3 * g[3]) +
                    15.0 * (g1p4 * g[2]) - 5.0 * (g1p4 * g1sq);
  g1_ = shifted(g[1]);
  dg1_ = shifted(dg[1]);
  D_ = shifted(D);
  dD_ = shifted(dD);
  N_ = shifted(N);
  // The difference is formed as a series, so its leading terms cancel in high precision before the
  // conversion to long double.
  Z_ = shifted(D * P - 1.5 * (N * dD));
  M4_ = shifted(M4);
  M5_ = shifted(M5);
  M6_ = shifted(M6);
}

// k must not be 0: D vanishes there and the ratios below become 0/0. The odd-order results take
// the sign s of k, the even-order ones do not.
Parts Table::at(double kd) const {
  using std::pow;
  using std::sqrt;
  const long double k = kd, s = kd > 0 ? 1 : -1;
  Parts p;
  p.g1 = g1_.at(k);
  p.dg1 = dg1_.at(k);
  p.D = D_.at(k);
  p.dD = dD_.at(k);
  const long double D = p.D, N = N_.at(k);
  // dγ1/dk = s (D^1.5 P - 1.5 D^0.5 N dD)/D^3 = s D^0.5 Z/D^3
  p.pgk = s * sqrt(D) * Z_.at(k) / (D * D * D);
  p.gam[0] = static_cast<double>(s * N / pow(D, 1.5L));
  p.gam[1] = static_cast<double>(M4_.at(k) / (D * D));
  p.gam[2] = static_cast<double>(s * M5_.at(k) / pow(D, 2.5L));
  p.gam[3] = static_cast<double>(M6_.at(k) / (D * D * D));
  return p;
}

namespace {

// exp(L) for L[0] = 0: n F_n = Σ_{j=1..n} j L_j F_{n-j}.
Series expseries(const Series& L) {
  // The recurrence comes from F' = L' F. It gives F[1] = L[1] and F[2] = L[2] + L[1]^2 / 2; L must
  // reach index terms, and L[0] is not read.
  Series F(terms + 1, Precise(0));
  F[0] = 1;
  for (int n = 1; n <= terms; ++n) {
    Precise s = 0;
    for (int j = 1; j <= n; ++j) s += j * L[j] * F[n - j];
    F[n] = s / n;
  }
  return F;
}

}  // namespace

// ln Γ(1 + x) = -γ x + Σ_{j>=2} (-1)^j ζ(j) x^j / j
Series gammaseries() {
  // The linear coefficient is set apart because ζ has a pole at 1, so the sum can only start at j
  // = 2.
  Series L(terms + 1, Precise(0));
  L[1] = -boost::math::constants::euler<Precise>();
  for (int j = 2; j <= terms; ++j) L[j] = (j % 2 == 0 ? 1 : -1) * boost::math::zeta(Precise(j)) / j;
  return expseries(L);
}

// ψ(1 + x) = -γ + Σ_{j>=2} (-1)^j ζ(j) x^(j-1)
Series digammaseries() {
  // The loop runs to terms + 1 because ζ(j) lands in c[j - 1]; this fills the last slot, c[terms].
  Series c(terms + 1, Precise(0));
  c[0] = -boost::math::constants::euler<Precise>();
  for (int j = 2; j <= terms + 1; ++j) c[j - 1] = (j % 2 == 0 ? 1 : -1) * boost::math::zeta(Precise(j));
  return c;
}

// ln(Γ(1 + x) Γ(1 - x)) = Σ_{j even} 2 ζ(j) x^j / j
Series reflectionseries() {
  // Odd powers cancel between the two logarithms and even ones double, hence the step of 2. L[2] =
  // ζ(2), so the resulting F[2] is ζ(2) as well.
  Series L(terms + 1, Precise(0));
  for (int j = 2; j <= terms; j += 2) L[j] = 2 * boost::math::zeta(Precise(j)) / j;
  return expseries(L);
}

}  // namespace zorv::smallshape

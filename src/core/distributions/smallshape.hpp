// The k-only parts of the gev and glg moment standard errors near a zero
// shape as power series in k. With g_r = F(rk) and dg_r = w_r F'(rk), the
// combinations D = g2 - g1^2 (O(k^2)), N (the third central moment), the
// fourth to sixth central moments and the numerator of dγ1/dk cancel to
// O(k^m) of their terms. Their series are multiplied out once, in 50 digits,
// from the Taylor series of F (the cancelling leading coefficients vanish
// there), and each is kept as k^m times a series without the zero
// coefficients, in long double: below |k| = 0.07 (a third of the radius of
// convergence 1/6 of F(6k)) 64 terms keep every long double digit, with no
// 50-digit arithmetic per evaluation.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "distributions/precise.hpp"

namespace zorv::smallshape {

// The k-only parts at shape k, as the moment formulas use them.
struct Parts {
  long double g1, dg1, D, dD, pgk;
  double gam[4];  // γ1 (signed), μ4/D^2, μ5/D^2.5 (signed), μ6/D^3
};

// Series c[0] + c[1] x + ... truncated at `terms` coefficients.
inline constexpr int terms = 72;
using Series = std::vector<Precise>;

// How the family builds its formulas from F: dg_r = w r^p F'(rk) with p = 0
// (gev) or 1 (glg); dD = cD dg2 - 2 g1 dg1; the numerator of dγ1/dk uses
// P = -c3 dg3 + 3 dg1 g2 + c2 g1 dg2 - 6 g1^2 dg1.
struct Formulas {
  Series F;  // Taylor coefficients of F at 0
  int p;
  double cD, c3, c2;
};

// A series kept as k^m times a series in k.
struct Shifted {
  int m = 0;
  std::vector<long double> c;
  long double at(long double k) const {
    long double s = 0;
    for (auto it = c.rbegin(); it != c.rend(); ++it) s = s * k + *it;
    for (int i = 0; i < m; ++i) s *= k;
    return s;
  }
};

// The Taylor coefficients (terms + 1 of them) of Γ(1 + x), of
// Γ(1 + x) Γ(1 - x) = πx/sin(πx) and of ψ(1 + x).
Series gammaseries();
Series reflectionseries();
Series digammaseries();

// Arithmetic of series truncated at `terms` coefficients; F(r x) from F.
Series operator*(const Series& a, const Series& b);
Series operator*(double s, const Series& a);
Series operator+(const Series& a, const Series& b);
Series operator-(const Series& a, const Series& b);
Series scaled(const Series& F, int r);
// The constant c and x as series.
Series constant(const Precise& c);
Series identity();

// num/k^power as k^m times a series; num must vanish to that order at k = 0.
Shifted over(const Series& num, int power);

// The k-only series of one family, built once.
class Table {
 public:
  explicit Table(const Formulas& f);
  Parts at(double k) const;

 private:
  Shifted g1_, dg1_, D_, dD_, N_, Z_, M4_, M5_, M6_;
};

}  // namespace zorv::smallshape

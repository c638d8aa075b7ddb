// A number that carries its gradient and Hessian with respect to three
// parameters through arithmetic (second-order forward differentiation), so a
// log-likelihood written once as a formula gives its exact score and observed
// information. Every operation applies the chain rule
//   f(a):  v = f(a.v),  g = f' a.g,  h = f' a.h + f'' a.g a.g'
#pragma once

#include <Eigen/Dense>
#include <cmath>

namespace zorv::ml {

struct Jet {
  double v = 0;
  double d[3] = {0, 0, 0};           // gradient
  double s[6] = {0, 0, 0, 0, 0, 0};  // Hessian: 00 01 02 11 12 22

  Jet() = default;
  Jet(double c) : v(c) {}  // a constant
  // Parameter i of value c.
  static Jet var(double c, int i) {
    Jet j(c);
    j.d[i] = 1;
    return j;
  }
  double g(int i) const { return d[i]; }
  double h(int i, int j) const { return s[index(i, j)]; }
  Eigen::Vector3d grad() const { return {d[0], d[1], d[2]}; }
  Eigen::Matrix3d hess() const {
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m(i, j) = h(i, j);
    return m;
  }
  static int index(int i, int j) {
    static constexpr int t[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    return t[i][j];
  }
};

namespace jetdetail {
inline constexpr int r[6] = {0, 0, 0, 1, 1, 2}, c[6] = {0, 1, 2, 1, 2, 2};
}

// f(a) from f(a.v), f'(a.v) and f''(a.v).
inline Jet chain(const Jet& a, double f, double d1, double d2) {
  using namespace jetdetail;
  Jet x;
  x.v = f;
  for (int i = 0; i < 3; ++i) x.d[i] = d1 * a.d[i];
  for (int m = 0; m < 6; ++m) x.s[m] = d1 * a.s[m] + d2 * a.d[r[m]] * a.d[c[m]];
  return x;
}

inline Jet operator+(const Jet& a, const Jet& b) {
  Jet x;
  x.v = a.v + b.v;
  for (int i = 0; i < 3; ++i) x.d[i] = a.d[i] + b.d[i];
  for (int m = 0; m < 6; ++m) x.s[m] = a.s[m] + b.s[m];
  return x;
}
inline Jet operator*(double k, const Jet& a) {
  Jet x;
  x.v = k * a.v;
  for (int i = 0; i < 3; ++i) x.d[i] = k * a.d[i];
  for (int m = 0; m < 6; ++m) x.s[m] = k * a.s[m];
  return x;
}
inline Jet operator-(const Jet& a, const Jet& b) {
  Jet x;
  x.v = a.v - b.v;
  for (int i = 0; i < 3; ++i) x.d[i] = a.d[i] - b.d[i];
  for (int m = 0; m < 6; ++m) x.s[m] = a.s[m] - b.s[m];
  return x;
}
inline Jet operator-(const Jet& a) { return (-1.0) * a; }
inline Jet operator*(const Jet& a, const Jet& b) {
  using namespace jetdetail;
  Jet x;
  x.v = a.v * b.v;
  for (int i = 0; i < 3; ++i) x.d[i] = a.v * b.d[i] + b.v * a.d[i];
  for (int m = 0; m < 6; ++m)
    x.s[m] = a.v * b.s[m] + b.v * a.s[m] + a.d[r[m]] * b.d[c[m]] + b.d[r[m]] * a.d[c[m]];
  return x;
}
inline Jet operator*(const Jet& a, double k) { return k * a; }
inline Jet operator+(const Jet& a, double k) {
  Jet x = a;
  x.v += k;
  return x;
}
inline Jet operator+(double k, const Jet& a) { return a + k; }
inline Jet operator-(const Jet& a, double k) { return a + (-k); }
inline Jet operator-(double k, const Jet& a) { return (-1.0) * a + k; }
inline Jet inv(const Jet& a) { return chain(a, 1 / a.v, -1 / (a.v * a.v), 2 / (a.v * a.v * a.v)); }
inline Jet operator/(const Jet& a, const Jet& b) { return a * inv(b); }
inline Jet operator/(const Jet& a, double k) { return (1 / k) * a; }
inline Jet operator/(double k, const Jet& a) { return k * inv(a); }
inline Jet& operator+=(Jet& a, const Jet& b) { return a = a + b; }

inline Jet log(const Jet& a) { return chain(a, std::log(a.v), 1 / a.v, -1 / (a.v * a.v)); }
inline Jet log1p(const Jet& a) {
  const double d = 1 / (1 + a.v);
  return chain(a, std::log1p(a.v), d, -d * d);
}
inline Jet exp(const Jet& a) {
  const double e = std::exp(a.v);
  return chain(a, e, e, e);
}
// a^c for a constant exponent, a > 0.
inline Jet pow(const Jet& a, double c) {
  const double p = std::pow(a.v, c);
  return chain(a, p, c * p / a.v, c * (c - 1) * p / (a.v * a.v));
}
// a^b = exp(b ln a), a > 0.
inline Jet pow(const Jet& a, const Jet& b) { return exp(b * log(a)); }

// f(x0, x1, x2) from its value v, gradient g and Hessian h (00 01 02 11 12
// 22) in its three arguments: a log-likelihood whose derivatives are summed
// in one pass over the record, carried to the jets' parameters.
inline Jet compose(double v, const double (&g)[3], const double (&h)[6], const Jet& x0, const Jet& x1, const Jet& x2) {
  const Jet* x[3] = {&x0, &x1, &x2};
  Jet out;
  out.v = v;
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < 3; ++i) out.d[i] += g[p] * x[p]->d[i];
    for (int m = 0; m < 6; ++m) out.s[m] += g[p] * x[p]->s[m];
  }
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q) {
      const double hpq = h[Jet::index(p, q)];
      for (int m = 0; m < 6; ++m) out.s[m] += hpq * x[p]->d[jetdetail::r[m]] * x[q]->d[jetdetail::c[m]];
    }
  return out;
}

// Value of a double or of a jet.
inline double value(double x) { return x; }
inline double value(const Jet& x) { return x.v; }

}  // namespace zorv::ml

// A number that carries its gradient and Hessian with respect to N
// parameters through arithmetic (second-order forward differentiation), so a
// log-likelihood written once as a formula gives its exact score and observed
// information. Every operation applies the chain rule
//   f(a):  v = f(a.v),  g = f' a.g,  h = f' a.h + f'' a.g a.g'
// Jet is the three-parameter one of the stationary fits.
#pragma once

#include <Eigen/Dense>
#include <array>
#include <cmath>

namespace zorv::ml {

template <int N>
struct JetN {
  static constexpr int M = N * (N + 1) / 2;  // Hessian entries, upper triangle by rows
  double v = 0;
  double d[N] = {};  // gradient
  double s[M] = {};  // Hessian: 00 01 .. 0N-1 11 12 ..

  JetN() = default;
  JetN(double c) : v(c) {}  // a constant
  // Parameter i of value c.
  static JetN var(double c, int i) {
    JetN j(c);
    j.d[i] = 1;
    return j;
  }
  double g(int i) const { return d[i]; }
  double h(int i, int j) const { return s[index(i, j)]; }
  Eigen::Matrix<double, N, 1> grad() const {
    Eigen::Matrix<double, N, 1> x;
    for (int i = 0; i < N; ++i) x(i) = d[i];
    return x;
  }
  Eigen::Matrix<double, N, N> hess() const {
    Eigen::Matrix<double, N, N> m;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) m(i, j) = h(i, j);
    return m;
  }
  static constexpr int index(int i, int j) {
    if (i > j) std::swap(i, j);
    return i * N - i * (i - 1) / 2 + (j - i);
  }
  // Row and column of Hessian entry m.
  struct Pairs {
    std::array<int, M> r{}, c{};
    constexpr Pairs() {
      int m = 0;
      for (int i = 0; i < N; ++i)
        for (int j = i; j < N; ++j) r[m] = i, c[m] = j, ++m;
    }
  };
  static constexpr Pairs rc{};
};

using Jet = JetN<3>;

// f(a) from f(a.v), f'(a.v) and f''(a.v).
template <int N>
inline JetN<N> chain(const JetN<N>& a, double f, double d1, double d2) {
  constexpr auto& p = JetN<N>::rc;
  JetN<N> x;
  x.v = f;
  for (int i = 0; i < N; ++i) x.d[i] = d1 * a.d[i];
  for (int m = 0; m < JetN<N>::M; ++m) x.s[m] = d1 * a.s[m] + d2 * a.d[p.r[m]] * a.d[p.c[m]];
  return x;
}

template <int N>
inline JetN<N> operator+(const JetN<N>& a, const JetN<N>& b) {
  JetN<N> x;
  x.v = a.v + b.v;
  for (int i = 0; i < N; ++i) x.d[i] = a.d[i] + b.d[i];
  for (int m = 0; m < JetN<N>::M; ++m) x.s[m] = a.s[m] + b.s[m];
  return x;
}
template <int N>
inline JetN<N> operator*(double k, const JetN<N>& a) {
  JetN<N> x;
  x.v = k * a.v;
  for (int i = 0; i < N; ++i) x.d[i] = k * a.d[i];
  for (int m = 0; m < JetN<N>::M; ++m) x.s[m] = k * a.s[m];
  return x;
}
template <int N>
inline JetN<N> operator-(const JetN<N>& a, const JetN<N>& b) {
  JetN<N> x;
  x.v = a.v - b.v;
  for (int i = 0; i < N; ++i) x.d[i] = a.d[i] - b.d[i];
  for (int m = 0; m < JetN<N>::M; ++m) x.s[m] = a.s[m] - b.s[m];
  return x;
}
template <int N>
inline JetN<N> operator-(const JetN<N>& a) { return (-1.0) * a; }
template <int N>
inline JetN<N> operator*(const JetN<N>& a, const JetN<N>& b) {
  constexpr auto& p = JetN<N>::rc;
  JetN<N> x;
  x.v = a.v * b.v;
  for (int i = 0; i < N; ++i) x.d[i] = a.v * b.d[i] + b.v * a.d[i];
  for (int m = 0; m < JetN<N>::M; ++m)
    x.s[m] = a.v * b.s[m] + b.v * a.s[m] + a.d[p.r[m]] * b.d[p.c[m]] + b.d[p.r[m]] * a.d[p.c[m]];
  return x;
}
template <int N>
inline JetN<N> operator*(const JetN<N>& a, double k) { return k * a; }
template <int N>
inline JetN<N> operator+(const JetN<N>& a, double k) {
  JetN<N> x = a;
  x.v += k;
  return x;
}
template <int N>
inline JetN<N> operator+(double k, const JetN<N>& a) { return a + k; }
template <int N>
inline JetN<N> operator-(const JetN<N>& a, double k) { return a + (-k); }
template <int N>
inline JetN<N> operator-(double k, const JetN<N>& a) { return (-1.0) * a + k; }
template <int N>
inline JetN<N> inv(const JetN<N>& a) { return chain(a, 1 / a.v, -1 / (a.v * a.v), 2 / (a.v * a.v * a.v)); }
template <int N>
inline JetN<N> operator/(const JetN<N>& a, const JetN<N>& b) { return a * inv(b); }
template <int N>
inline JetN<N> operator/(const JetN<N>& a, double k) { return (1 / k) * a; }
template <int N>
inline JetN<N> operator/(double k, const JetN<N>& a) { return k * inv(a); }
template <int N>
inline JetN<N>& operator+=(JetN<N>& a, const JetN<N>& b) { return a = a + b; }

template <int N>
inline JetN<N> log(const JetN<N>& a) { return chain(a, std::log(a.v), 1 / a.v, -1 / (a.v * a.v)); }
template <int N>
inline JetN<N> log1p(const JetN<N>& a) {
  const double d = 1 / (1 + a.v);
  return chain(a, std::log1p(a.v), d, -d * d);
}
template <int N>
inline JetN<N> exp(const JetN<N>& a) {
  const double e = std::exp(a.v);
  return chain(a, e, e, e);
}
// a^c for a constant exponent, a > 0.
template <int N>
inline JetN<N> pow(const JetN<N>& a, double c) {
  const double p = std::pow(a.v, c);
  return chain(a, p, c * p / a.v, c * (c - 1) * p / (a.v * a.v));
}
// a^b = exp(b ln a), a > 0.
template <int N>
inline JetN<N> pow(const JetN<N>& a, const JetN<N>& b) { return exp(b * log(a)); }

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
      for (int m = 0; m < 6; ++m) out.s[m] += hpq * x[p]->d[Jet::rc.r[m]] * x[q]->d[Jet::rc.c[m]];
    }
  return out;
}

// Value of a double or of a jet.
inline double value(double x) { return x; }
template <int N>
inline double value(const JetN<N>& x) { return x.v; }

}  // namespace zorv::ml

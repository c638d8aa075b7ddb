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
  Eigen::Vector3d g = Eigen::Vector3d::Zero();
  Eigen::Matrix3d h = Eigen::Matrix3d::Zero();

  Jet() = default;
  Jet(double c) : v(c) {}  // a constant
  // Parameter i of value c.
  static Jet var(double c, int i) {
    Jet j(c);
    j.g(i) = 1;
    return j;
  }
};

// f(a) from f(a.v), f'(a.v) and f''(a.v).
inline Jet chain(const Jet& a, double f, double d1, double d2) {
  Jet r;
  r.v = f;
  r.g = d1 * a.g;
  r.h = d1 * a.h + d2 * (a.g * a.g.transpose());
  return r;
}

inline Jet operator+(const Jet& a, const Jet& b) {
  Jet r;
  r.v = a.v + b.v;
  r.g = a.g + b.g;
  r.h = a.h + b.h;
  return r;
}
inline Jet operator-(const Jet& a, const Jet& b) {
  Jet r;
  r.v = a.v - b.v;
  r.g = a.g - b.g;
  r.h = a.h - b.h;
  return r;
}
inline Jet operator-(const Jet& a) { return Jet(0.0) - a; }
inline Jet operator*(const Jet& a, const Jet& b) {
  Jet r;
  r.v = a.v * b.v;
  r.g = a.v * b.g + b.v * a.g;
  const Eigen::Matrix3d c = a.g * b.g.transpose();
  r.h = a.v * b.h + b.v * a.h + c + c.transpose();
  return r;
}
inline Jet operator*(double c, const Jet& a) {
  Jet r;
  r.v = c * a.v;
  r.g = c * a.g;
  r.h = c * a.h;
  return r;
}
inline Jet operator*(const Jet& a, double c) { return c * a; }
inline Jet operator+(const Jet& a, double c) {
  Jet r = a;
  r.v += c;
  return r;
}
inline Jet operator+(double c, const Jet& a) { return a + c; }
inline Jet operator-(const Jet& a, double c) { return a + (-c); }
inline Jet operator-(double c, const Jet& a) { return (-1.0) * a + c; }
inline Jet inv(const Jet& a) { return chain(a, 1 / a.v, -1 / (a.v * a.v), 2 / (a.v * a.v * a.v)); }
inline Jet operator/(const Jet& a, const Jet& b) { return a * inv(b); }
inline Jet operator/(const Jet& a, double c) { return (1 / c) * a; }
inline Jet operator/(double c, const Jet& a) { return c * inv(a); }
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

// Value of a double or of a jet.
inline double value(double x) { return x; }
inline double value(const Jet& x) { return x.v; }

}  // namespace zorv::ml

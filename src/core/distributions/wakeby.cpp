// Wakeby: closed-form PWM fits, quantiles and (absent) standard errors.
// Parameter order: wk5 [m, a, b, c, d], wk4 [0, a, b, c, d].
#include "distributions/wakeby.hpp"

#include <cmath>
#include <complex>
#include <string>

#include "distributions/numeric.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;

// Both fits solve the quadratic
//   (N2 C3 - N3 C2) b^2 + (N1 C3 - N3 C1) b + (N1 C2 - N2 C1) = 0
// for the shape parameters. A non-negative (or NaN) discriminant keeps the
// whole fit in real arithmetic; a negative one continues in complex
// arithmetic with h = i sqrt(-D). T is double or C accordingly.
struct Coef {
  double N1, N2, N3, C1, C2, C3;
  double D() const { return std::pow(N1 * C3 - N3 * C1, 2) - 4 * (N1 * C2 - N2 * C1) * (N2 * C3 - N3 * C2); }
};

template <class T>
T root(double D);
template <>
double root<double>(double D) {
  return std::sqrt(D);
}
template <>
C root<C>(double D) {
  return C(0.0, std::sqrt(-D));
}

template <class T>
struct Roots {
  T b1, b2;
};

template <class T>
Roots<T> shapes(const Coef& k) {
  const T h = root<T>(k.D());
  const double den = 2 * (k.N2 * k.C3 - k.N3 * k.C2);
  return {((k.N3 * k.C1 - k.N1 * k.C3) + h) / den, ((k.N3 * k.C1 - k.N1 * k.C3) - h) / den};
}

// [m, a, b, c, d] of wk5fit, validity rule in the order a, b, c, d, m.
template <class T>
Vec wk5para(const double (&M)[5], const Coef& k) {
  const auto [b1, b2] = shapes<T>(k);
  // Conjugate roots have equal real parts: b2 is then the larger.
  T beta, delta;
  if (std::real(b1) > std::real(b2)) {
    beta = b1;
    delta = -b2;
  } else {
    beta = b2;
    delta = -b1;
  }
  T eta = (M[0] - 8 * M[1] - 27 * M[2] + 64 * M[3]);
  eta = eta + (beta - delta) * (M[0] - 4 * M[1] - 9 * M[2] + 16 * M[3]);
  eta = eta - beta * delta * (M[0] - 2 * M[1] - 3 * M[2] + 4 * M[3]);
  eta = eta / 4.0;
  const T alpha = (1.0 + beta) * (2.0 + beta) * (-eta - (1.0 - delta) * M[0] + 2.0 * (2.0 - delta) * M[1]) /
                  (beta + delta);
  const T gama = (1.0 - delta) * (2.0 - delta) * (eta + (1.0 + beta) * M[0] - 2.0 * (2.0 + beta) * M[1]) /
                 (beta + delta);

  const double a = validity(alpha / beta);
  const double b = validity(beta);
  const double c = validity(gama / delta);
  const double d = validity(delta);
  const double m = validity(eta);
  return {m, a, b, c, d};
}

// [0, a, b, c, d] of wk4fit, validity rule in the order a, b, c, d.
template <class T>
Vec wk4para(const double (&M)[4], const Coef& k) {
  const auto [b1, b2] = shapes<T>(k);
  const T b = std::real(b1) > std::real(b2) ? b1 : b2;
  const T d = (k.N1 + b * k.N2) / (k.N2 + b * k.N3);
  const T zero = (1.0 + b) * (1.0 - d) * M[0];
  const T one = 2.0 * (2.0 + b) * (2.0 - d) * M[1];
  const T a = ((b + 1.0) * (b + 2.0) / b / (b + d)) * (one / (2.0 + b) - zero / (1.0 + b));
  const T c = ((1.0 - d) * (2.0 - d) / d / (b + d)) * (-one / (2.0 - d) + zero / (1.0 - d));

  const double ra = validity(a), rb = validity(b), rc = validity(c), rd = validity(d);
  return {0.0, ra, rb, rc, rd};
}

// x(F) = m + a (1 - (1 - F)^b) - c (1 - (1 - F)^(-d)) at each F.
Vec wakeby(const Vec& f, const Vec& para) {
  const double m = at(para, 0), a = at(para, 1), b = at(para, 2), c = at(para, 3), d = at(para, 4);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double u = 1 - f[i];
    x[i] = m + a * (1 - std::pow(u, b)) - c * (1 - std::pow(u, -d));
  }
  return x;
}

// A fit that is no distribution fails (NaN parameters, the leading 0 of wk4
// kept), with the reason under the at-site line: d >= 1 gives an infinite
// mean, so that the PWMs it was fitted to cannot exist; and the quantile
// function must increase. With alpha = a b, gamma = c d and u = 1 - F,
//   dx/dF = u^(-d-1) (alpha u^(b+d) + gamma),
// linear in v = u^(b+d), which runs over (0, 1) for b + d > 0, (1, inf) for
// b + d < 0 and is 1 for b + d = 0.
Vec checked(Vec para, const char* name, int kk, ReportSink& out) {
  const bool wk4 = std::string(name) == "wk4fit";
  const double a = para[1], b = para[2], c = para[3], d = para[4];
  const double alpha = a * b, gamma = c * d, s = b + d;
  const bool increasing = s > 0   ? gamma >= 0 && alpha + gamma >= 0 && (alpha != 0 || gamma != 0)
                          : s < 0 ? alpha >= 0 && alpha + gamma >= 0 && (alpha != 0 || gamma != 0)
                                  : alpha + gamma > 0;
  std::string why;
  if (d >= 1)
    why = "no Wakeby fit: d >= 1 gives an infinite mean, so the PWMs it was fitted to cannot exist";
  else if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && !increasing)
    why = "no Wakeby fit: the fitted quantile function is not increasing";
  if (!why.empty())
    for (size_t i = wk4 ? 1 : 0; i < para.size(); ++i) para[i] = NaN;
  printfit(out, name, para, kk);
  if (!why.empty() && kk == 1) kprint(out, "%s\n", {"\n ***" + why + "*** "});
  return para;
}

}  // namespace

Vec wk5fit(const Vec&, const Vec&, const Vec& malpha, int kk, ReportSink& out) {
  const double M[5] = {at(malpha, 0), at(malpha, 1), at(malpha, 2), at(malpha, 3), at(malpha, 4)};
  const Coef k{-(64 * M[3] - 81 * M[2] + 24 * M[1] - M[0]),   -(16 * M[3] - 27 * M[2] + 12 * M[1] - M[0]),
               -(4 * M[3] - 9 * M[2] + 6 * M[1] - M[0]),      -(125 * M[4] - 192 * M[3] + 81 * M[2] - 8 * M[1]),
               -(25 * M[4] - 48 * M[3] + 27 * M[2] - 4 * M[1]), -(5 * M[4] - 12 * M[3] + 9 * M[2] - 2 * M[1])};
  return checked(k.D() < 0 ? wk5para<C>(M, k) : wk5para<double>(M, k), "wk5fit", kk, out);
}

Vec wk4fit(const Vec&, const Vec&, const Vec& malpha, int kk, ReportSink& out) {
  const double M[4] = {at(malpha, 0), at(malpha, 1), at(malpha, 2), at(malpha, 3)};
  const Coef k{-27 * M[2] + 16 * M[1] - M[0],      -9 * M[2] + 8 * M[1] - M[0],
               -3 * M[2] + 4 * M[1] - M[0],        -64 * M[3] + 54 * M[2] - 8 * M[1],
               -16 * M[3] + 18 * M[2] - 4 * M[1],  -4 * M[3] + 6 * M[2] - 2 * M[1]};
  return checked(k.D() < 0 ? wk4para<C>(M, k) : wk4para<double>(M, k), "wk4fit", kk, out);
}

Quantiles wk5q(const Vec& f, const Vec& rpara, const Vec& spara) { return {wakeby(f, rpara), wakeby(f, spara)}; }

Quantiles wk4q(const Vec& f, const Vec& rpara, const Vec& spara) { return wk5q(f, rpara, spara); }

CVec wk5std(const Vec& f, const Vec&, double) { return CVec(f.size(), C(0.0, 0.0)); }

CVec wk4std(const Vec& f, const Vec& spara, double n) { return wk5std(f, spara, n); }

}  // namespace zorv

// Generalized Pareto: estimators, quantiles, standard errors and distribution
// function. Parameter order [e, alpha, k]; see par.hpp for the formulas.
#include "distributions/par.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <span>
#include <type_traits>

#include "distributions/gev.hpp"
#include "distributions/numeric.hpp"
#include "distributions/profile.hpp"
#include "distributions/realpass.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;
using num::boundedpp;
using num::plog;
using std::abs;
using std::log;
using std::pow;

// Newton passes of getkpar and parfitl. On the 2704 station records of the
// shared data sets (national sets included) getkpar settles in at most 12
// passes and a successful parfitl in at most 21; the bound stops iterations
// that cycle or run off to infinity in complex arithmetic.
constexpr int maxpass = 300;

// Passes of the widening of the starting scale (a = 1.1 a). 1.1^8000 exceeds
// the ratio of any two positive doubles, so the bound is reached only by a
// scale of 0 or a non-finite one.
constexpr int maxwiden = 8000;

// x(F) = e + (alpha/k)(1 - (1/t)^k), t = 1/(1 - F)
Vec quantile(const Vec& f, const Vec& para) {
  const double e = at(para, 0), alpha = at(para, 1), k = at(para, 2);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = 1 / (1 - f[i]);
    x[i] = e + (alpha / k) * (1 - pow(1 / t, k));
  }
  return x;
}

// Variances of the estimators of alpha and k and their covariance.
struct Var {
  double va, vk, vak;
};

// st2 = pxa^2 va + pxk^2 vk + 2 pxa pxk vak at each f.
CVec quantilese(const Vec& f, double alpha, double k, Var v) {
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = 1 / (1 - f[i]);
    const double tk = pow(t, -k);
    const double pxa = (1 / k) * (1 - tk);
    const double pxk = (-alpha / pow(k, 2)) * (1 - tk) + (alpha / k) * tk * log(t);
    st2[i] = pow(pxa, 2) * v.va + pow(pxk, 2) * v.vk + 2 * pxa * pxk * v.vak;
  }
  return sqrtse(st2);
}

}  // namespace

Vec parfit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "parfit", 3, kk);
  const double l1 = at(lmom, 0), l2 = at(lmom, 1), t3 = at(tau, 1);
  const double k = (1 - 3 * t3) / (1 + t3);
  const double alpha = l2 * (1 + k) * (2 + k);
  const double e = l1 - l2 * (2 + k);
  Vec para{validity(e), validity(alpha), validity(k)};
  printfit(out, "parfit", para, kk);
  return para;
}

double getkpar(double cs) {
  double lk = 0, lko = lk + 1, f = 1;
  for (int pass = 0; abs(lko - lk) > 1e-6 || abs(f) > 1e-6; ++pass) {
    if (pass == maxpass) return NaN;
    lko = lk;
    // Below k = -0.5 the skewness has no real value: the estimate is void.
    if (1 + 2 * lk < 0) return NaN;
    f = 2 * (1 - lk) * pow(1 + 2 * lk, 0.5) / (1 + 3 * lk) - cs;
    const double ff = -2 * pow(1 + 2 * lk, 0.5) / (1 + 3 * lk) +
                      2 * (1 - lk) * pow(1 + 2 * lk, -0.5) / (1 + 3 * lk) -
                      6 * (1 - lk) * pow(1 + 2 * lk, 0.5) / pow(1 + 3 * lk, 2);
    lk = lko - f / ff;
  }
  return lk;
}

Vec parfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double mean = at(mom, 0), m2 = at(mom, 1), cs = at(mratio, 1);
  const double lk = getkpar(cs);
  // Imaginary for k < -0.5 or a negative variance.
  const C alpha = (1 + lk) * std::sqrt(C(1 + 2 * lk, 0.0)) * std::sqrt(C(m2, 0.0));
  const C zeta = mean - alpha / (1 + lk);
  Vec para{validity(zeta), validity(alpha), validity(lk)};
  printfit(out, "parfitm", para, kk);
  return para;
}

namespace {

// log f = -ln alpha - (1 - k) y,  y = -ln(1 - k (x - e)/alpha)/k
template <class T>
T parloglik(const Vec& obs, const T& e, const T& a, const T& k) {
  if (!(ml::value(a) > 0)) return T(NaN);
  const T ia = 1.0 / a, ik = 1.0 / k;
  T S = 0.0;  // sum of y
  for (const double x : obs) {
    const T z = ml::from(x, e) * ia;
    if (!(1 - ml::value(k) * ml::value(z) > 0)) return T(-Inf);
    S += ml::ylog(k, ik, z);
  }
  return -1.0 * (static_cast<double>(obs.size()) * log(a) + (1.0 - k) * S);
}

// The same as a jet (psi = 0).
ml::Jet parloglikjet(const Vec& obs, const ml::Jet& e, const ml::Jet& a, const ml::Jet& k) {
  return ml::yjet<true>(obs, e, a, k, [](double) { return std::array<double, 3>{0, 0, 0}; });
}

// The sums over y = 1 - (k/a)(x - e) of 1/y, ln y and 1/y^2 in arithmetic T;
// false where a real pass must run in complex arithmetic (realpass.hpp).
template <class T>
bool shapesumsof(std::span<const double> obs, double e, T a, T k, num::Sums<T, 3>& s) {
  T s1 = 0, s2 = 0, s3 = 0;
  const T ka = k / a;
  for (const double x : obs) {
    const T y = 1.0 - ka * (x - e);
    T ly;
    if constexpr (std::is_same_v<T, double>) {
      if (!num::reallog(y, ly)) return false;
    } else {
      ly = plog(y);
    }
    s1 += 1.0 / y;
    s2 += ly;
    s3 += 1.0 / (y * y);
  }
  s = {s1, s2, s3};
  return true;
}

// Real while a and k are real and every y inside the real logarithm's range,
// as the complex sums' real parts there.
void shapesums(const Vec& obs, double e, C a, C k, C& s1, C& s2, C& s3) {
  num::Sums<double, 3> r;
  auto real = [&](std::span<const double> x, num::Sums<double, 3>& p) {
    return shapesumsof<double>(x, e, a.real(), k.real(), p);
  };
  if (a.imag() == 0 && k.imag() == 0 && num::blocksum(obs, r, real) && std::isfinite(r[0]) && std::isfinite(r[1]) &&
      std::isfinite(r[2])) {
    s1 = r[0], s2 = r[1], s3 = r[2];
    return;
  }
  num::Sums<C, 3> c;
  num::blocksum(obs, c, [&](std::span<const double> x, num::Sums<C, 3>& p) { return shapesumsof<C>(x, e, a, k, p); });
  s1 = c[0], s2 = c[1], s3 = c[2];
}

}  // namespace

ml::Model parmodel(const Vec& obs) {
  // alpha of the L-moment fit at shape k, e held at the smallest flow.
  auto start = [](const ml::Sample& s, double k) { return ml::P3(s.xmin, s.l2 * (1 + k) * (2 + k), k); };
  const ml::Sample s = ml::describe(obs);
  const double t3 = s.t3;
  ml::Model m = shapemodel(obs, s, start, parloglik<double>, parloglikjet, (1 - 3 * t3) / (1 + t3));
  m.free = {false, true, true};
  return m;
}

MlFit parfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out) {
  const Vec start = gevfitm(mom, mratio, 0, out);
  double a0 = start[1];
  const double k0 = start[2];
  const double n = static_cast<double>(obs.size());
  const double e = obs.empty() ? NaN : *std::min_element(obs.begin(), obs.end());
  const double xmax = obs.empty() ? NaN : *std::max_element(obs.begin(), obs.end());

  // Widen the scale until the largest observation lies below e + a/k.
  bool failed = false;
  for (int pass = 0; (k0 / a0) * (xmax - e) > 1; ++pass) {
    if (pass == maxwiden) {
      failed = true;
      break;
    }
    a0 = 1.1 * a0;
  }

  C a = a0, k = k0;
  C pla = 1, plk = 1, da = 1, dk = 1;
  // The steps are tested with their sign (real part), the gradient by magnitude.
  for (int pass = 0; !failed && (da.real() > 1e-6 || dk.real() > 1e-6 || abs(pla) > 1e-6 || abs(plk) > 1e-6);
       ++pass) {
    if (pass == maxpass) {
      failed = true;
      break;
    }
    C s1, s2, s3;
    shapesums(obs, e, a, k, s1, s2, s3);
    const C ik = 1.0 / k;
    pla = (1.0 / a) * (ik - 1.0) * s1 - n / (a * k);
    plk = (n / k) * (ik - 1.0) - (1.0 / (k * k)) * s2 - ik * (ik - 1.0) * s1;
    const C P11 = n / (a * a * k) - (1.0 / (a * a)) * (ik - 1.0) * s3;
    const C P22 = -(n / (k * k)) * (3.0 / k - 1.0) + (2.0 / (k * k * k)) * s2 +
                  (2.0 / (k * k)) * (2.0 / k - 1.0) * s1 - (1.0 / (k * k)) * (ik - 1.0) * s3;
    const C P21 = (1.0 / (a * k)) * (ik - 1.0) * s3 - (1.0 / (a * k)) * (2.0 / k - 1.0) * s1 + n / (a * k * k);
    const C P12 = P21;
    const C det = P11 * P22 - P12 * P21;
    da = (-P22 * pla + P12 * plk) / det;
    dk = (P21 * pla - P11 * plk) / det;
    a = a + da;
    k = k + dk;
  }

  MlFit r;  // stp = 0
  r.para = {validity(C(e, 0.0)), validity(a), validity(k)};
  const double pe = r.para[0], pa = r.para[1], pk = r.para[2];
  // Failed: the pass bound was reached; a parameter is not finite; the
  // iteration settled off the real line (the real part of a non-real
  // stationary point, which the validity rule lets through for a negative
  // imaginary part, is no root of the real equations); or the likelihood is
  // zero at the result (scale not positive, or an observation beyond the
  // upper bound).
  failed = failed || abs(a.imag()) > 1e-6 * abs(a.real()) || abs(k.imag()) > 1e-6;
  failed = failed || !std::isfinite(pe) || !std::isfinite(pa) || !std::isfinite(pk) || !(pa > 0);
  for (const double x : obs) failed = failed || !(1 - pk * (x - pe) / pa > 0);
  if (failed) r.para = {NaN, NaN, NaN};
  return ml::twostage(r, [&] { return parmodel(obs); }, "parfitl", kk, out);
}

Quantiles parq(const Vec& f, const Vec& rpara, const Vec& spara) { return {quantile(f, rpara), quantile(f, spara)}; }

CVec parstd(const Vec& f, const Vec& spara, double n) {
  const double alpha = at(spara, 1), k = at(spara, 2);
  Var v;
  v.va = pow(alpha, 2) * (7 + 18 * k + 11 * pow(k, 2) + 2 * pow(k, 3)) / n / (1 + 2 * k) / (3 + 2 * k);
  v.vk = (1 + k) * pow(2 + k, 2) * (1 + k + 2 * pow(k, 2)) / n / (1 + 2 * k) / (3 + 2 * k);
  v.vak = alpha * (2 + k) * (2 + 6 * k + 7 * pow(k, 2) + 2 * pow(k, 3)) / n / (1 + 2 * k) / (3 + 2 * k);
  return quantilese(f, alpha, k, v);
}

CVec parstdm(const Vec& f, const Vec& spara, const Vec& /*mom*/, const Vec& /*mratio*/, double n) {
  const double alpha = at(spara, 1), k = at(spara, 2);
  Var v;
  v.va = 2 * pow(alpha, 2) * pow(1 + k, 2) * (1 + 6 * k + 12 * pow(k, 2)) / n / (1 + 2 * k) / (1 + 3 * k) /
         (1 + 4 * k);
  v.vk = pow(1 + k, 2) * pow(1 + 2 * k, 2) * (1 + k + 6 * pow(k, 2)) / n / (1 + 2 * k) / (1 + 3 * k) / (1 + 4 * k);
  v.vak = alpha * pow(1 + k, 2) * (1 + 2 * k) * (1 + 4 * k + 12 * pow(k, 2)) / n / (1 + 2 * k) / (1 + 3 * k) /
          (1 + 4 * k);
  return quantilese(f, alpha, k, v);
}

CVec parstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp) {
  if (const auto cov = observedcov(stp)) return deltase(f, spara, *cov, parq);
  const double alpha = at(spara, 1), k = at(spara, 2);
  if (k > 0.5) return CVec(f.size(), C(NaN, 0.0));
  Var v;
  v.va = 2 * pow(alpha, 2) * (1 - k) / n;
  v.vk = pow(1 - k, 2) / n;
  v.vak = alpha * (1 - k) / n;
  return quantilese(f, alpha, k, v);
}

Vec parpp(const Vec& r, const Vec& x) {
  const double e = at(r, 0), a = at(r, 1), k = at(r, 2);
  return boundedpp(x, e, a, k, [&](double y) { return 1 - pow(y, 1 / k); });
}

}  // namespace zorv

// Extreme value type I and exponential: estimators, quantiles, standard errors
// and distribution functions. Parameter orders: ev1 [u, alpha], exp [eta, alpha].
#include "distributions/ev1exp.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "distributions/numeric.hpp"

namespace zorv {

namespace {

using cplx = num::C;
using num::at;

constexpr double pi = 3.141592653589793;

// Passes of the ev1 ML iteration before it gives up. The step uses a
// denominator larger than the derivative of the score, so the iteration
// contracts linearly, slowly for records of small variation.
constexpr int ev1maxpass = 10000;

// EV1 reduced variate y = -ln(-ln F).
double ev1y(double F) { return -std::log(-std::log(F)); }

Vec apply(const Vec& f, double (*g)(double)) {
  Vec y(f.size());
  std::transform(f.begin(), f.end(), y.begin(), g);
  return y;
}

}  // namespace

// ---------------------------------------------------------------- ev1

Vec ev1fit(const Vec& lmom, const Vec&, const Vec&, int kk, ReportSink& out) {
  const double l1 = at(lmom, 0), l2 = at(lmom, 1);
  // For this family l2 = alpha ln 2 and the mean lies 0.5772 alpha above u. With l1 = 10 and l2 =
  // 2, alpha is 2.885 and u is 8.335.
  const double alpha = l2 / std::log(2.0);
  const double u = l1 - 0.5772 * alpha;
  Vec para = {validity(u), validity(alpha)};
  printfit(out, "ev1fit", para, kk);
  return para;
}

Vec ev1fitm(const Vec& mom, const Vec&, int kk, ReportSink& out) {
  // The root is taken in complex arithmetic so that a negative second moment gives an imaginary
  // scale for the validity rule to judge, not a NaN straight from a real square root.
  const cplx alpha = std::sqrt(cplx(6.0 * at(mom, 1))) / pi;
  const cplx u = at(mom, 0) - 0.5772157 * alpha;
  Vec para = {validity(u), validity(alpha)};
  printfit(out, "ev1fitm", para, kk);
  return para;
}

MlFit ev1fitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out) {
  // Only the scale is taken from the moment fit; kk = 0 keeps that inner fit out of the report.
  double alpha1 = ev1fitm(mom, mratio, 0, out)[1];
  const double n = static_cast<double>(obs.size());

  double s1 = 0;
  for (double x : obs) s1 += x;

  // Root of the scale equation f(alpha) = s3 - (mean - alpha) s2 = 0 with
  // s2 = sum exp(-x/alpha), s3 = sum x exp(-x/alpha), s4 = sum x^2 exp(-x/alpha).
  // f is held against alpha s2, the size of its terms, so that the stop does
  // not depend on the unit of flow.
  double f = 1, fsize = 0, alphao = 1.1 * alpha1;
  bool settled = true;
  // Both the residual and the last relative step must be small. The residual test is negated so
  // that a NaN f, as from an empty record, counts as unsettled and runs on to the pass bound.
  // Starting with f = 1 and fsize = 0 forces the first pass.
  for (int pass = 0; !(std::abs(f) <= 1e-10 * fsize) || std::abs((alphao - alpha1) / alphao) > 1e-6; ++pass) {
    if (pass == ev1maxpass) {
      settled = false;
      break;
    }
    double s2 = 0, s3 = 0, s4 = 0;
    for (double x : obs) {
      const double w = std::exp(-x / alpha1);
      s2 += w;
      s3 += x * w;
      s4 += x * x * w;
    }
    f = s3 - (s1 / n - alpha1) * s2;
    fsize = std::abs(alpha1) * s2;
    // The full derivative of f would also subtract mean * s3 / alpha1^2. Leaving that term out
    // changes the path of the iteration but not its root, since the step still vanishes only with
    // f.
    const double ff = s4 / (alpha1 * alpha1) + s3 / alpha1 + s2;
    alphao = alpha1;
    alpha1 = alphao - f / ff;
  }

  MlFit r;
  if (settled) {
    double s2 = 0;
    // The sum is formed again because the one in the loop belongs to the scale before the last
    // step. The location then follows in closed form from the settled scale.
    for (double x : obs) s2 += std::exp(-x / alpha1);
    const double u1 = alpha1 * std::log(n / s2);
    r.para = {validity(u1), validity(alpha1)};
  } else {
    r.para = {NaN, NaN};
  }
  printfit(out, "ev1fitl", r.para, kk);
  return r;
}

// The variate depends on f alone, so one y serves both parameter sets. F = 0.99 gives y = 4.600,
// and with u = 8.335 and alpha = 2.885 the quantile is 21.61.
Quantiles ev1q(const Vec& f, const Vec& rpara, const Vec& spara) {
  const Vec y = apply(f, ev1y);
  const double u = at(rpara, 0), alpha = at(rpara, 1);
  const double u1 = at(spara, 0), alpha1 = at(spara, 1);
  Quantiles q{Vec(y.size()), Vec(y.size())};
  for (size_t i = 0; i < y.size(); ++i) {
    q.qrs[i] = u + alpha * y[i];
    q.qs[i] = u1 + alpha1 * y[i];
  }
  return q;
}

// The variance is quadratic in y and scales with alpha1^2 / n. The quadratic has no real root, so
// the standard error stays real for finite y and positive n.
CVec ev1std(const Vec& f, const Vec& spara, double n) {
  const double alpha1 = at(spara, 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double y = ev1y(f[i]);
    st2[i] = (alpha1 * alpha1 / n) * (1.1128 + 0.4574 * y + 0.8046 * y * y);
  }
  return sqrtse(st2);
}

// With K = 0 the variance reduces to m2 / n, that of the mean. F = 0.99 gives K = 3.137. The
// quadratic in K is positive throughout, so a negative m2 makes the result imaginary.
CVec ev1stdm(const Vec& f, const Vec&, const Vec& mom, const Vec&, double n) {
  const double m2 = at(mom, 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    // Frequency factor; 0.779696801233676 = sqrt(6)/pi.
    const double K = 0.779696801233676 * (-0.5772157 - std::log(-std::log(f[i])));
    st2[i] = (m2 / n) * (1 + 1.1396 * K + 1.1 * K * K);
  }
  return sqrtse(st2);
}

CVec ev1stdl(const Vec& f, const Vec& spara, double n, const Matrix&) {
  const double alpha1 = at(spara, 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double y = ev1y(f[i]);
    st2[i] = (alpha1 * alpha1 / n) * (1.1087 + 0.514 * y + 0.6079 * y * y);
  }
  return sqrtse(st2);
}

// Inverse of ev1q for one parameter set with a positive scale: x = u gives exp(-1) = 0.368.
Vec ev1pp(const Vec& r, const Vec& x) {
  const double u = at(r, 0), alpha = at(r, 1);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = std::exp(-std::exp(-(x[i] - u) / alpha));
  return p;
}

// ---------------------------------------------------------------- exp

Vec expfit(const Vec& lmom, const Vec&, const Vec&, int kk, ReportSink& out) {
  const double l1 = at(lmom, 0), l2 = at(lmom, 1);
  // The mean is eta + alpha and l2 is alpha / 2. With l1 = 10 and l2 = 2, alpha is 4 and eta is 6.
  const double alpha = 2 * l2;
  const double eta = l1 - 2 * l2;
  Vec para = {validity(eta), validity(alpha)};
  printfit(out, "expfit", para, kk);
  return para;
}

Vec expfitm(const Vec& mom, const Vec&, int kk, ReportSink& out) {
  // The standard deviation of an exponential equals its scale: mean 10 and m2 = 16 give alpha = 4
  // and eta = 6.
  const cplx alpha = std::sqrt(cplx(at(mom, 1)));
  const cplx eta = at(mom, 0) - alpha;
  Vec para = {validity(eta), validity(alpha)};
  printfit(out, "expfitm", para, kk);
  return para;
}

MlFit expfitl(const Vec& mom, const Vec&, const Vec& obs, int kk, ReportSink& out) {
  const double n = static_cast<double>(obs.size());
  // The guard keeps an empty record from dereferencing end(); its NaN carries through to both
  // parameters.
  const double x1 = obs.empty() ? NaN : *std::min_element(obs.begin(), obs.end());
  const double mean = at(mom, 0);
  // The mean comes from mom, so mom and obs must describe the same record. For flows 2, 4 and 9,
  // alpha = 3 * (5 - 2) / 2 = 4.5 and eta = (3 * 2 - 5) / 2 = 0.5. The two always add up to the
  // mean, and a single flow gives 0/0, hence NaN.
  const double eta = (n * x1 - mean) / (n - 1);
  const double alpha = n * (mean - x1) / (n - 1);
  MlFit r;
  r.para = {validity(eta), validity(alpha)};
  printfit(out, "expfitl", r.para, kk);
  return r;
}

Quantiles expq(const Vec& f, const Vec& rpara, const Vec& spara) {
  const double eta = at(rpara, 0), alpha = at(rpara, 1);
  const double eta1 = at(spara, 0), alpha1 = at(spara, 1);
  Quantiles q{Vec(f.size()), Vec(f.size())};
  for (size_t i = 0; i < f.size(); ++i) {
    // F = 0 gives ln T = 0 and so the lower bound itself; F = 0.99 gives ln 100 = 4.605; F = 1
    // gives infinity.
    const double lnT = std::log(1 / (1 - f[i]));
    q.qrs[i] = eta + alpha * lnT;
    q.qs[i] = eta1 + alpha1 * lnT;
  }
  return q;
}

namespace {

// st = (alpha1 / n^0.5) * (1 + 2K + c K^2)^0.5 with K = ln T - 1.
CVec expse(const Vec& f, const Vec& spara, double n, double c) {
  const double alpha1 = at(spara, 1);
  Vec poly(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double K = std::log(1 / (1 - f[i])) - 1;
    poly[i] = 1 + 2 * K + c * K * K;
  }
  CVec st = sqrtse(poly);
  // The scale is applied after the root, so a negative alpha1 gives negative standard errors here,
  // while expstdl squares it and loses the sign.
  const double scale = alpha1 / std::pow(n, 0.5);
  for (auto& s : st) s *= scale;
  return st;
}

}  // namespace

CVec expstd(const Vec& f, const Vec& spara, double n) { return expse(f, spara, n, 1.3333333333333333); }

// Differs from expstd only in the weight of K^2. At F = 0.99, K is 3.605 and the root is 5.85 here
// against 5.05 there.
CVec expstdm(const Vec& f, const Vec& spara, const Vec&, const Vec&, double n) {
  return expse(f, spara, n, 2.0);
}

CVec expstdl(const Vec& f, const Vec& spara, double n, const Matrix&) {
  const double alpha1 = at(spara, 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double K = -std::log(1 - f[i]) - 1;
    // The factor n / (n - 1) needs n above 1 and keeps the sum positive: at F = 0, K is -1 and the
    // sum is 1 / (n - 1), or 0.053 for n = 20.
    st2[i] = (alpha1 * alpha1 / n) * (1 + 2 * K + n * K * K / (n - 1));
  }
  return sqrtse(st2);
}

Vec exppp(const Vec& r, const Vec& x) {
  const double eta = at(r, 0), alpha = at(r, 1);
  Vec p(x.size());
  // Inverse of the quantile formula in expq: x = eta gives 0, and with eta = 6 and alpha = 4, x =
  // 20 gives 1 - exp(-3.5) = 0.970.
  for (size_t i = 0; i < x.size(); ++i) p[i] = 1 - std::exp(-(x[i] - eta) / alpha);
  return p;
}

}  // namespace zorv

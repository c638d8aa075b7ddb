#include "regional/kappa.hpp"

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

#include "distributions/numeric.hpp"
#include "regional/candidates.hpp"

namespace zorv::regional {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double euler = 0.57721566490153286;
constexpr double small = 1e-8;  // |k| or |h| below this takes the limit branch

using num::Quiet;

double lgam(double x) { return boost::math::lgamma(x, Quiet()); }
double digam(double x) { return boost::math::digamma(x, Quiet()); }
// Γ(x)/Γ(x + d), accurate for large x where the log-gamma difference cancels.
double gratio(double x, double d) { return boost::math::tgamma_delta_ratio(x, d, Quiet()); }

// ln(1 + a), -Inf where 1 + a <= 0 (the clamp at 0 of the staged cdf).
double log1pclamp(double a) { return a <= -1 ? -inf : std::log1p(a); }

// b_r = r ∫ ((1 - F^h)/h)^k F^(r-1) dF for k != 0, and its k -> 0 limit
// (γ + ln h + ψ(1 + r/h) and its branches) for k = 0.
bool kapb(double k, double h, int r, double& b) {
  if (std::abs(k) < small) {
    if (h > small)
      b = euler + std::log(h) + digam(1 + r / h);
    else if (h < -small)
      b = euler + std::log(-h) + digam(-r / h);
    else
      b = euler + std::log(static_cast<double>(r));
  } else {
    if (lgam(1 + k) > 170) return false;
    const double g = std::tgamma(1 + k);
    if (h > small)
      b = g * std::pow(h, -k) * gratio(1 + r / h, k);
    else if (h < -small) {
      if (-k - r / h <= 0) return false;
      b = g * std::pow(-h, -k) * gratio(-k - r / h, k);
    } else
      b = g * std::pow(static_cast<double>(r), -k) * (1 - h * k * (1 + k) / (2 * r));  // series in h
  }
  return std::isfinite(b);
}

}  // namespace

double kapquantile(const Kappa& p, double F) {
  if (!(F >= 0 && F <= 1)) return nan;
  const double lnF = std::log(F);
  // w = (1 - F^h)/h as -expm1(h ln F)/h, exact near h = 0; -ln F at h = 0.
  const double w = p.h == 0 ? -lnF : -std::expm1(p.h * lnF) / p.h;
  // (alpha/k)(1 - w^k) as -alpha expm1(k ln w)/k; -alpha ln w at k = 0.
  if (p.k == 0) return p.xi - p.alpha * std::log(w);
  return p.xi - p.alpha * std::expm1(p.k * std::log(w)) / p.k;
}

double kapcdf(const Kappa& p, double x) {
  if (std::isnan(x)) return nan;
  double y = (x - p.xi) / p.alpha;
  if (p.k != 0) y = -log1pclamp(-p.k * y) / p.k;
  y = std::exp(-y);
  if (p.h != 0) y = -log1pclamp(-p.h * y) / p.h;
  return std::exp(-y);
}

double kapdensity(const Kappa& p, double x) {
  const double F = kapcdf(p, x);
  if (!(F > 0 && F < 1)) return 0;
  const double y = (x - p.xi) / p.alpha;
  // ln (1 - k y)^(1/k - 1); -y at k = 0
  const double lt = p.k == 0 ? -y : (1 / p.k - 1) * std::log1p(-p.k * y);
  return std::exp(lt + (1 - p.h) * std::log(F)) / p.alpha;
}

KappaLmoments kaplmom(const Kappa& p) {
  KappaLmoments r;
  r.lmom.fill(nan);
  const double k = p.k, h = p.h;
  if (!(p.alpha > 0) || !(k > -1) || (h < 0 && !(k * h > -1)) || !std::isfinite(h) || !std::isfinite(p.xi))
    return r;
  double b[6];
  for (int j = 1; j <= 5; ++j)
    if (!kapb(k, h, j, b[j])) return r;
  // S_r = Σ_j p*_{r,j} b_{j+1}/(j+1) (shifted Legendre coefficients p*); the
  // location and the constant of b cancel, and tau_{r+1} = S_r/S_1.
  const double S1 = b[2] - b[1];
  const double S2 = b[1] - 3 * b[2] + 2 * b[3];
  const double S3 = -b[1] + 6 * b[2] - 10 * b[3] + 5 * b[4];
  const double S4 = b[1] - 10 * b[2] + 30 * b[3] - 35 * b[4] + 14 * b[5];
  const bool k0 = std::abs(k) < small;
  const double l1 = k0 ? p.xi + p.alpha * b[1] : p.xi + p.alpha * (1 - b[1]) / k;
  const double l2 = k0 ? p.alpha * S1 : -p.alpha * S1 / k;
  r.lmom = {l1, l2, S2 / S1, S3 / S1, S4 / S1};
  for (double v : r.lmom)
    if (!std::isfinite(v)) {
      r.lmom.fill(nan);
      return r;
    }
  r.ok = l2 > 0;
  if (!r.ok) r.lmom.fill(nan);
  return r;
}

namespace {

// tau3, tau4 of (k, h) from U_r = Γ(r/h)/Γ(r/h + 1 + k) (h > 0) or
// Γ(-r/h - k)/Γ(-r/h + 1) (h < 0), with their derivatives in k and h.
struct Tau34 {
  bool ok = false;
  double t3, t4, dt3k, dt3h, dt4k, dt4h;
};

Tau34 tau34(double k, double h) {
  Tau34 t;
  if (k > 53 || !(k > -1)) return t;
  if (h == 0) h = 1e-12;  // the U_r need h != 0; the limit is continuous there
  double U[5], Uk[5], Uh[5];
  for (int r = 1; r <= 4; ++r) {
    if (h > 0) {
      const double x = r / h;
      U[r] = gratio(x, 1 + k);
      Uk[r] = -U[r] * digam(x + 1 + k);
      Uh[r] = (r / (h * h)) * (-Uk[r] - U[r] * digam(x));
    } else {
      const double x = -r / h;
      if (!(x - k > 0)) return t;
      U[r] = gratio(x - k, 1 + k);
      Uk[r] = -U[r] * digam(x - k);
      Uh[r] = (r / (h * h)) * (-Uk[r] - U[r] * digam(x + 1));
    }
    if (!std::isfinite(U[r]) || !std::isfinite(Uk[r]) || !std::isfinite(Uh[r])) return t;
  }
  auto A = [](const double* u, double& a2, double& a3, double& a4) {
    a2 = u[1] - 2 * u[2];
    a3 = -u[1] + 6 * u[2] - 6 * u[3];
    a4 = u[1] - 12 * u[2] + 30 * u[3] - 20 * u[4];
  };
  double A2, A3, A4, A2k, A3k, A4k, A2h, A3h, A4h;
  A(U, A2, A3, A4);
  A(Uk, A2k, A3k, A4k);
  A(Uh, A2h, A3h, A4h);
  if (A2 == 0 || !std::isfinite(A2)) return t;
  t.t3 = A3 / A2;
  t.t4 = A4 / A2;
  t.dt3k = (A3k - t.t3 * A2k) / A2;
  t.dt3h = (A3h - t.t3 * A2h) / A2;
  t.dt4k = (A4k - t.t4 * A2k) / A2;
  t.dt4h = (A4h - t.t4 * A2h) / A2;
  t.ok = std::isfinite(t.t3) && std::isfinite(t.t4);
  return t;
}

}  // namespace

KappaFit pelkap(double l1, double l2, double t3, double t4) {
  KappaFit f;
  f.para = {nan, nan, nan, nan};
  if (!(l2 > 0) || !(std::abs(t3) < 1) || !(std::abs(t4) < 1) || !(t4 > (5 * t3 * t3 - 1) / 4) ||
      !std::isfinite(l1)) {
    f.code = 1;
    return f;
  }
  if (t4 >= (1 + 5 * t3 * t3) / 6) {
    f.code = 2;
    return f;
  }
  double k = (1 - 3 * t3) / (1 + t3), h = 1.001;  // GPA shape of t3, h just off 1
  Tau34 cur = tau34(k, h);
  if (!cur.ok) {
    f.code = 5;
    return f;
  }
  auto dist = [&](const Tau34& t) { return std::max(std::abs(t.t3 - t3), std::abs(t.t4 - t4)); };
  bool converged = dist(cur) < 1e-6;
  for (int it = 0; it < 20 && !converged; ++it) {
    const double e3 = cur.t3 - t3, e4 = cur.t4 - t4;
    const double det = cur.dt3k * cur.dt4h - cur.dt3h * cur.dt4k;
    if (det == 0 || !std::isfinite(det)) {
      f.code = 5;
      return f;
    }
    double dk = (cur.dt4h * e3 - cur.dt3h * e4) / det;
    double dh = (-cur.dt4k * e3 + cur.dt3k * e4) / det;
    // Keep the step inside k > -1, h > -1, k + 0.725 h > -1 and k h > -1 (h <= 0).
    double factor = 1;
    const double kn = k - dk, hn = h - dh;
    if (kn <= -1) factor = std::min(factor, 0.8 * (k + 1) / dk);
    if (hn <= -1) factor = std::min(factor, 0.8 * (h + 1) / dh);
    const double z = k + 0.725 * h, zn = kn + 0.725 * hn;
    if (zn <= -1) factor = std::min(factor, 0.8 * (z + 1) / (z - zn));
    if (hn <= 0 && kn * hn <= -1) factor = std::min(factor, 0.8 * (k * h + 1) / (k * h - kn * hn));
    dk *= factor;
    dh *= factor;
    bool accepted = false;
    for (int halving = 0; halving <= 10; ++halving) {
      const Tau34 next = tau34(k - dk, h - dh);
      if (next.ok && dist(next) < dist(cur)) {
        k -= dk;
        h -= dh;
        cur = next;
        accepted = true;
        break;
      }
      dk /= 2;
      dh /= 2;
    }
    if (!accepted) {
      f.code = 4;
      return f;
    }
    converged = dist(cur) < 1e-6;
  }
  if (!converged) {
    f.code = 3;
    return f;
  }
  // Location and scale from the L-moments of (0, 1, k, h), which take the
  // k = 0 and h = 0 limits where the closed forms divide by them.
  const KappaLmoments unit = kaplmom({0, 1, k, h});
  if (!unit.ok) {
    f.code = 6;
    return f;
  }
  const double alpha = l2 / unit.lmom[1];
  f.para = {l1 - alpha * unit.lmom[0], alpha, k, h};
  f.code = 0;
  return f;
}

std::string kapcodetext(int code) {
  switch (code) {
    case 0: return "fitted";
    case 1: return "L-moments invalid";
    case 2: return "(t3, t4) on or above the generalized logistic curve";
    case 3: return "no convergence in 20 iterations";
    case 4: return "no progress in 10 step halvings";
    case 5: return "numerical difficulty (overflow) in the iteration";
    case 6: return "overflow in the location and scale";
    default: return "unknown code";
  }
}

RegionalKappa fitregionalkappa(double l1, double l2, double t3, double t4) {
  RegionalKappa r;
  const KappaFit f = pelkap(l1, l2, t3, t4);
  r.code = f.code;
  if (f.code == 0) {
    r.para = f.para;
    r.ok = true;
    return r;
  }
  r.para = {nan, nan, nan, nan};
  if (!(l2 > 0) || !(std::abs(t3) < 1) || !std::isfinite(l1)) {
    r.reason = "kappa: " + kapcodetext(f.code) + "; no generalized logistic either";
    return r;
  }
  // The generalized logistic of (l1, l2, t3) is the kappa with h = -1.
  const Fitted g = pel(Dist::glo, l1, l2, t3);
  if (!g.ok) {
    r.reason = "kappa: " + kapcodetext(f.code) + "; generalized logistic: " + g.reason;
    return r;
  }
  r.para = {g.para[0], g.para[1], g.para[2], -1};
  r.glo = true;
  r.ok = true;
  return r;
}

}  // namespace zorv::regional

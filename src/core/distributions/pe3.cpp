// Pearson type III, para = [gamma, alpha, beta] (location, scale, shape), and
// gamma, para = [0, alpha, beta]:
//   F(x) = P(beta, (x - gamma)/alpha)      alpha > 0, x > gamma
//   F(x) = 1 - P(beta, (x - gamma)/alpha)  alpha < 0, x < gamma
//   x(F) = gamma + alpha beta + K(F) sqrt(beta alpha^2),  K = kpvalue(F, alpha, beta)
// The skewness 2 sign(alpha)/sqrt(beta) takes the sign of alpha.
#include "distributions/pe3.hpp"

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <type_traits>

#include "distributions/numeric.hpp"
#include "distributions/profile.hpp"
#include "distributions/realpass.hpp"
#include "distributions/special.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;
using num::sign;
using num::plog;
using num::Quiet;
using std::abs;
using std::log;
using std::pow;
using std::sqrt;

// Passes of the ML location iteration. Where it converges, the real records
// need at most 27 passes on the regional files and 38 on the Brazilian
// national one (brazil_national_qx1d station 1170); a run-off to the normal
// limit stops on rounding after 30 to 50 and a wandering complex
// continuation may take longer.
constexpr int maxpass = 300;

// P(a, y), the regularised lower incomplete gamma function; 0 for y <= 0 (below
// the lower bound), 1 for y = +Inf, NaN for a shape that is not positive.
double P(double a, double y) {
  if (std::isnan(a) || std::isnan(y) || !(a > 0)) return NaN;
  if (y <= 0) return 0;
  if (y == Inf) return 1;
  return boost::math::gamma_p(a, y, Quiet());
}

// z^k by repeated multiplication (exact powers for real and complex z).
template <class T>
T ipow(T z, int k) {
  T r = z;
  for (int i = 1; i < k; ++i) r *= z;
  return r;
}

// The digamma and trigamma series of psi, for a real or complex argument.
template <class T>
T digamma(T ut) {
  const T uu = ut + 2.0;
  return log(uu) - 0.5 / uu - 0.08333333333333333 / ipow(uu, 2) + 0.008333333333333333 / ipow(uu, 4) -
         0.003968253968253968 / ipow(uu, 6) + 0.004166666666666667 / ipow(uu, 8) -
         0.007575757575757576 / ipow(uu, 10) - 1.0 / ((uu - 2.0) + 1.0) - 1.0 / ut;
}

template <class T>
T trigamma(T ut) {
  const T uu = ut + 2.0;
  return 1.0 / uu + 0.5 / ipow(uu, 2) + 0.16666666666666666 / ipow(uu, 3) - 0.03333333333333333 / ipow(uu, 5) +
         0.023809523809523808 / ipow(uu, 7) - 0.03333333333333333 / ipow(uu, 9) +
         0.07575757575757576 / ipow(uu, 11) + 1.0 / ipow(ut + 1.0, 2) + 1.0 / ipow(ut, 2);
}

// x(F) = gamma + alpha beta + K sqrt(beta alpha^2)
Vec quantile(const Vec& f, const Vec& para) {
  const double g = at(para, 0), alpha = at(para, 1), beta = at(para, 2);
  const Vec K = kpvalue(f, alpha, beta).K;
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) x[i] = g + alpha * beta + K[i] * sqrt(beta * pow(alpha, 2));
  return x;
}

// The sums over d = x - g of d, 1/d, ln d and 1/d^2, real while g is real
// and every d inside the real logarithm's range (realpass.hpp), the complex
// sums' real parts there.
template <class T>
bool locationsumsof(std::span<const double> obs, T g, num::Sums<T, 4>& s) {
  T s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (double x : obs) {
    const T d = x - g;
    T ld;
    if constexpr (std::is_same_v<T, double>) {
      if (!num::reallog(d, ld)) return false;
    } else {
      ld = plog(d);
    }
    s1 += d;
    s2 += 1.0 / d;
    s3 += ld;
    s4 += 1.0 / (d * d);
  }
  s = {s1, s2, s3, s4};
  return true;
}

void locationsums(const Vec& obs, C g, C& s1, C& s2, C& s3, C& s4) {
  num::Sums<double, 4> r;
  auto real = [&](std::span<const double> x, num::Sums<double, 4>& p) { return locationsumsof<double>(x, g.real(), p); };
  if (g.imag() == 0 && num::blocksum(obs, r, real) && std::isfinite(r[0]) && std::isfinite(r[1]) &&
      std::isfinite(r[2]) && std::isfinite(r[3])) {
    s1 = r[0], s2 = r[1], s3 = r[2], s4 = r[3];
    return;
  }
  num::Sums<C, 4> c;
  num::blocksum(obs, c, [&](std::span<const double> x, num::Sums<C, 4>& p) { return locationsumsof<C>(x, g, p); });
  s1 = c[0], s2 = c[1], s3 = c[2], s4 = c[3];
}

MlFit failed() {
  MlFit r;
  r.para = {NaN, NaN, NaN};
  return r;
}

// log f = -ln|alpha| - ln Γ(beta) + (beta - 1) ln d - d,  d = (x - gamma)/alpha > 0
template <class T>
T pe3loglik(const Vec& obs, const T& g, const T& a, const T& b) {
  using std::log;
  if (!(ml::value(b) > 0) || !(ml::value(a) != 0)) return T(NaN);
  const double s = ml::value(a) > 0 ? 1 : -1;
  T L = -static_cast<double>(obs.size()) * (log(s * a) + ml::lgamma(b));
  for (const double x : obs) {
    const T d = (x - g) / a;
    if (!(ml::value(d) > 0)) return T(-Inf);
    L += (b - 1.0) * log(d) - d;
  }
  return L;
}

// The same with its gradient and Hessian in (g, a, b), summed in one pass:
// with d = (x - g)/a and l = ln d each term has
//   d/dg = (1 - (b - 1)/d)/a,  d/da = (d - b)/a,  d/db = l - psi(b),
// and second derivatives in the sums of d, l, 1/d and 1/d^2 below.
ml::Jet pe3jet(const Vec& obs, const ml::Jet& jg, const ml::Jet& ja, const ml::Jet& jb) {
  const double g = jg.v, a = ja.v, b = jb.v, n = static_cast<double>(obs.size());
  if (!(b > 0) || !(a != 0)) return ml::Jet(NaN);
  const double s = a > 0 ? 1 : -1;
  double v = -n * (log(s * a) + ml::lgamma(b));  // summed as pe3loglik does: the same value to the bit
  double sd = 0, sl = 0, si = 0, sii = 0;
  for (const double x : obs) {
    const double d = (x - g) / a;
    if (!(d > 0)) return ml::Jet(-Inf);
    const double id = 1 / d, l = log(d);
    v += (b - 1.0) * l - d;
    sd += d;
    sl += l;
    si += id;
    sii += id * id;
  }
  const double ia = 1 / a;
  const double psi = boost::math::digamma(b, num::Quiet()), psi1 = boost::math::trigamma(b, num::Quiet());
  const double gr[3] = {(n - (b - 1) * si) * ia, (sd - n * b) * ia, sl - n * psi};
  const double h[6] = {-(b - 1) * sii * ia * ia, -n * ia * ia, -si * ia, (n * b - 2 * sd) * ia * ia, -n * ia,
                       -n * psi1};
  return ml::compose(v, gr, h, jg, ja, jb);
}

// A start at bound g: the moments of x - g.
ml::P3 pe3start(const Vec& /*obs*/, const ml::Sample& s, double g) {
  const double mean = s.mean - g;  // signed: alpha takes its sign
  const double b = mean * mean / (s.sd * s.sd);
  return ml::P3(g, mean / b, b);
}

const ml::Ends lowerends{ml::nearbound,
                         "no maximum likelihood estimate: the likelihood rises towards its normal limit as the lower "
                         "bound runs off to minus infinity"};
const ml::Ends upperends{ml::nearupper,
                         "no maximum likelihood estimate: the likelihood rises towards its normal limit as the upper "
                         "bound runs off to infinity"};

}  // namespace

ml::Model pe3model(const Vec& obs) {
  const ml::Sample s = ml::describe(obs);
  const double g = ml::pwmfit(pe3fit, s)[0];
  ml::Model m = ml::boundmodel(obs, s, pe3loglik<double>, pe3jet, pe3start,
                               s.skewsign > 0 ? lowerends : upperends, g, s.skewsign);
  m.farlimit = ml::normallimit(obs);
  return m;
}

// ---------------------------------------------------------------- Pearson III

Vec pe3fit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "pe3fit", 3, kk);
  const double l1 = at(lmom, 0), l2 = at(lmom, 1), t3 = at(tau, 1);
  // The rational approximations in |t3|; alpha carries the sign of t3.
  double beta;
  if (abs(t3) < 0.3333333333333333) {
    const double z = 9.42477796076938 * pow(t3, 2);  // 3 pi t3^2
    beta = (1 + 0.2906 * z) / (z + 0.1882 * pow(z, 2) + 0.0442 * pow(z, 3));
  } else {
    const double z = 1 - abs(t3);
    beta = (0.36067 * z - 0.59567 * pow(z, 2) + 0.25361 * pow(z, 3)) /
           (1 - 2.78861 * z + 2.56096 * pow(z, 2) - 0.77045 * pow(z, 3));
  }
  // Γ(beta)/Γ(beta + 1/2) by Boost's ratio: finite and to full precision for
  // large beta, where a difference of log-gammas loses log10(beta ln beta) digits.
  const double ratio = boost::math::tgamma_delta_ratio(beta, 0.5, Quiet());
  const double alpha = sqrt(std::numbers::pi) * l2 * ratio * sign(t3);
  const double g = l1 - alpha * beta;
  const double vb = validity(beta), va = validity(alpha), vg = validity(g);
  Vec para{vg, va, vb};
  printfit(out, "pe3fit", para, kk);
  return para;
}

Vec pe3fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double mean = at(mom, 0), m2 = at(mom, 1), cs = at(mratio, 1);
  const double beta = pow(2 / cs, 2);
  const C alpha = sqrt(C(m2 / beta, 0.0)) * sign(cs);  // imaginary only for a negative variance
  const C g = mean - alpha * beta;
  Vec para{validity(g), validity(alpha), validity(beta)};
  printfit(out, "pe3fitm", para, kk);
  return para;
}

MlFit pe3fitl(const Vec& /*mom*/, const Vec& /*mratio*/, const Vec& obs, int kk, ReportSink& out) {
  const double n = static_cast<double>(obs.size());
  double xmin = obs.empty() ? NaN : obs[0];
  for (double x : obs) xmin = (std::isnan(x) || x < xmin) ? x : xmin;
  C g = 0.9 * xmin, gold = 2.0 * g;
  C f = 1, alpha = NaN, beta = NaN;
  bool bounded = false;
  double step = 0, prevstep = 0;  // relative changes of gamma in the last two passes
  for (int pass = 0; abs(f) > 1e-6 || abs((g - gold) / g) > 1e-6; ++pass) {
    if (pass == maxpass) {
      bounded = true;
      break;
    }
    C s1, s2, s3, s4;
    locationsums(obs, g, s1, s2, s3, s4);
    alpha = s1 / n - n / s2;  // arithmetic minus harmonic mean of x - gamma
    beta = s1 / (n * alpha);
    C ps, ps1;
    if (beta.imag() == 0) {
      ps = psi(beta.real()).p;
      ps1 = trigamma(beta.real());
    } else {
      ps = digamma(beta);
      ps1 = trigamma(beta);
    }
    f = s3 - n * plog(alpha) - n * ps;  // likelihood equation for beta
    // Derivatives with respect to gamma.
    const C pa = -1.0 + n * s4 / (s2 * s2);
    const C pb = -1.0 / alpha - (s1 / (n * alpha * alpha)) * pa;
    const C ff = -s2 - (n / alpha) * pa - n * ps1 * pb;
    gold = g;
    g = gold - f / ff;
    prevstep = step;
    step = abs((g - gold) / g);
  }
  MlFit r;
  r.para = {validity(g), validity(alpha), validity(beta)};
  // Failed: the pass bound was reached; or gamma was still moving by more
  // than 5 % in the pass before the last, so that the equations were met only
  // by rounding as gamma ran off towards minus infinity (beta to infinity,
  // the normal limit, where all the likelihood equations vanish); or the
  // likelihood is zero or undefined at the result (an observation at or below
  // the location, a scale or shape that is not positive, a non-finite value).
  bool bad = bounded || prevstep > 0.05;
  for (double v : r.para) bad = bad || !std::isfinite(v);
  bad = bad || !(r.para[1] > 0) || !(r.para[2] > 0);
  for (double x : obs) bad = bad || !(x > r.para[0]);
  if (bad) r = failed();
  return ml::twostage(r, [&] { return pe3model(obs); }, "pe3fitl", kk, out);
}

Quantiles pe3q(const Vec& f, const Vec& rpara, const Vec& spara) { return {quantile(f, rpara), quantile(f, spara)}; }

CVec pe3std(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), C(0, 0)); }

CVec pe3stdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& /*mratio*/, double n) {
  const double alpha = at(spara, 1), beta = at(spara, 2), m2 = at(mom, 1);
  const Kp k = kpvalue(f, alpha, beta);
  const double g1 = 2 / sqrt(beta);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double K = k.K[i], dK = k.dK[i];
    st2[i] = (m2 / n) * (1 + K * g1 + (pow(K, 2) / 2) * (3 * pow(g1, 2) / 4 + 1) +
                         3 * K * dK * (g1 + pow(g1, 3) / 4) +
                         3 * pow(dK, 2) * (2 + 3 * pow(g1, 2) + 5 * pow(g1, 4) / 8));
  }
  return sqrtse(st2);
}

CVec pe3stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp) {
  if (const auto cov = observedcov(stp)) return deltase(f, spara, *cov, pe3q);
  const double v = at(spara, 1), u = at(spara, 2);
  const Kp k = kpvalue(f, v, u);
  const double T1 = psi(u).p1;
  // Asymptotic covariance of (alpha, beta, gamma).
  const double D = (1 / (u - 2)) / pow(v, 4) * (2 * T1 - (2 * u - 3) / pow(u - 1, 2));
  const double va = (1 / n) / pow(v, 2) / D * (T1 / (u - 2) - 1 / pow(u - 1, 2));
  const double vb = (2 / n) / D / pow(v, 4) / (u - 2);
  const double vg = (u * T1 - 1) / (n * pow(v, 2) * D);
  const double vab = (-1 / n) / pow(v, 3) / D * (1 / (u - 2) - 1 / (u - 1));
  const double vag = (1 / n) / pow(v, 2) / D * (1 / (u - 1) - T1);
  const double vbg = (-1 / n) / pow(v, 3) / D * (u / (u - 1) - 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double K = k.K[i], dK = k.dK[i];
    // Derivatives of the quantile with respect to alpha, beta and gamma.
    const double pa = u + K * sqrt(u) * sign(v);
    const double pb = v + (K / 2) * sqrt(pow(v, 2) / u) - (sqrt(pow(v, 2)) / u) * dK;
    const double pg = 1;
    st2[i] = pow(pa, 2) * va + pow(pb, 2) * vb + pg * vg + 2 * pa * pb * vab + 2 * pa * pg * vag +
             2 * pb * pg * vbg;
  }
  return sqrtse(st2);
}

Vec pe3pp(const Vec& r, const Vec& x) {
  const double g = at(r, 0), alpha = at(r, 1), beta = at(r, 2);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double y = (x[i] - g) / alpha;
    p[i] = alpha < 0 ? 1 - P(beta, y) : P(beta, y);
  }
  return p;
}

// ---------------------------------------------------------------- gamma

Vec gamfit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  const double l1 = at(lmom, 0), t = at(tau, 0);
  double beta;
  if (t < 0.5) {
    const double z = std::numbers::pi * pow(t, 2);
    beta = (1 - 0.308 * z) / (z - 0.05812 * pow(z, 2) + 0.01765 * pow(z, 3));
  } else {
    const double z = 1 - t;
    beta = (0.7213 * z - 0.5947 * pow(z, 2)) / (1 - 2.1817 * z + 1.2113 * pow(z, 2));
  }
  const double alpha = l1 / beta;
  const double vb = validity(beta), va = validity(alpha);
  Vec para{0, va, vb};
  printfit(out, "gamfit", para, kk);
  return para;
}

Vec gamfitm(const Vec& mom, const Vec& /*mratio*/, int kk, ReportSink& out) {
  const double mean = at(mom, 0), m2 = at(mom, 1);
  const double beta = pow(mean, 2) / m2;
  const double alpha = m2 / mean;
  Vec para{0, validity(alpha), validity(beta)};
  printfit(out, "gamfitm", para, kk);
  return para;
}

MlFit gamfitl(const Vec& mom, const Vec& /*mratio*/, const Vec& obs, int kk, ReportSink& out) {
  const double a = at(mom, 0);
  C g = 0;
  for (double x : obs) g += plog(C(x, 0.0));
  g /= static_cast<double>(obs.size());  // NaN for an empty record
  // u is complex only for a negative observation or mean; its real part picks
  // the formula.
  const C u = plog(C(a, 0.0)) - g;
  const double ur = u.real();
  C beta;
  if (ur >= 0 && ur <= 0.5772)
    beta = (1.0 / u) * (0.5000876 + 0.1648852 * u - 0.054427 * u * u);
  else if (ur > 0.5772 && ur < 17)
    beta = (8.898919 + 9.05995 * u + 0.9775373 * u * u) / u / (17.7928 + 11.968477 * u + u * u);
  else
    throw CommandError("No solution ");
  const C alpha = a / beta;
  MlFit r;
  r.para = {0, validity(alpha), validity(beta)};
  // Failed: the likelihood is zero at the result (a scale or shape that is not
  // positive, or an observation at or below the lower bound 0).
  bool bad = !(r.para[1] > 0) || !(r.para[2] > 0) || !std::isfinite(r.para[1]) || !std::isfinite(r.para[2]);
  for (double x : obs) bad = bad || !(x > 0);
  if (bad) r.para = {0, NaN, NaN};
  printfit(out, "gamfitl", r.para, kk);
  return r;
}

Quantiles gamq(const Vec& f, const Vec& rpara, const Vec& spara) { return pe3q(f, rpara, spara); }

CVec gamstd(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), C(0, 0)); }

CVec gamstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n) {
  const double alpha = at(spara, 1), beta = at(spara, 2), m2 = at(mom, 1), cv = at(mratio, 0);
  const Kp k = kpvalue(f, alpha, beta);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double K = k.K[i], dK = k.dK[i];
    st2[i] = (m2 / n) * (pow(1 + K * cv, 2) + 0.5 * pow(K + 2 * cv * dK, 2) * (1 + pow(cv, 2)));
  }
  return sqrtse(st2);
}

// delta = (1/u)/eta [(u T1 - 1)(1 + e K)^2/u + (K^2/4)/u + dK^2/u^2 + (e K/u^1.5) dK].
// With (sqrt(u) + e K)^2 in the first term this would be the delta method on
// the inverse information of (alpha, beta); as written it is smaller.
CVec gamstdl(const Vec& f, const Vec& spara, double n, const Matrix& /*stp*/) {
  const double alpha = at(spara, 1), u = at(spara, 2);
  const Kp k = kpvalue(f, alpha, u);
  const double T1 = psi(u).p1;
  const double s2 = pow(alpha, 2) * u, e = sign(alpha), eta = T1 - 1 / u;
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double K = k.K[i], dK = k.dK[i];
    // The delta method on the inverse information of (alpha, beta) gives
    // (sqrt(beta) + e K)^2 in the first term; a leading 1 there in place of
    // sqrt(beta) would understate the error by a factor of about sqrt(beta).
    const double delta = (1 / u) / eta *
                         ((u * T1 - 1) * pow(std::sqrt(u) + e * K, 2) / u + (pow(K, 2) / 4) / u +
                          pow(dK, 2) / pow(u, 2) + (e * K / pow(u, 1.5)) * dK);
    st2[i] = s2 / n * delta;
  }
  return sqrtse(st2);
}

Vec gampp(const Vec& r, const Vec& x) {
  const double alpha = at(r, 1), beta = at(r, 2);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = P(beta, x[i] / alpha);
  return p;
}

}  // namespace zorv

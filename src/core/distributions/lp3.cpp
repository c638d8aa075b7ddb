// Log-Pearson type III: estimators, quantiles, standard errors and the
// distribution function. Parameter order [gamma, alpha, beta] of ln X.
#include "distributions/lp3.hpp"

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <complex>
#include <type_traits>

#include "distributions/numeric.hpp"
#include "distributions/profile.hpp"
#include "distributions/realpass.hpp"
#include "distributions/pe3.hpp"
#include "distributions/special.hpp"
#include "stats/moments.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;
using num::sign;
using num::plog;
using num::Quiet;
using std::abs;
using std::exp;
using std::log;
using std::pow;

// Passes of the getlp3 and lp3fitl iterations before they give up. On every
// record of the shared data (scale/ included) getlp3 needs 2 to 15 passes for
// b >= 2.05 and up to 146 just above b = 2, where for some b the root lies
// beyond 1e6 and the absolute test is never met; lp3fitl needs at most 81,
// but for one record whose complex continuation wanders for 279 passes
// before it reaches the real root.
constexpr int maxpass = 300;

// x^2 by multiplication, so that a real complex value stays real.
template <class T>
T sq(T x) {
  return x * x;
}

// Principal power z^e, real where z is a non-negative real.
C cpow(C z, double e) {
  if (z.imag() == 0 && z.real() >= 0) return pow(z.real(), e);
  return exp(e * plog(z));
}

// Trigamma by the series of psi, written out for the shape: uu = beta + 2,
// the seven terms, plus 1/(beta + 1)^2 + 1/beta^2.
template <class T>
T trigamma(T beta) {
  const T uu = beta + 2.0;
  return 1.0 / uu + 0.5 / pow(uu, 2) + 0.16666666666666666 / pow(uu, 3) - 0.03333333333333333 / pow(uu, 5) +
         0.023809523809523808 / pow(uu, 7) - 0.03333333333333333 / pow(uu, 9) + 0.07575757575757576 / pow(uu, 11) +
         1.0 / pow(beta + 1.0, 2) + 1.0 / pow(beta, 2);
}

// Digamma: psi for a real shape with beta + 2 > 0; otherwise (the complex
// continuation of the ML iteration, where ln(beta + 2) can be non-real) the
// same asymptotic series at beta + 2 in complex arithmetic, with the principal
// logarithm (+i pi for a negative real beta + 2 whatever the sign of its zero
// imaginary part).
C digamma(C beta) {
  if (beta.imag() == 0 && beta.real() + 2 > 0) return psi(beta.real()).p;
  const C uu = beta + 2.0;
  return plog(uu) - 0.5 / uu - 0.08333333333333333 / pow(uu, 2) + 0.008333333333333333 / pow(uu, 4) -
         0.003968253968253968 / pow(uu, 6) + 0.004166666666666667 / pow(uu, 8) - 0.007575757575757576 / pow(uu, 10) -
         1.0 / ((uu - 2.0) + 1.0) - 1.0 / beta;
}

C trigamma(C beta) { return beta.imag() == 0 ? C(trigamma(beta.real())) : trigamma<C>(beta); }

// Powers of real bases: real arithmetic for T = double (the caller makes sure
// every base is positive), principal complex values for T = C.
double rpow(double base, double e, double) { return pow(base, e); }
C rpow(double base, double e, C) { return cpow(base, e); }
double rlog(double x, double) { return log(x); }
C rlog(double x, C) { return plog(x); }
double rpow(double z, double e) { return pow(z, e); }
C rpow(C z, double e) { return cpow(z, e); }

// Bobée's variance of the quantile of the logarithms, zt2, at each K, dK for
// [gamma, alpha, beta] and record length n.
template <class T>
std::vector<T> bobee(double gamma, double alpha, double beta, const Vec& K, const Vec& dK, double n) {
  const T t{};
  const double a = alpha, b = beta;
  auto E = [&](double base, double e) { return rpow(base, e, t); };
  auto L = [&](double x) { return rlog(x, t); };
  const double a1 = 1 - a, a2 = 1 - 2 * a, a3 = 1 - 3 * a;

  // Moment functions of the fitted distribution and their derivatives.
  const T A = E(a2, -b) - E(a1, -2 * b);
  const T Bm = E(a1, -b);
  const T Cc = E(a3, -b) - 3.0 * E(a1 * a2, -b) + 2.0 * E(a1, -3 * b);
  const T Fm = exp(gamma) * E(a1, -b);
  const T Gm = rpow(A, 0.5) / Bm;
  const T Hm = Cc / rpow(A, 1.5);
  const T paa = 2 * b * (E(a2, -b - 1) - E(a1, -2 * b - 1));
  const T pab = -E(a2, -b) * L(a2) + 2.0 * E(a1, -2 * b) * L(a1);
  const double pbabm1 = b * pow(a1, -1);
  const T pbbbm1 = -L(a1);
  const T pca = 3 * b * (E(a3, -b - 1) + (4 * a - 3) * E(a1 * a2, -b - 1) + 2.0 * E(a1, -3 * b - 1));
  const T pcb = -E(a3, -b) * L(a3) + 3.0 * E(a1 * a2, -b) * L(a1 * a2) - 6.0 * E(a1, -3 * b) * L(a1);
  const T pfg = Fm, pfa = b * pow(a1, -1) * Fm, pfb = -L(a1) * Fm;
  const T pga = Gm * (0.5 * paa / A - pbabm1), pgb = Gm * (0.5 * pab / A - pbbbm1);
  const T pha = Hm * (pca / Cc - 1.5 * paa / A), phb = Hm * (pcb / Cc - 1.5 * pab / A);

  // Jacobian from [var g, cov(g,a), cov(g,b), var a, cov(a,b), var b] to
  // [var mean, cov(mean,Cv), cov(mean,Cs), var Cv, cov(Cv,Cs), var Cs].
  Eigen::Matrix<T, 6, 6> S = Eigen::Matrix<T, 6, 6>::Zero();
  S.row(0) << pfg * pfg, 2.0 * pfg * pfa, 2.0 * pfg * pfb, pfa * pfa, 2.0 * pfa * pfb, pfb * pfb;
  S.row(1) << 0.0, pfg * pga, pfg * pgb, pfa * pga, pfa * pgb + pfb * pga, pfb * pgb;
  S.row(2) << 0.0, pfg * pha, pfg * phb, pfa * pha, pfa * phb + pfb * pha, pfb * phb;
  S.row(3) << 0.0, 0.0, 0.0, pga * pga, 2.0 * pga * pgb, pgb * pgb;
  S.row(4) << 0.0, 0.0, 0.0, pga * pha, pga * phb + pgb * pha, pgb * phb;
  S.row(5) << 0.0, 0.0, 0.0, pha * pha, 2.0 * pha * phb, phb * phb;

  // Standardised fourth to sixth moments of the fitted distribution.
  const T D2 = E(a2, -b) - E(a1, -2 * b);
  const double a4 = 1 - 4 * a, a5 = 1 - 5 * a, a6 = 1 - 6 * a;
  const T ck = (E(a4, -b) - 4.0 * E(a3 * a1, -b) + 6.0 * E(a2 * pow(a1, 2), -b) - 3.0 * E(a1, -4 * b)) / rpow(D2, 2);
  const T c5 = (E(a5, -b) - 5.0 * E(a4 * a1, -b) + 10.0 * E(a3 * pow(a1, 2), -b) - 10.0 * E(a2 * pow(a1, 3), -b) +
                4.0 * E(a1, -5 * b)) /
               rpow(D2, 2.5);
  const T c6 = (E(a6, -b) - 6.0 * E(a5 * a1, -b) + 15.0 * E(a4 * pow(a1, 2), -b) - 20.0 * E(a3 * pow(a1, 3), -b) +
                15.0 * E(a2 * pow(a1, 4), -b) - 5.0 * E(a1, -6 * b)) /
               rpow(D2, 3);

  // Sampling (co)variances of the sample mean, Cv and Cs.
  const T m1 = Fm, m2 = (Gm * Fm) * (Gm * Fm), cv = Gm, cs = Hm;
  Eigen::Matrix<T, 6, 1> vm;
  vm(0) = m2 / n;
  vm(1) = ((1 / n) * m2 / m1) * (cs / 2.0 - cv);
  vm(2) = (1 / n) * rpow(m2, 0.5) * (ck - 3.0 * (1.0 + cs * cs / 2.0));
  vm(3) = (cv * cv / n) * ((ck - 1.0) / 4.0 + cv * cv - cs * cv);
  vm(4) = (cv * cv / n) *
          ((-0.75 * cs / cv) * ck + 0.75 * cs / cv - ck + 3.0 + 1.5 * cs * cs + 0.5 * c5 / cv - 2.0 * cs / cv);
  vm(5) = (1 / n) * (c6 - cs * cs + 9.0 - 6.0 * ck + 2.25 * (cs * cs * ck - cs * cs) - 3.0 * cs * c5 + 12.0 * cs * cs);

  const Eigen::Matrix<T, 6, 6> Si = S.inverse();
  const Eigen::Matrix<T, 6, 1> vp = Si * vm;

  std::vector<T> zt2(K.size());
  for (size_t i = 0; i < K.size(); ++i) {
    const double Ki = K[i], dKi = at(dK, i);
    const double pza = b + Ki * sign(a) * pow(b, 0.5);
    const double pzb = a + (Ki / 2) * std::sqrt(pow(a, 2) / b) - (std::sqrt(pow(a, 2)) / b) * dKi;
    const double pzg = 1;
    zt2[i] = pow(pzg, 2) * vp(0) + pow(pza, 2) * vp(3) + pow(pzb, 2) * vp(5) + 2 * pzg * pza * vp(1) +
             2 * pzg * pzb * vp(2) + 2 * pza * pzb * vp(4);
  }
  return zt2;
}

}  // namespace

Vec lp3fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "lp3fit", 3, kk);
  // The L-moments are those of ln x: the Pearson III fit to them.
  Vec para = pe3fit(lmom, tau, malpha, 0, out);
  printfit(out, "lp3fit", para, kk);
  return para;
}

C getlp3(double b) {
  const double c = 1 / (b - 3);
  double start;
  if (b >= 0 && b <= 3.5)
    start = -0.47157 + 1.99955 * c;
  else if (b > 3.5)
    start = -0.23019 + 1.65262 * c + 0.20911 * pow(c, 2) - 0.04557 * pow(c, 3);
  else
    throw CommandError("No starting value for the Log-Pearson III moment fit ");
  C a = 1 / (start + 3);
  C f = 1, aold = a + 1.0;
  for (int pass = 0; abs(f) > 1e-8 || abs(a - aold) > 1e-8; ++pass) {
    if (pass == maxpass) return NaN;
    f = 3.0 * plog(1.0 - a) - plog(1.0 - 3.0 * a) - (2.0 * plog(1.0 - a) - plog(1.0 - 2.0 * a)) * b;
    const C f1 = -3.0 / (1.0 - a) + 3.0 / (1.0 - 3.0 * a) - (-2.0 / (1.0 - a) + 2.0 / (1.0 - 2.0 * a)) * b;
    aold = a;
    a = aold - f / f1;
  }
  return a;
}

Vec lp3fitm(const Vec& mom, const Vec& /*mratio*/, int kk, ReportSink& out) {
  // Raw moments about the origin; a non-positive one leaves b undefined (NaN).
  const double m1d = at(mom, 0);
  const double m2d = at(mom, 1) + pow(m1d, 2);
  const double m3d = at(mom, 2) + 3 * m1d * m2d - 2 * pow(m1d, 3);
  const double b = (log(m3d) - 3 * log(m1d)) / (log(m2d) - 2 * log(m1d));
  const C alpha = getlp3(b);
  const C beta = (log(m2d) - 2 * log(m1d)) / (plog(sq(1.0 - alpha)) - plog(1.0 - 2.0 * alpha));
  const C gamma = log(m1d) + beta * plog(1.0 - alpha);
  Vec para{validity(gamma), validity(alpha), validity(beta)};
  printfit(out, "lp3fitm", para, kk);
  return para;
}

// The sums over d = y - gamma of d and 1/d, then (with alpha = s1/n - n/s2) of
// ln(d/alpha) and 1/d^2, in arithmetic T; false where a real pass must run
// in complex arithmetic (realpass.hpp).
template <class T>
bool locationsumsof(const Vec& y, T gamma, T& s1, T& s2, T& s3, T& s4) {
  const double n = static_cast<double>(y.size());
  s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (const double v : y) {
    s1 += v - gamma;
    s2 += 1.0 / (v - gamma);
  }
  const T alpha = s1 / n - n / s2;
  for (const double v : y) {
    T l;
    if constexpr (std::is_same_v<T, double>) {
      if (!num::reallog((v - gamma) / alpha, l)) return false;
    } else {
      l = plog((v - gamma) / alpha);
    }
    s3 += l;
    s4 += 1.0 / sq(v - gamma);
  }
  return true;
}

// Real while gamma is real and every d/alpha inside the real logarithm's
// range, as the complex sums' real parts there.
void locationsums(const Vec& y, C gamma, C& s1, C& s2, C& s3, C& s4) {
  double r1, r2, r3, r4;
  if (gamma.imag() == 0 && locationsumsof<double>(y, gamma.real(), r1, r2, r3, r4) && std::isfinite(r1) &&
      std::isfinite(r2) && std::isfinite(r3) && std::isfinite(r4)) {
    s1 = r1, s2 = r2, s3 = r3, s4 = r4;
    return;
  }
  locationsumsof<C>(y, gamma, s1, s2, s3, s4);
}

MlFit lp3fitl(const Vec& /*mom*/, const Vec& /*mratio*/, const Vec& obs, int kk, ReportSink& out) {
  MlFit r;
  r.para = {NaN, NaN, NaN};
  const size_t m = obs.size();
  Vec y(m);
  for (size_t i = 0; i < m; ++i) y[i] = log(obs[i]);
  // Three parameters need three values; a non-positive observation has no
  // real logarithm.
  const bool usable = m >= 3 && std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
  if (!usable) {
    if (ml::robust() && m >= 3) r.why = "no maximum likelihood estimate: a flow that is not positive has no logarithm";
    printmlfit(out, "lp3fitl", r, kk);
    return r;
  }
  const double n = static_cast<double>(m);
  Matrix ycol(static_cast<Eigen::Index>(m), 1);
  for (size_t i = 0; i < m; ++i) ycol(static_cast<Eigen::Index>(i), 0) = y[i];
  const double g = cmom({n}, ycol, "ub").mratio(0, 1);

  // A negatively skewed fit has its upper bound above the largest logarithm.
  C gamma = g < 0 ? *std::max_element(y.begin(), y.end()) + 0.001 : 0.9999 * *std::min_element(y.begin(), y.end());
  C f = 1, gammaold = 2.0 * gamma, alpha = NaN, beta = NaN;
  bool bounded = false;
  double step = 0, prevstep = 0;  // relative changes of gamma in the last two passes
  for (int pass = 0; abs(f) > 1e-8 || abs(gamma - gammaold) > 1e-7; ++pass) {
    if (pass == maxpass) {
      bounded = true;
      break;
    }
    C s1, s2, s3, s4;
    locationsums(y, gamma, s1, s2, s3, s4);
    alpha = s1 / n - n / s2;
    beta = s1 / (n * alpha);
    const C ps = digamma(beta), ps1 = trigamma(beta);
    f = s3 - n * ps;
    const C pa = -1.0 + n * s4 / sq(s2);
    const C pb = -1.0 / alpha - (s1 / (n * sq(alpha))) * pa;
    const C ff = -s2 - (n / alpha) * pa - n * ps1 * pb;
    gammaold = gamma;
    gamma = gammaold - f / ff;
    prevstep = step;
    step = abs((gamma - gammaold) / gamma);
  }
  // Failed: the pass bound; a run-off of gamma to infinity (the normal limit,
  // where the equations vanish by rounding), recognised as in pe3fitl by a
  // relative change of gamma above 5 % in the pass before the last; a
  // parameter that is not finite; or a zero likelihood at the result (a
  // logarithm outside the support, a zero scale or a shape that is not
  // positive).
  if (!bounded && !(prevstep > 0.05)) r.para = {validity(gamma), validity(alpha), validity(beta)};
  const double pg = r.para[0], pa = r.para[1], pb = r.para[2];
  bool failed = !std::isfinite(pg) || !std::isfinite(pa) || !std::isfinite(pb) || !(pb > 0);
  for (const double v : y) failed = failed || !((v - pg) / pa > 0);
  if (failed) r.para = {NaN, NaN, NaN};
  return ml::twostage(r, [&] { return pe3model(y); }, "lp3fitl", kk, out);
}

Quantiles lp3q(const Vec& f, const Vec& rpara, const Vec& spara) {
  Quantiles q = pe3q(f, rpara, spara);
  for (double& v : q.qrs) v = exp(v);
  for (double& v : q.qs) v = exp(v);
  return q;
}

CVec lp3std(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), 0.0); }

CVec lp3stdm(const Vec& ff, const Vec& spara, const Vec& /*mom*/, const Vec& /*mratio*/, double n) {
  const double gamma = at(spara, 0), alpha = at(spara, 1), beta = at(spara, 2);
  const Kp kp = kpvalue(ff, alpha, beta);
  const Vec q = lp3q(ff, spara, spara).qrs;
  CVec st;
  if (alpha < 1.0 / 6) {
    // Every base 1 - r alpha (r up to 6) is positive: real arithmetic.
    st = sqrtse(bobee<double>(gamma, alpha, beta, kp.K, kp.dK, n));
  } else {
    // Moments of order 6 (and lower, as alpha grows) do not exist: powers of
    // negative bases continue as principal complex values.
    const std::vector<C> zt2 = bobee<C>(gamma, alpha, beta, kp.K, kp.dK, n);
    st.resize(zt2.size());
    for (size_t i = 0; i < zt2.size(); ++i) st[i] = zt2[i].imag() == 0 ? sqrtse({zt2[i].real()})[0] : std::sqrt(zt2[i]);
  }
  for (size_t i = 0; i < st.size(); ++i) st[i] *= q[i];
  return st;
}

CVec lp3stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp) {
  CVec st = pe3stdl(f, spara, n, stp);  // standard error of ln x(F)
  const Vec qs = lp3q(f, spara, spara).qs;
  for (size_t i = 0; i < st.size(); ++i) st[i] *= at(qs, i);
  return st;
}

Vec lp3pp(const Vec& r, const Vec& x) {
  const double gamma = at(r, 0), alpha = at(r, 1), beta = at(r, 2);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double lx = x[i] > 0 ? log(x[i]) : x[i] <= 0 ? -Inf : NaN;
    const double y = (lx - gamma) / alpha;
    // Outside the support P is its limit 0 (below a lower bound, above an upper one).
    p[i] = y < 0 ? 0 : boost::math::gamma_p(beta, y, Quiet());
    if (alpha < 0) p[i] = 1 - p[i];
  }
  return p;
}

}  // namespace zorv

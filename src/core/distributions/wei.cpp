// Weibull distribution, code wei; para = [m, a, b]. See wei.hpp for the
// formulas, the support and the sign of the shape.
#include "distributions/wei.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <type_traits>

#include "distributions/gev.hpp"
#include "distributions/numeric.hpp"
#include "distributions/profile.hpp"
#include "distributions/realpass.hpp"
#include "distributions/special.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;
using num::plog;
using std::abs;
using std::exp;
using std::log;
using std::pow;

// Bound on the passes of every loop here: the Newton iterations and the
// halving of the ML starting location.
constexpr int maxpass = 300;

// x(F) = m + a (ln T)^(1/b)
Vec quantile(const Vec& f, const Vec& para) {
  const double m = at(para, 0), a = at(para, 1), b = at(para, 2);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double T = 1 / (1 - f[i]);
    x[i] = m + a * pow(log(T), 1 / b);
  }
  return x;
}

// Sums over the observations x of the ML equations, y = (x - m)/a, in
// complex arithmetic (principal values) for x below m.
struct Sums {
  C s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0, s9 = 0;
  Sums& operator+=(const Sums& o) {
    s1 += o.s1, s2 += o.s2, s3 += o.s3, s4 += o.s4, s5 += o.s5, s6 += o.s6, s7 += o.s7, s8 += o.s8, s9 += o.s9;
    return *this;
  }
};

// The sums in arithmetic T; false where a real pass must run in complex
// arithmetic (an observation at or below m, or a clog or cexp branch that
// the real functions do not mirror).
template <class T>
bool sumsof(std::span<const double> obs, T m, T a, T b, Sums& out) {
  T s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0, s9 = 0;
  for (const double x : obs) {
    const T xm = x - m;
    const T y = xm / a;
    T ly, yb;
    if constexpr (std::is_same_v<T, double>) {
      if (!num::reallog(y, ly) || !num::realexp(b * ly, yb)) return false;
    } else {
      ly = plog(y);
      yb = exp(b * ly);  // y^b
    }
    const T yb1 = yb / y;   // y^(b - 1)
    const T yb2 = yb1 / y;  // y^(b - 2)
    s1 += ly;
    s2 += yb * ly;
    s3 += yb;
    s4 += 1.0 / xm;
    s5 += yb1;
    s6 += yb * ly * ly;
    s7 += 1.0 / (xm * xm);
    s8 += yb2;
    s9 += yb1 * ly;
  }
  out = {s1, s2, s3, s4, s5, s6, s7, s8, s9};
  return true;
}

// Real while the iterate is real and every sum finite, as the complex sums'
// real parts (realpass.hpp).
Sums sums(const Vec& obs, C m, C a, C b) {
  Sums s;
  auto real = [&](std::span<const double> x, Sums& p) { return sumsof<double>(x, m.real(), a.real(), b.real(), p); };
  if (m.imag() == 0 && a.imag() == 0 && b.imag() == 0 && num::blocksum(obs, s, real) &&
      std::isfinite(s.s1.real()) && std::isfinite(s.s2.real()) && std::isfinite(s.s3.real()) &&
      std::isfinite(s.s4.real()) && std::isfinite(s.s5.real()) && std::isfinite(s.s6.real()) &&
      std::isfinite(s.s7.real()) && std::isfinite(s.s8.real()) && std::isfinite(s.s9.real()))
    return s;
  num::blocksum(obs, s, [&](std::span<const double> x, Sums& p) { return sumsof<C>(x, m, a, b, p); });
  return s;
}

// The likelihood equations dL/db, dL/da, dL/dm.
struct Score {
  C plb, pla, plm;
};

Score score(const Sums& s, double n, C a, C b) {
  return {n / b + s.s1 - s.s2, -n * b / a + (b / a) * s.s3, -(b - 1.0) * s.s4 + (b / a) * s.s5};
}

// Minus the second derivatives of the log-likelihood, order b, a, m.
Eigen::Matrix3cd hessian(const Sums& s, double n, C a, C b) {
  const C a2 = a * a;
  Eigen::Matrix3cd S;
  S(0, 0) = n / (b * b) + s.s6;
  S(0, 1) = S(1, 0) = -(-n / a + s.s3 / a + (b / a) * s.s2);
  S(0, 2) = S(2, 0) = -(-s.s4 + s.s5 / a + (b / a) * s.s9);
  S(1, 1) = -(n * b / a2 - (b / a2 + b * b / a2) * s.s3);
  S(1, 2) = S(2, 1) = (b * b / a2) * s.s5;
  S(2, 2) = (b - 1.0) * s.s7 + (b * (b - 1.0) / a2) * s.s8;
  return S;
}

// log f = ln b - ln a + (b - 1) ln(d/a) - (d/a)^b,  d = x - m > 0
template <class T>
T weiloglik(const Vec& obs, const T& m, const T& a, const T& b) {
  if (!(ml::value(a) > 0) || !(ml::value(b) > 0)) return T(NaN);
  const T la = log(a);
  T L = static_cast<double>(obs.size()) * (log(b) - la);
  for (const double x : obs) {
    if (!(x > ml::value(m))) return T(-Inf);
    const T ly = log(x - m) - la;
    L += (b - 1.0) * ly - exp(b * ly);
  }
  return L;
}

// The same with its gradient and Hessian in (m, a, b), summed in one pass:
// with d = x - m, l = ln(d/a) and e = (d/a)^b each term (b - 1) l - e has
//   d/dm = (b e - (b - 1))/d,  d/da = (b e - (b - 1))/a,  d/db = l (1 - e),
// and second derivatives in the sums of e, e l, e l^2, 1/d, e/d, e l/d, 1/d^2
// and e/d^2 below.
ml::Jet weijet(const Vec& obs, const ml::Jet& jm, const ml::Jet& ja, const ml::Jet& jb) {
  const double m = jm.v, a = ja.v, b = jb.v, n = static_cast<double>(obs.size());
  if (!(a > 0) || !(b > 0)) return ml::Jet(NaN);
  const double la = log(a);
  double v = n * (log(b) - la);  // summed as weiloglik does: the same value to the bit
  double sl = 0, se = 0, sel = 0, sell = 0, si = 0, sei = 0, seli = 0, sii = 0, seii = 0;
  for (const double x : obs) {
    if (!(x > m)) return ml::Jet(-Inf);
    const double d = x - m, id = 1 / d;
    const double l = log(d) - la, e = exp(b * l);
    v += (b - 1.0) * l - e;
    sl += l;
    se += e;
    sel += e * l;
    sell += e * l * l;
    si += id;
    sei += e * id;
    seli += e * l * id;
    sii += id * id;
    seii += e * id * id;
  }
  const double g[3] = {b * sei - (b - 1) * si, (b * se - (b - 1) * n) / a - n / a, n / b + sl - sel};
  const double h[6] = {-(b - 1) * (sii + b * seii), -b * b * sei / a, sei - si + b * seli,
                       (n + (b - 1) * n - b * (b + 1) * se) / (a * a), (se - n + b * sel) / a, -n / (b * b) - sell};
  return ml::compose(v, g, h, jm, ja, jb);
}

// A start at lower bound m: b from the coefficient of variation of x - m
// (about 1.2/Cv), a from the mean.
ml::P3 weistart(const Vec& /*obs*/, const ml::Sample& s, double m) {
  const double mean = s.mean - m;
  const double b = std::clamp(1.2 * mean / s.sd, 0.2, 1e4);
  return ml::P3(m, mean / Gamma(1 + 1 / b), b);
}

const ml::Ends weiends{ml::nearbound,
                       
                       "no maximum likelihood estimate: the likelihood rises towards its reversed Gumbel limit as "
                       "the lower bound runs off to minus infinity"};

}  // namespace

Vec weifit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "weifit", 3, kk);
  const double l1 = at(lmom, 0), l2 = at(lmom, 1), t3 = at(tau, 1);
  const double hk = kfromt3(-t3);  // the gev shape of the reversed variable
  const double b = 1 / hk;
  const double g = Gamma(1 + hk);
  const double a = l2 / (g * (1 - pow(2.0, -1 / b)));
  const double m = l1 - a * g;
  Vec para{validity(m), validity(a), validity(b)};
  printfit(out, "weifit", para, kk);
  return para;
}

Vec weifitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double mean = at(mom, 0), m2 = at(mom, 1);
  const double cs = -at(mratio, 1);  // skewness of the reversed variable
  double hk = hknew(cs, out);
  hk = getkgev(cs, hk);
  const double b = 1 / hk;
  const double g1 = Gamma(1 + hk), g2 = Gamma(1 + 2 * hk);
  const C a = std::sqrt(C(m2 / (g2 - pow(g1, 2)), 0.0));  // imaginary for a negative radicand
  const C m = mean - a * g1;
  Vec para{validity(m), validity(a), validity(b)};
  printfit(out, "weifitm", para, kk);
  return para;
}

ml::Model weimodel(const Vec& obs) {
  const ml::Sample s = ml::describe(obs);
  const double m = ml::pwmfit(weifit, s)[0];
  return ml::boundmodel(obs, s, weiloglik<double>, weijet, weistart, weiends, m);
}

MlFit weifitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out) {
  const Vec start = weifitm(mom, mratio, 0, out);
  const double n = static_cast<double>(obs.size());
  const double xmin = obs.empty() ? NaN : *std::min_element(obs.begin(), obs.end());

  // Bring the starting location down to the smallest observation. Halving
  // reaches it only when that observation is positive: for one below zero m
  // tends to 0 and stays above it, and for zero it lands on it only after
  // some 1075 halvings, with ln y = -inf there. Either gives no start.
  double m0 = start[0];
  bool started = true;
  for (int pass = 0; m0 > xmin; ++pass) {
    if (pass == maxpass) {
      started = false;
      break;
    }
    m0 = m0 / 2;
  }

  // Newton on the likelihood equations, order b, a, m.
  auto eqs = [&](const Eigen::Vector3cd& p, Eigen::Matrix3cd& S) {
    const C b = p(0), a = p(1), m = p(2);
    const Sums s = sums(obs, m, a, b);
    const Score e = score(s, n, a, b);
    S = hessian(s, n, a, b);
    return Eigen::Vector3cd(e.plb, e.pla, e.plm);
  };
  const Eigen::Vector3cd p0{C(start[2]), C(start[1]), C(m0)};
  const num::Newton3 nr = started ? num::newton3(p0, maxpass, eqs) : num::Newton3{p0};
  const C b = nr.p(0), a = nr.p(1), m = nr.p(2);
  const bool bounded = nr.bounded || nr.stalled || nr.ranoff;
  const Eigen::Matrix3cd& BB = nr.B;

  MlFit r;
  r.stp = BB.real();
  r.para = {validity(m), validity(a), validity(b)};
  const double pm = r.para[0], pa = r.para[1], pb = r.para[2];
  // Failed: no start; the pass bound; a parameter that is not finite; a zero
  // likelihood at the result (an observation at or below m, a scale or shape
  // that is not positive); or a result that is no maximum of the likelihood:
  // its equations do not vanish in unit-free terms, or it is a saddle. The
  // former is a run-off towards b = inf, m = -a (the reversed Gumbel limit) or
  // m = -a = +inf: the test on the raw equations is met there only because
  // they shrink like 1/a and 1/b, with the parameters at 1e6 and beyond.
  bool failed = !started || bounded || !std::isfinite(pm) || !std::isfinite(pa) || !std::isfinite(pb) ||
                !(pa > 0) || !(pb > 0);
  for (const double x : obs) failed = failed || !(x > pm);
  if (!failed) {
    const Sums s = sums(obs, pm, pa, pb);
    const Score e = score(s, n, pa, pb);
    // d/d ln b, d/d ln a and d/d(m/a) of the log-likelihood, per observation
    const double scaled = std::max({abs(pb * e.plb), abs(pa * e.pla), abs(pa * e.plm)}) / n;
    const Eigen::DiagonalMatrix<double, 3> D(pb, pa, pa);
    const Eigen::Matrix3d H = D * hessian(s, n, pa, pb).real() * D / n;
    failed = !(scaled < 1e-6) || !H.allFinite() || H.llt().info() != Eigen::Success;
  }
  if (failed) r.para = {NaN, NaN, NaN};
  return ml::twostage(r, [&] { return weimodel(obs); }, "weifitl", kk, out);
}

Quantiles weiq(const Vec& f, const Vec& rpara, const Vec& spara) { return {quantile(f, rpara), quantile(f, spara)}; }

Vec weipp(const Vec& r, const Vec& x) {
  const double m = at(r, 0), a = at(r, 1), b = at(r, 2);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double y = (x[i] - m) / a;
    if (y < 0) y = 0;  // outside the support: its end
    p[i] = 1 - exp(-pow(y, b));
  }
  return p;
}

CVec weistd(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), C(0, 0)); }

CVec weistdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& /*mratio*/, double n) {
  const double b = at(spara, 2), m2 = at(mom, 1);
  const double hk = 1 / b;
  double g[7], dg[4];
  for (int r = 1; r <= 6; ++r) g[r] = Gamma(1 + r * hk);
  for (int r = 1; r <= 3; ++r) dg[r] = psi(1 + r * hk).p * g[r];
  const double D = g[2] - pow(g[1], 2);
  const double M = g[3] - 3 * g[1] * g[2] + 2 * pow(g[1], 3);
  const double dD = 2 * dg[2] - 2 * g[1] * dg[1];
  // dγ1/dhk
  const double pgk = (pow(D, 1.5) * (3 * dg[3] - 3 * dg[1] * g[2] - 6 * g[1] * dg[2] + 6 * pow(g[1], 2) * dg[1]) -
                      1.5 * pow(D, 0.5) * M * dD) /
                     pow(D, 3);
  const double gam1 = M / pow(D, 1.5);
  const auto [gam2, gam3, gam4] = momentratios(g, D, -1.0);
  Vec K(f.size()), dK(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double L = log(1 / (1 - f[i]));
    const double Lk = pow(L, hk);
    // dK/dhk, then K' = dK/dγ1
    const double pkk = (Lk * log(L) - dg[1]) / pow(D, 0.5) - 0.5 * (Lk - g[1]) * dD / pow(D, 1.5);
    dK[i] = pkk / pgk;
    K[i] = (Lk - g[1]) / pow(D, 0.5);
  }
  return momentse(K, dK, gam1, gam2, gam3, gam4, m2, n);
}

CVec weistdl(const Vec& f, const Vec& spara, double n, const Matrix& stp) {
  if (const auto cov = observedcov(stp)) return deltase(f, spara, *cov, weiq);
  const double a = at(spara, 1), b = at(spara, 2);
  const double aa = 1 + psi(2 - 1 / b).p;
  const double ps = psi(2).p;
  const double psi1 = psi(1).p1;
  const double kq = psi1 + pow(ps, 2);
  const double G21 = Gamma(2 - 1 / b);
  const double j = Gamma(1 - 1 / b) - aa * G21;
  const double c = ((b - 1) / pow(b, 2)) * (Gamma(1 - 2 / b) + b * Gamma(2 - 2 / b));
  const double mq = kq * c - 2 * j * ps * G21 - c * pow(ps, 2) - kq * pow(G21, 2) - pow(j, 2);
  // Covariance of the estimators, order b, a, m.
  const double C11 = (pow(b, 2) / n) * (c - pow(G21, 2)) / mq;
  const double C22 = (pow(a, 2) / n) * (kq * c - pow(j, 2)) / (pow(b, 2) * mq);
  const double C33 = (pow(a, 2) / n) * psi1 / (pow(b, 2) * mq);
  const double C12 = (a / n) * (c * ps + j * G21) / mq;
  const double C13 = (-a / n) * (j + ps * G21) / mq;
  const double C23 = (-pow(a, 2) / n) * (j * ps + kq * G21) / (pow(b, 2) * mq);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double L = log(1 / (1 - f[i]));
    const double pxm = 1;
    const double pxa = pow(L, 1 / b);
    const double pxb = (-a / pow(b, 2)) * pow(L, 1 / b) * log(L);
    st2[i] = pow(pxb, 2) * C11 + pow(pxa, 2) * C22 + pow(pxm, 2) * C33 + 2 * pxb * pxa * C12 +
             2 * pxb * pxm * C13 + 2 * pxa * pxm * C23;
  }
  return sqrtse(st2);
}

}  // namespace zorv

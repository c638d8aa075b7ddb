// Generalized logistic distribution, code glg, para = [eta, alpha, k].
//
//   F(x) = 1 / (1 + (1 - k (x - eta)/alpha)^(1/k)),  support 1 - k (x - eta)/alpha > 0
//   x(F) = eta + (alpha/k) (1 - ((1 - F)/F)^k)
//
// k > 0: upper bound eta + alpha/k; k < 0: lower bound eta + alpha/k (positive
// skewness). g_r = Γ(1 + r k) Γ(1 - r k); D = g2 - g1^2; N = -g3 + 3 g1 g2 - 2 g1^3;
// Cs(k) = sign(k) N / D^1.5. The ML equations are written in the reduced
// variate y = -(1/k) ln(1 - k (x - eta)/alpha), with F = 1/(1 + e^-y) and
// log f = -ln alpha - (1 - k) y - 2 ln(1 + e^-y).
#include "distributions/glg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/zeta.hpp>
#include <complex>
#include <span>
#include <type_traits>

#include "distributions/gev.hpp"
#include "distributions/numeric.hpp"
#include "distributions/precise.hpp"
#include "distributions/profile.hpp"
#include "distributions/realpass.hpp"
#include "distributions/smallshape.hpp"
#include "distributions/special.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;
using num::boundedpp;
using num::sign;
using num::plog;
using std::abs;
using std::exp;
using std::log;
using std::pow;

// g_r = Γ(1 + r k) Γ(1 - r k), the r-th moment of ((1 - F)/F)^k.
double gk(int r, double k) { return Gamma(1 + r * k) * Gamma(1 - r * k); }


// x(F) = eta + (alpha/k) (1 - ((1 - F)/F)^k)
Vec quantile(const Vec& f, const Vec& para) {
  const double eta = at(para, 0), alpha = at(para, 1), k = at(para, 2);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i)
    x[i] = k == 0 ? eta - alpha * log((1 - f[i]) / f[i]) : eta + (alpha / k) * (1 - pow((1 - f[i]) / f[i], k));
  return x;
}

}  // namespace

Vec glgfit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "glgfit", 3, kk);
  const double l1 = at(lmom, 0), l2 = at(lmom, 1), t3 = at(tau, 1);
  const double k = -t3;
  const double alpha = l2 / (Gamma(1 + k) * Gamma(1 - k));
  const double eta = l1 + (l2 - alpha) / k;
  Vec para{validity(eta), validity(alpha), validity(k)};
  printfit(out, "glgfit", para, kk);
  return para;
}

namespace {

// ln Γ(1 + z) + ln Γ(1 - z) = sum_{j even} 2 ζ(j) z^j / j
const ShapeSeries& glgseries() {
  static const ShapeSeries c = [] {
    ShapeSeries s{};
    for (int j = 2; j < static_cast<int>(s.size()); j += 2) s[j] = 2 * boost::math::zeta<long double>(j) / j;
    return s;
  }();
  return c;
}

// Cs(k) and D/(g1 k)^2 of the glg, g_r = π r k / sin(π r k).
MomentShape glgshape(double k) {
  return momentshape(glgseries(), k, [](int r, long double k) {
    const long double x = boost::math::constants::pi<long double>() * r * k;
    return x / std::sin(x);
  });
}

}  // namespace

double getkglog(double lk1, double cs1) {
  return shaperoot([](double k) { return glgshape(k).skew; }, cs1, lk1, -1.0 / 3, 1.0 / 3);
}

Vec glgfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double mean = at(mom, 0), m2 = at(mom, 1), cs = at(mratio, 1);
  double lk = 0.21220659078919377 * std::atan(-0.59484 * cs);  // ((2/3)/pi) atan(-0.59484 cs)
  lk = getkglog(lk, cs);
  // alpha = |k| sqrt(m2/D), and g1 - 1 = t(k) + t(-k) + t(k) t(-k) with
  // t = Γ(1 + .) - 1, O(k^2) from terms O(k) that Boost keeps whole.
  const double g1 = gk(1, lk);
  const double t1 = boost::math::tgamma1pm1(lk), t2 = boost::math::tgamma1pm1(-lk);
  const double g1m1k = lk == 0 ? 0 : (t1 + t2 + t1 * t2) / lk;  // (g1 - 1)/k
  const C alpha = std::sqrt(C(m2 / static_cast<double>(glgshape(lk).var), 0.0)) / g1;  // imaginary for m2 < 0
  const C eta = mean + alpha * g1m1k;
  Vec para{validity(eta), validity(alpha), validity(lk)};
  printfit(out, "glgfitm", para, kk);
  return para;
}

namespace {

// The sums of the glg likelihood equations at (u, a, k) in arithmetic T;
// false where a real pass must run in complex arithmetic.
template <class T>
bool glgsumsof(std::span<const double> obs, T u, T a, T k, YSums& out) {
  const double n = static_cast<double>(obs.size());
  T sH = 0, Q = 0, sR = 0, PU = 0, PA = 0, PK = 0, QU = 0, QA = 0, QK = 0, RU = 0, RA = 0, RK = 0;
  YVariateOf<T> v;
  const YParams<T> par(u, a, k);
  for (const double x : obs) {
    if (!yvariate(x, par, v)) return false;
    const auto [y, E, Ek, yu, ya, yk] = v;
    const T H = 1.0 / (1.0 + E);
    const T H2E = H * H * E;  // dH/dy
    sH += 2.0 * H;
    Q += -2.0 * Ek * H + (1.0 + k) * Ek;
    sR += y - 2.0 * y * H;
    PU += 2.0 * H2E * yu;
    PA += 2.0 * H2E * ya;
    PK += 2.0 * H2E * yk;
    QU += k * (1.0 + k) * Ek * yu - 2.0 * k * Ek * H * yu - 2.0 * Ek * H2E * yu;
    QA += k * (1.0 + k) * Ek * ya - 2.0 * k * Ek * H * ya - 2.0 * Ek * H2E * ya;
    QK += k * (1.0 + k) * Ek * yk - 2.0 * k * Ek * H * yk - 2.0 * Ek * H2E * yk + Ek - 2.0 * y * Ek * H +
          (1.0 + k) * y * Ek;
    RU += yu - 2.0 * H * yu - 2.0 * y * H2E * yu;
    RA += ya - 2.0 * H * ya - 2.0 * y * H2E * ya;
    RK += yk - 2.0 * H * yk - 2.0 * y * H2E * yk;
  }
  out = {-n + sH, Q, n + sR, PU, PA, PK, QU, QA, QK, RU, RA, RK};
  return true;
}

// The bare sums, for yfitl's function pointer.
YSums glgsumsfn(const Vec& obs, C u, C a, C k) { return glgsums(obs, u, a, k); }

// ln(1 + e^-y), without overflow for y far below 0.
template <class T>
T softplus(const T& y) {
  using std::exp;
  using std::log1p;
  const double v = ml::value(y), e = exp(-std::abs(v)), p = 1 / (1 + e);  // p = F or 1 - F
  const double f = (v > 0 ? 0 : -v) + log1p(e);
  if constexpr (std::is_same_v<T, double>)
    return f;
  else
    return ml::chain(y, f, -(v > 0 ? e * p : p), e * p * p);  // f' = -e^-y/(1 + e^-y), f'' = e^-y/(1 + e^-y)^2
}

// log f = -ln alpha - (1 - k) y - 2 ln(1 + e^-y)
template <class T>
T glgloglik(const Vec& obs, const T& u, const T& a, const T& k) {
  if (!(ml::value(a) > 0)) return T(NaN);
  const T ia = 1.0 / a, ik = 1.0 / k, k1 = 1.0 - k;
  T S = 0.0;  // sum of (1 - k) y + 2 ln(1 + e^-y)
  for (const double x : obs) {
    const T z = ml::from(x, u) * ia;
    if (!(1 - ml::value(k) * ml::value(z) > 0)) return T(-Inf);
    const T y = ml::ylog(k, ik, z);
    S += k1 * y + 2.0 * softplus(y);
  }
  return -1.0 * (static_cast<double>(obs.size()) * log(a) + S);
}

// psi(y) = 2 ln(1 + e^-y): with e = e^-|y| and p = 1/(1 + e), psi' = -2 e p
// (y > 0) or -2 p, psi'' = 2 e p^2.
ml::Jet glgloglikjet(const Vec& obs, const ml::Jet& u, const ml::Jet& a, const ml::Jet& k) {
  return ml::yjet(obs, u, a, k, [](double y) {
    const double e = std::exp(-std::abs(y)), p = 1 / (1 + e);
    return std::array<double, 3>{2 * ((y > 0 ? 0 : -y) + std::log1p(e)), -2 * (y > 0 ? e * p : p), 2 * e * p * p};
  });
}

ml::Jet glgjet(const Vec& obs, double u, double a, double k) {
  return glgloglikjet(obs, ml::Jet::var(u, 0), ml::Jet::var(a, 1), ml::Jet::var(k, 2));
}

}  // namespace

ml::Model glgmodel(const Vec& obs) {
  // eta and alpha of the L-moment fit at shape k: alpha = l2 sin(pi k)/(pi k).
  auto start = [](const ml::Sample& s, double k) {
    const double a = abs(k) < 1e-8 ? s.l2 : s.l2 / (Gamma(1 + k) * Gamma(1 - k));
    const double eta = abs(k) < 1e-8 ? s.l1 : s.l1 + (s.l2 - a) / k;
    return ml::P3(eta, a, k);
  };
  const ml::Sample s = ml::describe(obs);
  return shapemodel(obs, s, start, glgloglik<double>, glgloglikjet, -s.t3);
}

// Real while every iterate is real and its sums stay finite.
YSums glgsums(const Vec& obs, C u, C a, C k, bool realpass) {
  YSums s;
  auto real = [&](std::span<const double> x, YSums& b) { return glgsumsof<double>(x, u.real(), a.real(), k.real(), b); };
  if (realpass && u.imag() == 0 && a.imag() == 0 && k.imag() == 0 && num::blocksum(obs, s, real) && finitesums(s))
    return s;
  num::blocksum(obs, s, [&](std::span<const double> x, YSums& b) { return glgsumsof<C>(x, u, a, k, b); });
  return s;
}

MlFit glgfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out) {
  const MlFit first = yfitl(glgfitm(mom, mratio, 0, out), obs, glgsumsfn, glgjet);
  return ml::twostage(first, [&] { return glgmodel(obs); }, "glgfitl", kk, out);
}

Quantiles glgq(const Vec& f, const Vec& rpara, const Vec& spara) { return {quantile(f, rpara), quantile(f, spara)}; }

Vec glgpp(const Vec& r, const Vec& x) {
  const double eta = at(r, 0), alpha = at(r, 1), k = at(r, 2);
  if (k == 0) {  // the logistic
    Vec p(x.size());
    for (size_t i = 0; i < x.size(); ++i) p[i] = 1 / (1 + exp(-(x[i] - eta) / alpha));
    return p;
  }
  return boundedpp(x, eta, alpha, k, [&](double w) { return 1 / (1 + pow(w, 1 / k)); });
}

CVec glgstd(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), C(0, 0)); }

namespace {

// The k-only parts of the glg moment-method standard errors at shape k, in
// arithmetic R.
template <class R>
smallshape::Parts glgparts(double kd) {
  using std::cos;
  using std::pow;
  using std::sin;
  const R k = kd;
  // g_r = Γ(1 + rk) Γ(1 - rk) = x_r/sin x_r with x_r = π r k, and
  // dg_r = r g_r (ψ(1 + rk) - ψ(1 - rk)) = r g_r (1/(rk) - π cot x_r): in
  // Precise these reflection forms need one sine and cosine (sin and cos of
  // r x_1 by the Chebyshev recurrence) where Γ and ψ cost far more.
  R sr[7], cr[7];
  if constexpr (!std::is_same_v<R, double>) {
    sr[0] = 0, cr[0] = 1;
    sr[1] = sin(boost::math::constants::pi<R>() * k), cr[1] = cos(boost::math::constants::pi<R>() * k);
    for (int r = 2; r <= 6; ++r) {
      sr[r] = 2 * cr[1] * sr[r - 1] - sr[r - 2];
      cr[r] = 2 * cr[1] * cr[r - 1] - cr[r - 2];
    }
  }
  auto g_r = [&](int r) {
    if constexpr (std::is_same_v<R, double>)
      return gammaof(R(1 + r * k)) * gammaof(R(1 - r * k));
    else
      return R(boost::math::constants::pi<R>() * r * k / sr[r]);
  };
  auto dg_r = [&](int r, const R& g) {
    if constexpr (std::is_same_v<R, double>)
      return r * g * (digammaof(R(1 + r * k)) - digammaof(R(1 - r * k)));
    else
      return R(r * g * (1 / (r * k) - boost::math::constants::pi<R>() * cr[r] / sr[r]));
  };
  R g[7];
  for (int r = 1; r <= 6; ++r) g[r] = g_r(r);
  const R dg1 = dg_r(1, g[1]), dg2 = dg_r(2, g[2]), dg3 = dg_r(3, g[3]);
  const double s = sign(kd);
  const R D = g[2] - pow(g[1], 2);
  const R N = -g[3] + 3 * g[1] * g[2] - 2 * pow(g[1], 3);
  const R dD = dg2 - 2 * g[1] * dg1;
  // dγ1/dk
  const R pgk = s * (pow(D, 1.5) * (-dg3 + 3 * dg1 * g[2] + 3 * g[1] * dg2 - 6 * pow(g[1], 2) * dg1) -
                     1.5 * pow(D, 0.5) * N * dD) /
                pow(D, 3);
  smallshape::Parts p;
  double (&gam)[4] = p.gam;
  gam[0] = static_cast<double>(s * N / pow(D, 1.5));
  if constexpr (std::is_same_v<R, double>) {
    const auto [gam2, gam3, gam4] = momentratios(g, D, s);
    gam[1] = gam2, gam[2] = gam3, gam[3] = gam4;
  } else {
    // The ratios in R, as momentratios has them.
    const R gam2 = (g[4] - 4 * g[1] * g[3] + 6 * g[2] * pow(g[1], 2) - 3 * pow(g[1], 4)) / pow(D, 2);
    const R gam3 = s * (-g[5] + 5 * g[1] * g[4] - 10 * pow(g[1], 2) * g[3] + 10 * pow(g[1], 3) * g[2] -
                        4 * pow(g[1], 5)) /
                   pow(D, 2.5);
    const R gam4 = (g[6] - 6 * g[1] * g[5] + 15 * pow(g[1], 2) * g[4] - 20 * pow(g[1], 3) * g[3] +
                    15 * pow(g[1], 4) * g[2] - 5 * pow(g[1], 6)) /
                   pow(D, 3);
    gam[1] = static_cast<double>(gam2), gam[2] = static_cast<double>(gam3), gam[3] = static_cast<double>(gam4);
  }
  p.g1 = static_cast<long double>(g[1]);
  p.dg1 = static_cast<long double>(dg1);
  p.D = static_cast<long double>(D);
  p.dD = static_cast<long double>(dD);
  p.pgk = static_cast<long double>(pgk);
  return p;
}

// The glg k-only parts near a zero shape, from their series.
const smallshape::Table& glgtable() {
  static const smallshape::Table t({smallshape::reflectionseries(), 1, 1, 1, 3});
  return t;
}

// The frequency factors K and their derivatives dK/dγ1 at each f from the
// k-only parts p, in arithmetic Q.
template <class Q>
void glgpoints(const Vec& f, double kd, const smallshape::Parts& p, Vec& K, Vec& dK) {
  using std::log;
  using std::pow;
  const double s = sign(kd);
  const Q kq = static_cast<Q>(kd), g1 = static_cast<Q>(p.g1), dg1q = static_cast<Q>(p.dg1);
  const Q Dq = static_cast<Q>(p.D), dDq = static_cast<Q>(p.dD), pgkq = static_cast<Q>(p.pgk);
  const Q rD = pow(Dq, 0.5), irD = pow(Dq, -0.5);
  K.resize(f.size());
  dK.resize(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const Q t = 1 / (1 - Q(f[i]));
    const Q z = pow(t - 1, -kq);
    // dK/dk, then K' = dK/dγ1
    const Q pkk = s * (rD * (dg1q + z * log(t - 1)) - 0.5 * (g1 - z) * irD * dDq) / Dq;
    dK[i] = static_cast<double>(pkk / pgkq);
    K[i] = static_cast<double>(s * (g1 - z) / rD);
  }
}

}  // namespace

namespace {

// The glg moment standard errors from the k-only parts p at shape k, the
// terms of each f in arithmetic Q.
template <class Q>
CVec glgstdmof(const Vec& f, double k, const smallshape::Parts& p, double m2, double n) {
  Vec K, dK;
  glgpoints<Q>(f, k, p, K, dK);
  return momentse(K, dK, p.gam[0], p.gam[1], p.gam[2], p.gam[3], m2, n);
}

}  // namespace

CVec glgstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& /*mratio*/, double n) {
  const double k = at(spara, 2), m2 = at(mom, 1);
  if (abs(k) >= 0.16666666666666666) return CVec(f.size(), C(0, 0));
  if (abs(k) < precisebelow) {
    const double ks = preciseshape(k);
    return glgstdmof<long double>(f, ks, glgtable().at(ks), m2, n);
  }
  return glgstdmof<double>(f, k, glgparts<double>(k), m2, n);
}

CVec glgstdmprecise(const Vec& f, const Vec& spara, const Vec& mom, double n) {
  const double ks = preciseshape(at(spara, 2));
  if (abs(ks) >= 0.16666666666666666) return CVec(f.size(), C(0, 0));
  return glgstdmof<long double>(f, ks, glgparts<Precise>(ks), at(mom, 1), n);
}

CVec glgstdl(const Vec& f, const Vec& spara, double /*n*/, const Matrix& stp) {
  if (const auto cov = observedcov(stp)) return deltase(f, spara, *cov, glgq);
  const double alpha1 = at(spara, 1), lk1 = at(spara, 2);
  const bool is3 = stp.rows() == 3 && stp.cols() == 3;
  auto b = [&](Eigen::Index i, Eigen::Index j) { return is3 ? stp(i, j) : NaN; };
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = 1 / (1 - f[i]);
    const double z = pow(t - 1, -lk1);
    const double pxe = 1;
    const double pxa = (1 / lk1) * (1 - z);
    const double pxk = -(alpha1 / pow(lk1, 2)) * (1 - z) + (alpha1 / lk1) * z * log(t - 1);
    st2[i] = pow(pxe, 2) * b(0, 0) + pow(pxa, 2) * b(1, 1) + pow(pxk, 2) * b(2, 2) + 2 * pxe * pxa * b(0, 1) +
             2 * pxe * pxk * b(0, 2) + 2 * pxa * pxk * b(1, 2);
  }
  return sqrtse(st2);
}

}  // namespace zorv

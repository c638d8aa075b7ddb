#include "distributions/gev.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/zeta.hpp>
#include <complex>
#include <span>
#include <type_traits>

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
using num::poly;
using std::abs;
using std::exp;
using std::log;
using std::pow;

constexpr int maxpass = 300;

// x(F) = u + (alpha/k) (1 - (-ln F)^k)
Vec quantile(const Vec& f, const Vec& para) {
  const double u = at(para, 0), alpha = at(para, 1), k = at(para, 2);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double y = -log(f[i]);
    x[i] = u + (alpha / k) * (1 - pow(y, k));
  }
  return x;
}

// st2 = grad' b grad with grad = (pxu, pxa, pxk) of the quantile at each f,
// in long double beside Precise (pxa and pxk cancel to O(k) near k = 0).
template <class R = double>
Vec quadform(const Vec& f, double alpha, double kd, const Eigen::Matrix3d& b) {
  using std::log;
  using std::pow;
  using Q = PointOf<R>;
  const Q k = kd;
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const Q y = -log(Q(f[i]));
    const Q yk = pow(y, k);
    const double pxu = 1;
    const double pxa = static_cast<double>((1 / k) * (1 - yk));
    const double pxk = static_cast<double>(-(alpha / pow(k, 2)) * (1 - yk) - (alpha / k) * yk * log(y));
    st2[i] = pow(pxu, 2) * b(0, 0) + pow(pxa, 2) * b(1, 1) + pow(pxk, 2) * b(2, 2) + 2 * pxu * pxa * b(0, 1) +
             2 * pxu * pxk * b(0, 2) + 2 * pxa * pxk * b(1, 2);
  }
  return st2;
}

}  // namespace

double kfromt3(double t3) {
  double c = 2 / (3 + t3) - log(2.0) / log(3.0);
  double bb = 7.859 * c + 2.9554 * pow(c, 2);  // first guess
  // Newton on c (1 - 2^-k) = 1 - 3^-k with c = (3 + t3)/2.
  c = (3 + t3) / 2;
  double f = 1, ff = 1;
  for (int pass = 0; abs(f) > 1e-6 || abs(f / ff) > 1e-6; ++pass) {
    if (pass == maxpass) return NaN;
    f = c * (1 - pow(2.0, -bb)) - (1 - pow(3.0, -bb));
    ff = c * pow(2.0, -bb) * log(2.0) - pow(3.0, -bb) * log(3.0);
    bb = bb - f / ff;
  }
  return bb;
}

Vec gevfit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "gevfit", 3, kk);
  const double l1 = at(lmom, 0), l2 = at(lmom, 1), t3 = at(tau, 1);
  const double k = kfromt3(t3);
  const double g = Gamma(1 + k);
  const double alpha = l2 * k / (g * (1 - pow(2.0, -k)));
  const double u = l1 + alpha * (g - 1) / k;
  Vec para{validity(u), validity(alpha), validity(k)};
  printfit(out, "gevfit", para, kk);
  return para;
}

double hknew(double cs, ReportSink& out) {
  if (cs > 1.112 && cs < 1.1976) kprint(out, "\n\n***NOTE: K value approaches zero. Results may be inaccurate***\n");
  static constexpr double below1[] = {0.27756, -0.3219, 0.061579, 0.0174, -0.0077, -0.00399, -0.00052};
  static constexpr double above1[] = {0.264917, -0.32351, 0.095121, -0.01618, 0.001576, -8.1e-05, 1.71e-06};
  if (cs < 1) return poly(below1, cs);
  if (cs > 1) return poly(above1, cs);
  return NaN;  // cs = 1 or NaN: neither set applies
}

namespace {

// ln Γ(1 + z) = -γ z + sum_{j>=2} (-1)^j ζ(j) z^j / j
const ShapeSeries& gevseries() {
  static const ShapeSeries c = [] {
    ShapeSeries s{};
    for (int j = 2; j < static_cast<int>(s.size()); ++j) s[j] = (j % 2 ? -1 : 1) * boost::math::zeta<long double>(j) / j;
    return s;
  }();
  return c;
}

// Cs(k) and D/(g1 k)^2 of the gev, g_r = Γ(1 + r k).
MomentShape gevshape(double k) {
  return momentshape(gevseries(), k, [](int r, long double k) { return std::tgamma(1 + r * k); });
}

}  // namespace

double getkgev(double cs, double hk) {
  return shaperoot([](double k) { return gevshape(k).skew; }, cs, hk, -1.0 / 3, 500);
}

Vec gevfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double mean = at(mom, 0), m2 = at(mom, 1), cs = at(mratio, 1);
  const double hk = getkgev(cs, hknew(cs, out));
  // alpha = sqrt(m2 k^2/D) and (1 - g1)/k = -tgamma1pm1(k)/k keep their digits near k = 0.
  const double g1 = Gamma(1 + hk);
  const C alpha = std::sqrt(C(m2 / static_cast<double>(gevshape(hk).var), 0.0)) / g1;  // imaginary for m2 < 0
  const C u = mean + alpha * (boost::math::tgamma1pm1(hk) / hk);
  Vec para{validity(u), validity(alpha), validity(hk)};
  printfit(out, "gevfitm", para, kk);
  return para;
}

namespace {

}  // namespace

YVariate yvariate(double x, const YParams<C>& p) {
  const C u = p.u, a = p.a, k = p.k;
  const C y = -p.ik * plog(1.0 - k * (x - u) / a);
  const C E = exp(-y), Ek = exp(k * y);
  const C yu = -p.ia * Ek;
  const C ya = -p.iak * (Ek - 1.0);
  const C yk = -y / k + (Ek - 1.0) / p.kk;
  return {y, E, Ek, yu, ya, yk};
}

bool yvariate(double x, const YParams<double>& p, YVariateOf<double>& v) {
  const double u = p.u, a = p.a, k = p.k;
  double L;
  if (!num::reallog(1.0 - k * (x - u) / a, L)) return false;
  v.y = -p.ik * L;
  if (!num::realexp(-v.y, v.E) || !num::realexp(k * v.y, v.Ek)) return false;
  v.yu = -p.ia * v.Ek;
  v.ya = -p.iak * (v.Ek - 1.0);
  v.yk = -v.y / k + (v.Ek - 1.0) / p.kk;
  return std::isfinite(v.yu) && std::isfinite(v.ya) && std::isfinite(v.yk);
}

namespace {

// The sums of the gev likelihood equations at (u, a, k) in arithmetic T;
// false where a real pass must run in complex arithmetic.
template <class T>
bool gevsumsof(std::span<const double> obs, T u, T a, T k, YSums& out) {
  const double n = static_cast<double>(obs.size());
  T sE = 0, Q = 0, sR = 0, PU = 0, PA = 0, PK = 0, QU = 0, QA = 0, QK = 0, RU = 0, RA = 0, RK = 0;
  YVariateOf<T> v;
  const YParams<T> par(u, a, k);
  for (const double x : obs) {
    if (!yvariate(x, par, v)) return false;
    const auto [y, E, Ek, yu, ya, yk] = v;
    T E1;
    if constexpr (std::is_same_v<T, double>) {
      if (!num::realexp(-(1.0 - k) * y, E1)) return false;
    } else {
      E1 = exp(-(1.0 - k) * y);
    }
    sE += E;
    Q += E1 - (1.0 - k) * Ek;
    sR += y - y * E;
    PU += E * yu;
    PA += E * ya;
    PK += E * yk;
    QU += -(1.0 - k) * E1 * yu - (1.0 - k) * k * Ek * yu;
    QA += -(1.0 - k) * E1 * ya - (1.0 - k) * k * Ek * ya;
    QK += -(1.0 - k) * E1 * yk + y * E1 - (1.0 - k) * k * Ek * yk + Ek - (1.0 - k) * y * Ek;
    RU += -yu + E * yu - y * E * yu;
    RA += -ya + E * ya - y * E * ya;
    RK += -yk + E * yk - y * E * yk;
  }
  out = {n - sE, Q, n - sR, PU, PA, PK, QU, QA, QK, RU, RA, RK};
  return true;
}

// The bare sums, for yfitl's function pointer.
YSums gevsumsfn(const Vec& obs, C u, C a, C k) { return gevsums(obs, u, a, k); }

}  // namespace

// Real while every iterate is real and its sums stay finite.
YSums gevsums(const Vec& obs, C u, C a, C k, bool realpass) {
  YSums s;
  auto real = [&](std::span<const double> x, YSums& b) { return gevsumsof<double>(x, u.real(), a.real(), k.real(), b); };
  if (realpass && u.imag() == 0 && a.imag() == 0 && k.imag() == 0 && num::blocksum(obs, s, real) && finitesums(s))
    return s;
  num::blocksum(obs, s, [&](std::span<const double> x, YSums& b) { return gevsumsof<C>(x, u, a, k, b); });
  return s;
}

MlFit yfitl(const Vec& start, const Vec& obs, YSumsFn sums, YJetFn jet) {
  auto eqs = [&](const Eigen::Vector3cd& p, Eigen::Matrix3cd& S) {
    const C u = p(0), a = p(1), k = p(2);
    const YSums s = sums(obs, u, a, k);
    const C P = s.P, Q = s.Q, R = s.R;
    // The negated likelihood equations and their derivatives.
    const C Lu = Q / a;
    const C La = (P + Q) / (a * k);
    const C Lk = (R - (P + Q) / k) / k;
    S(0, 0) = s.QU / a;
    S(0, 1) = -Q / (a * a) + s.QA / a;
    S(0, 2) = s.QK / a;
    S(1, 0) = (s.PU + s.QU) / (a * k);
    S(1, 1) = -(P + Q) / (k * a * a) + (s.PA + s.QA) / (a * k);
    S(1, 2) = -(P + Q) / (a * k * k) + (s.PK + s.QK) / (a * k);
    S(2, 0) = (s.RU - (s.PU + s.QU) / k) / k;
    S(2, 1) = (s.RA - (s.PA + s.QA) / k) / k;
    S(2, 2) = -(R - (P + Q) / k) / (k * k) + (s.RK - (s.PK + s.QK) / k + (P + Q) / (k * k)) / k;
    return Eigen::Vector3cd(-Lu, -La, -Lk);
  };
  num::Newton3 nr = num::newton3(Eigen::Vector3cd(C(start[0]), C(start[1]), C(start[2])), maxpass, eqs);
  // Near k = 0, (P + Q)/k and (R - (P + Q)/k)/k lose their digits to
  // cancellation and the equations hover at their rounding level: a real
  // iterate that stalls or reaches the bound there goes on with the score and
  // observed information of the log-likelihood itself (its series in k).
  const bool real = nr.p.imag().isZero(0) && nr.p.real().allFinite();
  if ((nr.stalled || nr.bounded) && real && abs(nr.p(2).real()) < 0.01) {
    auto exact = [&](const Eigen::Vector3cd& p, Eigen::Matrix3cd& S) {
      const ml::Jet j = jet(obs, p(0).real(), p(1).real(), p(2).real());
      S = (-j.hess()).cast<C>();
      return Eigen::Vector3cd(j.grad().cast<C>());
    };
    nr = num::newton3(nr.p, maxpass, exact);
  }
  // Size of the last Newton step relative to the parameters.
  const double step = std::max({abs(nr.d(0)) / abs(nr.from(1)), abs(nr.d(1)) / abs(nr.from(1)), abs(nr.d(2))});
  MlFit r;
  r.stp = nr.B.real();
  r.para = {validity(nr.p(0)), validity(nr.p(1)), validity(nr.p(2))};
  const double pu = r.para[0], pa = r.para[1], pk = r.para[2];
  // Failed: the pass bound was reached or the iteration stalled; or the
  // equations were met only because they vanish as the parameters run off to
  // infinity (the steps were still as large as the parameters); or the
  // likelihood is zero at the result (scale not positive, or an observation
  // outside the support); or a parameter is not finite.
  bool failed = nr.bounded || nr.stalled || nr.ranoff || step > 1e-3;
  if (std::isfinite(pu) && std::isfinite(pa) && std::isfinite(pk)) {
    failed = failed || !(pa > 0);
    for (const double x : obs) failed = failed || !(1 - pk * (x - pu) / pa > 0);
  } else {
    failed = true;
  }
  if (failed) r.para = {NaN, NaN, NaN};
  return r;
}

namespace {

// log f = -ln a - (1 - k) y - e^-y
template <class T>
T gevloglik(const Vec& obs, const T& u, const T& a, const T& k) {
  if (!(ml::value(a) > 0)) return T(NaN);
  const T ia = 1.0 / a, ik = 1.0 / k, k1 = 1.0 - k;
  T S = 0.0;  // sum of (1 - k) y + e^-y
  for (const double x : obs) {
    const T z = ml::from(x, u) * ia;
    if (!(1 - ml::value(k) * ml::value(z) > 0)) return T(-Inf);
    const T y = ml::ylog(k, ik, z);
    S += k1 * y + exp(-1.0 * y);
  }
  return -1.0 * (static_cast<double>(obs.size()) * log(a) + S);
}

// psi(y) = e^-y and its derivatives -e^-y, e^-y.
ml::Jet gevloglikjet(const Vec& obs, const ml::Jet& u, const ml::Jet& a, const ml::Jet& k) {
  return ml::yjet(obs, u, a, k, [](double y) {
    const double e = exp(-y);
    return std::array<double, 3>{e, -e, e};
  });
}

ml::Jet gevjet(const Vec& obs, double u, double a, double k) {
  return gevloglikjet(obs, ml::Jet::var(u, 0), ml::Jet::var(a, 1), ml::Jet::var(k, 2));
}

}  // namespace

ml::Model shapemodel(const Vec& obs, const ml::Sample& s, ShapeStart start, ml::LogLik f, ml::LogLikJet fj,
                     double k0) {
  ml::Model m;
  m.n = s.n;
  m.loglik = ml::loglikof(obs, f);
  m.jet = ml::jetof(obs, fj);
  m.prof = 2;
  m.tlo = -1.2;
  m.thi = 0.99;
  m.ngrid = 45;
  m.param = [](double t) { return t; };
  m.t0 = k0;
  m.start = [s, start](double k) {
    ml::P3 p = start(s, k);
    // Widen the scale until every observation lies inside the support.
    const double need = k > 0 ? k * (s.xmax - p(0)) : k * (s.xmin - p(0));
    if (!(p(1) > 1.05 * need)) p(1) = std::max(1.05 * need, 1e-3 * s.sd);
    return p;
  };
  m.scale = [](const ml::P3& p) { return ml::P3(std::abs(p(1)), std::abs(p(1)), 1.0); };
  m.lowend = "no maximum likelihood estimate: the likelihood rises without an interior maximum as the shape "
             "falls below -1.2";
  m.highend = ml::nearupper;
  return m;
}

ml::Model gevmodel(const Vec& obs) {
  // u and alpha of the L-moment fit at shape k.
  auto start = [](const ml::Sample& s, double k) {
    const double g = Gamma(1 + k);
    const double a = abs(k) < 1e-8 ? s.l2 / log(2.0) : s.l2 * k / (g * (1 - pow(2.0, -k)));
    const double u = abs(k) < 1e-8 ? s.l1 - 0.5772156649015329 * a : s.l1 - a * (1 - g) / k;
    return ml::P3(u, a, k);
  };
  const ml::Sample s = ml::describe(obs);
  return shapemodel(obs, s, start, gevloglik<double>, gevloglikjet, kfromt3(s.t3));
}

MlFit gevfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out) {
  const MlFit first = yfitl(gevfitm(mom, mratio, 0, out), obs, gevsumsfn, gevjet);
  return ml::twostage(first, [&] { return gevmodel(obs); }, "gevfitl", kk, out);
}

Quantiles gevq(const Vec& f, const Vec& rpara, const Vec& spara) { return {quantile(f, rpara), quantile(f, spara)}; }

Vec gevpp(const Vec& r, const Vec& x) {
  const double u = at(r, 0), alpha = at(r, 1), k = at(r, 2);
  return boundedpp(x, u, alpha, k, [&](double w) { return exp(-pow(w, 1 / k)); });
}

CVec gevstd(const Vec& f, const Vec& spara, double n) {
  const double A = at(spara, 1), k = at(spara, 2);
  static constexpr double c11[] = {1.268299, -0.19481, 0.53374, 0.303161, -1.27347, -14.8045, 32.32407};
  static constexpr double c12[] = {0.36997, -1.36423, 0.625457, 0.431119, -1.75677, -20.4872, 44.53704};
  static constexpr double c13[] = {0.298482, -0.17125, 1.28772, 0.800262, -3.13412, -36.4423, 79.48148};
  static constexpr double c22[] = {0.738419, -0.89091, 1.96339, 0.651646, -2.48999, -28.3045, 61.67593};
  static constexpr double c23[] = {0.22368, 0.058762, 1.182295, 1.209761, -4.47009, -50.3526, 109.7222};
  static constexpr double c33[] = {0.561515, -0.79819, 3.638616, -5.94444, -7.68739, 20.38889, 195.7222, -408.73};
  Eigen::Matrix3d b;
  b(0, 0) = pow(A, 2) / n * poly(c11, k);
  b(0, 1) = pow(A, 2) / n * poly(c12, k);
  b(0, 2) = A / n * poly(c13, k);
  b(1, 1) = pow(A, 2) / n * poly(c22, k);
  b(1, 2) = A / n * poly(c23, k);
  b(2, 2) = 1 / n * poly(c33, k);
  b(1, 0) = b(0, 1);
  b(2, 0) = b(0, 2);
  b(2, 1) = b(1, 2);
  return sqrtse(quadform(f, A, k, b));
}

namespace {

// The expected information of (u, alpha, k) per observation at shape k, in
// arithmetic R (its 1/k terms cancel near k = 0).
template <class R>
Eigen::Matrix3d gevinfo(double kd, double a) {
  using std::pow;
  const R k = kd;
  const R G2k = gammaof(R(2 - k));
  const R p = pow(1 - k, 2) * gammaof(R(1 - 2 * k));
  const R q = G2k * (digammaof(R(1 - k)) - (1 - k) / k);
  const R g = -digammaof(R(1));  // Euler's constant
  const R pi2_6 = std::is_same_v<R, double> ? R(1.6449340668482264) : R(boost::math::constants::pi<R>() * boost::math::constants::pi<R>() / 6);
  Eigen::Matrix3d s;
  s(0, 0) = static_cast<double>((1 / pow(a, 2)) * p);
  s(0, 1) = static_cast<double>((1 / (pow(a, 2) * k)) * (p - G2k));
  s(0, 2) = static_cast<double>((-1 / (a * k)) * (q + p / k));
  s(1, 1) = static_cast<double>((1 / (pow(a, 2) * pow(k, 2))) * (1 - 2 * G2k + p));
  s(1, 2) = static_cast<double>((1 / (a * pow(k, 2))) * (1 - g - (1 / k) * (1 - G2k) - q - p / k));
  s(2, 2) = static_cast<double>((1 / pow(k, 2)) * (pi2_6 + pow(1 - g - 1 / k, 2) + 2 * q / k + p / pow(k, 2)));
  s(1, 0) = s(0, 1);
  s(2, 0) = s(0, 2);
  s(2, 1) = s(1, 2);
  return s;
}

// gevinfo's entries times k^m (m = 0, 1, 2, 2, 3, 4), their 1/k terms
// cancelled, as series in k (smallshape.hpp): with p = (1 - k)^2 Γ(1 - 2k),
// G = Γ(2 - k) and kq = G (k ψ(1 - k) - (1 - k)).
struct InfoSeries {
  smallshape::Shifted e00, e01, e02, e11, e12, e22;
};

const InfoSeries& infoseries() {
  static const InfoSeries t = [] {
    using namespace smallshape;
    const Series one = constant(1), k = identity(), k1 = one - k;
    const Series p = k1 * k1 * scaled(gammaseries(), -2), G = k1 * scaled(gammaseries(), -1);
    const Series kq = G * (k * scaled(digammaseries(), -1) - k1);
    const Precise g = boost::math::constants::euler<Precise>();
    const Precise z2 = boost::math::constants::pi_sqr<Precise>() / 6;
    const Series kg = constant(1 - g) * k;  // k (1 - g)
    return InfoSeries{over(p, 0),
                      over(p - G, 1),
                      over((-1.0) * (kq + p), 2),
                      over(one - 2.0 * G + p, 2),
                      over(kg - (one - G) - kq - p, 3),
                      over(constant(z2) * k * k + (kg - one) * (kg - one) + 2.0 * kq + p, 4)};
  }();
  return t;
}

// gevinfo near k = 0 from the series.
Eigen::Matrix3d gevinfoseries(double kd, double a) {
  const InfoSeries& t = infoseries();
  const long double k = kd, ia = 1 / static_cast<long double>(a);
  Eigen::Matrix3d s;
  s(0, 0) = static_cast<double>(ia * ia * t.e00.at(k));
  s(0, 1) = static_cast<double>(ia * ia * t.e01.at(k));
  s(0, 2) = static_cast<double>(ia * t.e02.at(k));
  s(1, 1) = static_cast<double>(ia * ia * t.e11.at(k));
  s(1, 2) = static_cast<double>(ia * t.e12.at(k));
  s(2, 2) = static_cast<double>(t.e22.at(k));
  s(1, 0) = s(0, 1);
  s(2, 0) = s(0, 2);
  s(2, 1) = s(1, 2);
  return s;
}

}  // namespace

CVec gevstdlprecise(const Vec& f, const Vec& spara, double n) {
  const double a = at(spara, 1), ks = preciseshape(at(spara, 2));
  const Eigen::Matrix3d b = (gevinfo<Precise>(ks, a) * n).inverse();
  return sqrtse(quadform<Precise>(f, a, ks, b));
}

CVec gevstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp) {
  if (const auto cov = observedcov(stp)) return deltase(f, spara, *cov, gevq);
  const double a = at(spara, 1), k = at(spara, 2);
  if (abs(k) < precisebelow) {
    const Eigen::Matrix3d b = (gevinfoseries(preciseshape(k), a) * n).inverse();
    return sqrtse(quadform<Precise>(f, a, preciseshape(k), b));
  }
  const double G2k = Gamma(2 - k);
  const double p = pow(1 - k, 2) * Gamma(1 - 2 * k);
  const double q = G2k * (psi(1 - k).p - (1 - k) / k);
  const double g = -psi(1).p;  // Euler's constant
  const double pi2_6 = 1.6449340668482264;
  // Information matrix, order u, alpha, k.
  Eigen::Matrix3d s;
  s(0, 0) = (n / pow(a, 2)) * p;
  s(0, 1) = (n / (pow(a, 2) * k)) * (p - G2k);
  s(0, 2) = (-n / (a * k)) * (q + p / k);
  s(1, 1) = (n / (pow(a, 2) * pow(k, 2))) * (1 - 2 * G2k + p);
  s(1, 2) = (n / (a * pow(k, 2))) * (1 - g - (1 / k) * (1 - G2k) - q - p / k);
  s(2, 2) = (n / pow(k, 2)) * (pi2_6 + pow(1 - g - 1 / k, 2) + 2 * q / k + p / pow(k, 2));
  s(1, 0) = s(0, 1);
  s(2, 0) = s(0, 2);
  s(2, 1) = s(1, 2);
  const Eigen::Matrix3d b = s.inverse();
  return sqrtse(quadform(f, a, k, b));
}

CVec momentse(const Vec& K, const Vec& dK, double gam1, double gam2, double gam3, double gam4, double m2,
              double n) {
  Vec st2(K.size());
  for (size_t i = 0; i < K.size(); ++i) {
    const double Ki = K[i], dKi = at(dK, i);
    st2[i] = (m2 / n) *
             (1 + Ki * gam1 + (pow(Ki, 2) / 4) * (gam2 - 1) +
              dKi * (2 * gam2 - 3 * pow(gam1, 2) - 6 + Ki * (gam3 - 6 * gam1 * gam2 / 4 - 10 * gam1 / 4)) +
              pow(dKi, 2) * (gam4 - 3 * gam3 * gam1 - 6 * gam2 + 9 * pow(gam1, 2) * gam2 / 4 +
                             35 * pow(gam1, 2) / 4 + 9));
  }
  return sqrtse(st2);
}

namespace {

// gam2 = μ4/D^2, gam3 = s μ5/D^2.5, gam4 = μ6/D^3 from the raw moments g.
template <class R>
void ratios(const R (&g)[7], const R& D, double s, R& gam2, R& gam3, R& gam4) {
  using std::pow;
  gam2 = (g[4] - 4 * g[1] * g[3] + 6 * g[2] * pow(g[1], 2) - 3 * pow(g[1], 4)) / pow(D, 2);
  gam3 = s * (-g[5] + 5 * g[1] * g[4] - 10 * pow(g[1], 2) * g[3] + 10 * pow(g[1], 3) * g[2] - 4 * pow(g[1], 5)) /
         pow(D, 2.5);
  gam4 = (g[6] - 6 * g[1] * g[5] + 15 * pow(g[1], 2) * g[4] - 20 * pow(g[1], 3) * g[3] + 15 * pow(g[1], 4) * g[2] -
          5 * pow(g[1], 6)) /
         pow(D, 3);
}

// The k-only parts of the gev moment-method standard errors at shape k, in
// arithmetic R.
template <class R>
smallshape::Parts gevparts(double kd) {
  using std::pow;
  const R k = kd;
  R g[7], dg[4];
  for (int r = 1; r <= 6; ++r) g[r] = gammaof(R(1 + r * k));
  for (int r = 1; r <= 3; ++r) dg[r] = digammaof(R(1 + r * k)) * g[r];
  const double s = sign(kd);
  const R D = g[2] - pow(g[1], 2);
  const R N = -g[3] + 3 * g[1] * g[2] - 2 * pow(g[1], 3);
  const R dD = 2 * dg[2] - 2 * g[1] * dg[1];
  // dγ1/dk
  const R pgk = s * (pow(D, 1.5) * (-3 * dg[3] + 3 * dg[1] * g[2] + 6 * g[1] * dg[2] - 6 * pow(g[1], 2) * dg[1]) -
                     1.5 * pow(D, 0.5) * N * dD) /
                pow(D, 3);
  R gam2, gam3, gam4;
  ratios(g, D, s, gam2, gam3, gam4);
  smallshape::Parts p;
  p.gam[0] = static_cast<double>(s * N / pow(D, 1.5));
  p.gam[1] = static_cast<double>(gam2);
  p.gam[2] = static_cast<double>(gam3);
  p.gam[3] = static_cast<double>(gam4);
  p.g1 = static_cast<long double>(g[1]);
  p.dg1 = static_cast<long double>(dg[1]);
  p.D = static_cast<long double>(D);
  p.dD = static_cast<long double>(dD);
  p.pgk = static_cast<long double>(pgk);
  return p;
}

// The gev k-only parts near a zero shape, from their series.
const smallshape::Table& gevtable() {
  static const smallshape::Table t({smallshape::gammaseries(), 0, 2, 3, 6});
  return t;
}

// The frequency factors K and their derivatives dK/dγ1 at each f from the
// k-only parts p, in arithmetic Q.
template <class Q>
void gevpoints(const Vec& f, double kd, const smallshape::Parts& p, Vec& K, Vec& dK) {
  using std::log;
  using std::pow;
  const double s = sign(kd);
  const Q kq = static_cast<Q>(kd), g1 = static_cast<Q>(p.g1), dg1 = static_cast<Q>(p.dg1);
  const Q Dq = static_cast<Q>(p.D), dDq = static_cast<Q>(p.dD), pgkq = static_cast<Q>(p.pgk);
  const Q rD = pow(Dq, 0.5), irD = pow(Dq, -0.5);
  K.resize(f.size());
  dK.resize(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const Q y = -log(Q(f[i]));
    const Q yk = pow(y, kq);
    // dK/dk, then K' = dK/dγ1
    const Q pkk = s * (rD * (dg1 - yk * log(y)) - 0.5 * (g1 - yk) * irD * dDq) / Dq;
    dK[i] = static_cast<double>(pkk / pgkq);
    K[i] = static_cast<double>(s * (g1 - yk) / rD);
  }
}

}  // namespace

MomentRatios momentratios(const double (&g)[7], double D, double s) {
  double gam2, gam3, gam4;
  ratios(g, D, s, gam2, gam3, gam4);
  return {gam2, gam3, gam4};
}

namespace {

// The gev moment standard errors from the k-only parts p at shape k (the
// shape the parts were evaluated at), the terms of each f in arithmetic Q.
template <class Q>
CVec gevstdmof(const Vec& f, double k, const smallshape::Parts& p, double m2, double n) {
  Vec K, dK;
  gevpoints<Q>(f, k, p, K, dK);
  CVec st = momentse(K, dK, p.gam[0], p.gam[1], p.gam[2], p.gam[3], m2, n);
  if (k < -0.16666666666666666)
    for (auto& v : st) v *= 0.0;  // 0, or NaN where st is not finite
  return st;
}

}  // namespace

CVec gevstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& /*mratio*/, double n) {
  const double k = at(spara, 2), m2 = at(mom, 1);
  if (abs(k) < precisebelow) {
    const double ks = preciseshape(k);
    return gevstdmof<long double>(f, ks, gevtable().at(ks), m2, n);
  }
  return gevstdmof<double>(f, k, gevparts<double>(k), m2, n);
}

CVec gevstdmprecise(const Vec& f, const Vec& spara, const Vec& mom, double n) {
  const double ks = preciseshape(at(spara, 2));
  return gevstdmof<long double>(f, ks, gevparts<Precise>(ks), at(mom, 1), n);
}

}  // namespace zorv

// Normal and lognormal families: estimators, quantiles, standard errors and
// distribution functions. Parameter orders: nrm [mu, sigma], ln2 [0, mu, sigma],
// ln3 [a, mu, sigma].
#include "distributions/normal.hpp"

#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <complex>
#include <type_traits>
#include <vector>

#include "distributions/numeric.hpp"
#include "distributions/precise.hpp"
#include "distributions/profile.hpp"
#include "distributions/realpass.hpp"
#include "stats/moments.hpp"

namespace zorv {

namespace {

using num::C;
using num::at;
using num::plog;
using num::Quiet;
using std::abs;
using std::exp;
using std::log;
using std::pow;
using std::sqrt;

constexpr double sqrt2 = 1.4142135623730951;

// Passes of the ln3 likelihood iteration before it gives up. Real records
// converge in at most about 150 (the slowest start far above a bound that lies
// hundreds of standard deviations below the data).
constexpr int maxpass = 300;

// An ln3 likelihood result with sigma below this is a run-off of a towards
// minus infinity, the normal limit, where the likelihood has no maximum:
// ln(x - a) then resolves the sample only to rounding and the iteration stops
// on noise. On the real records run-offs end with sigma < 4e-5 and genuine
// maxima have sigma > 1e-3.
constexpr double sigmafloor = 2e-4;

// NaN outside [-1, 1] and for NaN, ±Inf at ±1.
double erfinv(double x) { return std::isnan(x) ? NaN : boost::math::erf_inv(x, Quiet()); }
double erf(double x) { return boost::math::erf(x, Quiet()); }

// Φ^-1(p) and Φ(z).
double Phiinv(double p) { return sqrt2 * erfinv(2 * p - 1); }
double Phi(double z) { return 0.5 + 0.5 * erf(z / sqrt2); }

// z / b for a real b, keeping a zero imaginary part zero when b is 0.
C over(C z, double b) { return {z.real() / b, z.imag() == 0 ? 0.0 : z.imag() / b}; }

// mu + sigma z
Vec nrmquantile(const Vec& f, const Vec& para) {
  const double mu = at(para, 0), sigma = at(para, 1);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) x[i] = Phiinv(f[i]) * sigma + mu;
  return x;
}

// exp(mu + sigma z) + a
Vec ln3quantile(const Vec& f, const Vec& para) {
  const double a = at(para, 0), mu = at(para, 1), sigma = at(para, 2);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) x[i] = exp(Phiinv(f[i]) * sigma + mu) + a;
  return x;
}

// st2 = (1 + c z^2) sigma^2/n
CVec nrmse(const Vec& f, const Vec& spara, double n, double c) {
  const double sigma = at(spara, 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double z = Phiinv(f[i]);
    st2[i] = (1 + c * pow(z, 2)) * pow(sigma, 2) / n;
  }
  return sqrtse(st2);
}

// mu = mom(1), sigma = mom(2)^0.5
Vec nrmmom(const Vec& mom) {
  const double mu = at(mom, 0);
  const C sigma = sqrt(C(at(mom, 1), 0.0));
  return {mu, validity(sigma)};
}

// The smallest value; NaN for an empty record or one holding NaN.
double smallest(const Vec& x) {
  double m = x.empty() ? NaN : x[0];
  for (double v : x) m = std::isnan(v) ? NaN : (v < m ? v : m);
  return m;
}

}  // namespace

// ---------------------------------------------------------------- nrm

Vec nrmfit(const Vec& lmom, const Vec& /*tau*/, const Vec& /*malpha*/, int kk, ReportSink& out) {
  const double mu = at(lmom, 0);
  const double sigma = 1.7724538509055159 * at(lmom, 1);
  Vec para{mu, sigma};
  printfit(out, "nrmfit", para, kk);
  return para;
}

Vec nrmfitm(const Vec& mom, const Vec& /*mratio*/, int kk, ReportSink& out) {
  Vec para = nrmmom(mom);
  printfit(out, "nrmfitm", para, kk);
  return para;
}

MlFit nrmfitl(const Vec& mom, const Vec& /*mratio*/, const Vec& /*obs*/, int kk, ReportSink& out) {
  MlFit r;
  r.para = nrmmom(mom);
  printfit(out, "nrmfitl", r.para, kk);
  return r;
}

Quantiles nrmq(const Vec& f, const Vec& rpara, const Vec& spara) {
  return {nrmquantile(f, rpara), nrmquantile(f, spara)};
}

CVec nrmstd(const Vec& f, const Vec& spara, double n) { return nrmse(f, spara, n, 0.5113); }

CVec nrmstdm(const Vec& f, const Vec& spara, const Vec& /*mom*/, const Vec& /*mratio*/, double n) {
  return nrmse(f, spara, n, 0.5);
}

CVec nrmstdl(const Vec& f, const Vec& spara, double n, const Matrix& /*stp*/) { return nrmse(f, spara, n, 0.5); }

Vec nrmpp(const Vec& r, const Vec& x) {
  const double mu = at(r, 0), sigma = at(r, 1);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = Phi((x[i] - mu) / sigma);
  return p;
}

// ---------------------------------------------------------------- ln2

Vec ln2fit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  const double t = at(tau, 0), l1 = at(lmom, 0);
  const double sigma = Phiinv((1 + t) / 2) * sqrt2;  // 2 erf_inv(t)
  const C mu = plog(C(l1, 0.0)) - pow(sigma, 2) / 2;
  Vec para{0, validity(mu), sigma};
  printfit(out, "ln2fit", para, kk);
  return para;
}

Vec ln2fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double cv = at(mratio, 0);
  const double sigma = sqrt(log(pow(cv, 2) + 1));
  const C mu = plog(C(at(mom, 0), 0.0)) - pow(sigma, 2) / 2;
  Vec para{0, validity(mu), sigma};
  printfit(out, "ln2fitm", para, kk);
  return para;
}

MlFit ln2fitl(const Vec& /*mom*/, const Vec& /*mratio*/, const Vec& obs, int kk, ReportSink& out) {
  const auto n = static_cast<Eigen::Index>(obs.size());
  bool negative = false;
  for (double x : obs) negative = negative || x < 0;
  C my, sy2;
  if (!negative) {
    Matrix y(n, 1);
    for (Eigen::Index i = 0; i < n; ++i) y(i, 0) = log(obs[static_cast<size_t>(i)]);
    const Moments m = cmom({static_cast<double>(n)}, y, "bb");
    my = m.mom(0, 0);
    sy2 = m.mom(0, 1);
  } else {
    // The same biased moments of the complex logarithms.
    CVec y(obs.size());
    C s = 0;
    for (size_t i = 0; i < obs.size(); ++i) s += y[i] = plog(C(obs[i], 0.0));
    my = s / static_cast<double>(n);
    C s2 = 0;
    for (const C& v : y) s2 += (v - my) * (v - my);
    sy2 = s2 / static_cast<double>(n);
  }
  const C sigma = sqrt(sy2);
  MlFit r;
  r.para = {0, validity(my), validity(sigma)};
  printfit(out, "ln2fitl", r.para, kk);
  return r;
}

Quantiles ln2q(const Vec& f, const Vec& rpara, const Vec& spara) { return ln3q(f, rpara, spara); }

CVec ln2std(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), C(0, 0)); }

CVec ln2stdm(const Vec& f, const Vec& spara, const Vec& /*mom*/, const Vec& /*mratio*/, double n) {
  const double mu = at(spara, 1), sigma = at(spara, 2);
  const double c = pow(exp(pow(sigma, 2)) - 1, 0.5);  // Cv of the fitted distribution
  const double s = pow(exp(pow(sigma, 2)) - 1, 0.5) * exp(mu + pow(sigma, 2) / 2);  // its standard deviation
  Vec delta2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double z = Phiinv(f[i]);
    const double kt = (exp(sigma * z - pow(sigma, 2) / 2) - 1) / pow(exp(pow(sigma, 2)) - 1, 0.5);
    delta2[i] = 1 + (pow(c, 3) + 3 * c) * kt +
                (pow(c, 8) + 6 * pow(c, 6) + 15 * pow(c, 4) + 16 * pow(c, 2) + 2) * pow(kt, 2) / 4;
  }
  CVec st = sqrtse(delta2);
  for (C& v : st) v = v * s / pow(n, 0.5);
  return st;
}

CVec ln2stdl(const Vec& f, const Vec& spara, double n, const Matrix& /*stp*/) {
  const double mu = at(spara, 1), sigma = at(spara, 2);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double z = Phiinv(f[i]);
    st2[i] = (1 + 0.5 * pow(z, 2)) * pow(sigma, 2) / n;
  }
  CVec st = sqrtse(st2);
  for (size_t i = 0; i < f.size(); ++i) st[i] *= exp(mu + sigma * Phiinv(f[i]));
  return st;
}

Vec ln2pp(const Vec& r, const Vec& x) {
  const double mu = at(r, 1), sigma = at(r, 2);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = x[i] < 0 ? 0.0 : Phi((log(x[i]) - mu) / sigma);
  return p;
}

// ---------------------------------------------------------------- ln3

Vec ln3fit(const Vec& lmom, const Vec& tau, const Vec& /*malpha*/, int kk, ReportSink& out) {
  if (impossiblet3(tau)) return printimpossible(out, "ln3fit", 3, kk);
  const double t3 = at(tau, 1), l1 = at(lmom, 0), l2 = at(lmom, 1);
  const double zz = Phiinv((1 + t3) / 2);
  const double xz = 1.632993161855452 * zz;  // sqrt(8/3) zz
  const double sigma = 0.999281 * xz - 0.006118 * pow(xz, 3) + 0.000127 * pow(xz, 5);
  // erf(sigma/2) through the normal distribution function
  const double zx = (sigma / 2) * sqrt2;
  const double pr = (1 + erf(zx / sqrt2)) / 2;
  const double erfq = 2 * pr - 1;
  const C mu = plog(C(l2 / erfq, 0.0)) - pow(sigma, 2) / 2;
  const C a = l1 - exp(mu + pow(sigma, 2) / 2);
  Vec para{validity(a), validity(mu), sigma};
  printfit(out, "ln3fit", para, kk);
  return para;
}

Vec ln3fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out) {
  const double cs = at(mratio, 1), m = at(mom, 0);
  const C s = sqrt(C(at(mom, 1), 0.0));
  // Cv of x - a: (1 - w^2/3)/w^1/3 with w = (-cs + (cs^2 + 4)^0.5)/2 = exp(-asinh(cs/2)),
  // written as a sinh and log1p so that it keeps its digits at small cs.
  const double z2 = 2 * std::sinh(std::asinh(cs / 2) / 3);
  const C a = m - over(s, z2);
  const double sigma = sqrt(std::log1p(pow(z2, 2)));
  const C mu = plog(over(s, z2)) - 0.5 * std::log1p(pow(z2, 2));
  Vec para{validity(a), validity(mu), sigma};
  printfit(out, "ln3fitm", para, kk);
  return para;
}

namespace {

// log f = -ln d - ln sigma - (ln d - mu)^2/(2 sigma^2) - ln(2 pi)/2,  d = x - a > 0
template <class T>
T ln3loglik(const Vec& obs, const T& a, const T& mu, const T& sigma) {
  using std::log;
  if (!(ml::value(sigma) > 0)) return T(NaN);
  T L = -static_cast<double>(obs.size()) * (log(sigma) + 0.9189385332046728);
  for (const double x : obs) {
    if (!(x > ml::value(a))) return T(-Inf);
    const T ld = log(x - a);
    const T z = (ld - mu) / sigma;
    L += -1.0 * ld - 0.5 * z * z;
  }
  return L;
}

// The same with its gradient and Hessian in (a, mu, sigma), summed in one
// pass: with d = x - a and z = (ln d - mu)/sigma each term has
//   d/da = (1 + z/sigma)/d,  d/dmu = z/sigma,  d/dsigma = (z^2 - 1)/sigma,
// and second derivatives in the sums of z, z^2, 1/d, z/d, 1/d^2 and z/d^2.
ml::Jet ln3jet(const Vec& obs, const ml::Jet& ja, const ml::Jet& jmu, const ml::Jet& jsigma) {
  using std::log;
  const double a = ja.v, mu = jmu.v, sigma = jsigma.v, n = static_cast<double>(obs.size());
  if (!(sigma > 0)) return ml::Jet(NaN);
  const double is = 1 / sigma;
  double v = -n * (log(sigma) + 0.9189385332046728);  // summed as ln3loglik does: the same value to the bit
  double sz = 0, szz = 0, si = 0, szi = 0, sii = 0, szii = 0;
  for (const double x : obs) {
    if (!(x > a)) return ml::Jet(-Inf);
    const double d = x - a, id = 1 / d, ld = log(d), z = (ld - mu) / sigma;
    v += -1.0 * ld - 0.5 * z * z;
    sz += z;
    szz += z * z;
    si += id;
    szi += z * id;
    sii += id * id;
    szii += z * id * id;
  }
  const double g[3] = {si + szi * is, sz * is, (szz - n) * is};
  const double h[6] = {sii - sii * is * is + szii * is, -si * is * is, -2 * szi * is * is,
                       -n * is * is, -2 * sz * is * is, (n - 3 * szz) * is * is};
  return ml::compose(v, g, h, ja, jmu, jsigma);
}

// At bound a, mu and sigma are the mean and standard deviation of ln(x - a).
ml::P3 ln3start(const Vec& obs, const ml::Sample& s, double a) {
  double m = 0, v = 0;
  for (const double x : obs) m += log(x - a) / s.n;
  for (const double x : obs) v += pow(log(x - a) - m, 2) / s.n;
  return ml::P3(a, m, sqrt(v));
}

const ml::Ends ln3ends{ml::nearbound,
                       "no maximum likelihood estimate: the likelihood rises towards its normal limit as the lower "
                       "bound runs off to minus infinity"};

}  // namespace

ml::Model ln3model(const Vec& obs) {
  // Unit-free sizes: sd for the bound, 1 for mu (a logarithm), sigma.
  const ml::Sample s = ml::describe(obs);
  auto sizes = [sd = s.sd](const ml::P3& p) { return ml::P3(sd, 1.0, std::abs(p(2))); };
  const double a = ml::pwmfit(ln3fit, s)[0];
  ml::Model m = ml::boundmodel(obs, s, ln3loglik<double>, ln3jet, ln3start, ln3ends, a, 1, sizes);
  // The normal limit of ln(x - a) as a runs off: the normal likelihood of x.
  m.farlimit = ml::normallimit(obs);
  return m;
}

// One pass of the ln3 location iteration at bound a in arithmetic T: the
// conditional estimates my and sy2 of the logarithms' mean and variance, the
// likelihood equation f for a and its derivative ff. run() is false where a
// real pass must run in complex arithmetic (realpass.hpp).
template <class T>
struct Ln3Pass {
  std::vector<T> xa, lxa;  // x - a and ln(x - a)
  T my, sy2, f, ff;
  explicit Ln3Pass(size_t n) : xa(n), lxa(n) {}
  bool run(const Vec& obs, T a) {
    const double n = static_cast<double>(obs.size());
    T sl = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
      xa[i] = obs[i] - a;
      if constexpr (std::is_same_v<T, double>) {
        if (!num::reallog(xa[i], lxa[i])) return false;
      } else {
        lxa[i] = plog(xa[i]);
      }
      sl += lxa[i];
    }
    my = sl / n;
    T s2 = 0;
    for (const T& l : lxa) s2 += (l - my) * (l - my);
    sy2 = s2 / n;
    f = 0;
    T dm = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
      f += (my - sy2) / xa[i] - lxa[i] / xa[i];
      dm += 1.0 / xa[i];
    }
    dm = -dm / n;
    T ds = 0;
    for (size_t i = 0; i < obs.size(); ++i) ds += 2.0 * (lxa[i] - my) * (-1.0 / xa[i] - dm);
    ds = ds / n;
    ff = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
      const T r2 = 1.0 / (xa[i] * xa[i]);
      ff += (my - sy2) * r2 - r2 * lxa[i] + r2 + (dm - ds) / xa[i];
    }
    return true;
  }
};

MlFit ln3fitl(const Vec& /*mom*/, const Vec& /*mratio*/, const Vec& obs, int kk, ReportSink& out) {
  const double xmin = smallest(obs);
  C a = 0.8 * xmin, aold = a - 1.0, f = 1;
  C my = NaN, sy2 = NaN;
  bool bounded = false;
  Ln3Pass<C> cpass(obs.size());
  Ln3Pass<double> rpass(obs.size());
  for (int pass = 0; abs(f) > 0.0001 || abs((a - aold) / aold) > 1e-6; ++pass) {
    if (pass == maxpass) {
      bounded = true;
      break;
    }
    C ff;
    if (a.imag() == 0 && rpass.run(obs, a.real()) && std::isfinite(rpass.f) && std::isfinite(rpass.ff)) {
      my = rpass.my, sy2 = rpass.sy2, f = rpass.f, ff = rpass.ff;
    } else {
      cpass.run(obs, a);
      my = cpass.my, sy2 = cpass.sy2, f = cpass.f, ff = cpass.ff;
    }
    aold = a;
    a = a - f / ff;
  }
  MlFit r;
  r.para = {validity(a), validity(my), validity(sqrt(sy2))};
  // Failed: the bound was reached; the iteration broke down (a NaN bound); the
  // likelihood is zero at the result (an observation at or below a); or a ran
  // off to minus infinity (sigma below the floor, 0 included).
  const double pa = r.para[0], psigma = r.para[2];
  const bool broken = std::isnan(a.real());
  const bool outside = std::isfinite(pa) && !(pa < xmin);
  const bool runoff = std::isfinite(psigma) && !(psigma >= sigmafloor);
  if (bounded || broken || outside || runoff) r.para = {NaN, NaN, NaN};
  return ml::twostage(r, [&] { return ln3model(obs); }, "ln3fitl", kk, out);
}

Quantiles ln3q(const Vec& f, const Vec& rpara, const Vec& spara) {
  return {ln3quantile(f, rpara), ln3quantile(f, spara)};
}

CVec ln3std(const Vec& f, const Vec& /*spara*/, double /*n*/) { return CVec(f.size(), C(0, 0)); }

namespace {

// The variances of ln3stdm in arithmetic R.
template <class R>
Vec ln3momvar(const Vec& f, double syd, double myd, double g1d, double sd, double n) {
  using std::asinh;
  using std::exp;
  using std::log1p;
  using std::pow;
  using std::sinh;
  using std::sqrt;
  const R sy = syd, my = myd, g1 = g1d, s = sd;
  // Derivative of the frequency factor with respect to g1: dw/dg1, dzc/dw, dK/dzc.
  const R pp1 = -0.5 + (g1 / 2) / sqrt(g1 * g1 + 4);
  const R lw = -asinh(g1 / 2);  // ln w, w = (-g1 + (g1^2 + 4)^0.5)/2
  const R w23 = exp(lw * 2 / 3);
  const R pp2 = (R(-1) / 3) / w23 * (1 + 1 / w23);
  const R zc = -2 * sinh(lw / 3);  // (1 - w^2/3)/w^1/3
  const R L = log1p(zc * zc);
  // Central moments of the fitted distribution.
  const R s2 = sy * sy, E = exp(s2);
  const R m2 = exp(s2 + 2 * my) * (E - 1);
  const R m3 = exp(3 * s2 / 2 + 3 * my) * pow(E - 1, 2) * (E + 2);
  const R m4 = exp(4 * s2 / 2 + 4 * my) * pow(E - 1, 2) * (exp(4 * s2) + 2 * exp(3 * s2) + 3 * exp(2 * s2) - 3);
  const R m5 = exp(5 * s2 / 2 + 5 * my) * (exp(10 * s2) - 5 * exp(6 * s2) + 10 * exp(3 * s2) - 10 * E + 4);
  const R m6 = exp(6 * s2 / 2 + 6 * my) *
               (exp(15 * s2) - 6 * exp(10 * s2) + 15 * exp(6 * s2) - 20 * exp(3 * s2) + 15 * E - 5);
  // Sampling covariances of the mean and the second and third central moments.
  const R V11 = m2 / n, V22 = (m4 - m2 * m2) / n;
  const R V33 = (m6 - m3 * m3 - 6 * m4 * m2 + 9 * pow(m2, 3)) / n;
  const R V12 = m3 / n, V13 = (m4 - 3 * m2 * m2) / n, V23 = (m5 - 4 * m3 * m2) / n;
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const R z = Phiinv(f[i]);
    const R X = exp(sqrt(L) * z - L / 2);
    const R Y = z / (2 * zc * sqrt(L)) - 1 / zc - 1 / (2 * pow(zc, 3));
    const R pp3 = (2 * zc / (1 + zc * zc)) * (X * Y + 1 / (2 * pow(zc, 3)) + 1 / (2 * zc));
    const R pk = pp1 * pp2 * pp3;
    const R tkt = (exp(z * sy - s2 / 2) - 1) / sqrt(E - 1);
    const R p1 = 1, p2 = (0.5 / s) * (tkt - 3 * g1 * pk), p3 = pk / (s * s);
    st2[i] = static_cast<double>(p1 * p1 * V11 + p2 * p2 * V22 + p3 * p3 * V33 + 2 * p1 * p2 * V12 +
                                 2 * p1 * p3 * V13 + 2 * p2 * p3 * V23);
  }
  return st2;
}

}  // namespace

// Near the normal limit the central moments (brackets of exponentials) cancel
// to O(sigma^r) and dK/dzc to O(zc^3) of their terms: below sigma = 0.3, where
// double keeps 1e-13 of the variance, they run in Precise.
CVec ln3stdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n) {
  const double sy = at(spara, 2), my = at(spara, 1);
  const double g1 = at(mratio, 1), s = pow(at(mom, 1), 0.5);
  if (std::abs(sy) < 0.3) return sqrtse(ln3momvar<Precise>(f, sy, my, g1, s, n));
  return sqrtse(ln3momvar<double>(f, sy, my, g1, s, n));
}

CVec ln3stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp) {
  if (const auto cov = observedcov(stp)) return deltase(f, spara, *cov, ln3q);
  const double sy = at(spara, 2), my = at(spara, 1);
  const double s2 = pow(sy, 2);
  const double d = (s2 + 1) * exp(2 * (s2 - my)) / (2 * s2) - (2 * s2 + 1) * exp(s2 - 2 * my) / (2 * s2);
  // Covariances of the estimators of a, mu, sigma^2.
  const double V11 = (0.5 / n) / d;
  const double V22 = (s2 / n) / d * ((s2 + 1) * exp(2 * (s2 - my)) / (2 * s2) - exp(s2 - 2 * my));
  const double V33 = (s2 / n) / d * ((s2 + 1) * exp(2 * (s2 - my)) - exp(s2 - 2 * my));
  const double V12 = -exp(s2 / 2 - my) / 2 / n / d;
  const double V13 = (s2 / n) / d * exp(s2 / 2 - my);
  const double V23 = -(s2 / n) / d * exp(s2 - 2 * my);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double z = Phiinv(f[i]);
    const double w = exp(my + z * sy);
    st2[i] = V11 + (pow(z, 2) * pow(w, 2) / 4 / s2) * V33 + pow(w, 2) * V22 + 2 * w * V12 + (z * w / sy) * V13 +
             (z * pow(w, 2) / sy) * V23;
  }
  return sqrtse(st2);
}

Vec ln3pp(const Vec& r, const Vec& x) {
  const double a = at(r, 0), mu = at(r, 1), sigma = at(r, 2);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = x[i] - a < 0 ? 0.0 : Phi((log(x[i] - a) - mu) / sigma);
  return p;
}

}  // namespace zorv

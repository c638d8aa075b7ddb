// Second stage of the maximum-likelihood fits: where the Newton iteration of a
// family fails, the likelihood itself is maximised. One parameter (the shape of
// gev, glg, par; the bound of pe3, ln3, wei, lp3) is profiled, the others
// maximised at each of its values by a short damped Newton inside the support.
// From the PWM fit, growing steps uphill bracket a maximum of the profile (a
// coarse grid of the whole range where the climb reaches an end), Brent's
// method refines it, and Newton on all the parameters polishes it. Only an interior maximum is accepted: finite, every
// observation inside the support, unit-free score below 1e-7 and negative
// definite unit-free Hessian. The derivatives come from the family's
// log-likelihood formula carried in jets (exact, no differencing).
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "distributions/family.hpp"
#include "distributions/jet.hpp"
#include "types.hpp"

namespace zorv::ml {

using P3 = Eigen::Vector3d;

// How the likelihood of one record under one family is searched. The
// parameters are in the family's para order.
struct Model {
  double n = 0;                                  // number of observations
  std::function<double(const P3&)> loglik;       // -inf or NaN outside the support
  std::function<Jet(const P3&)> jet;             // the same with its derivatives
  int prof = 0;                                  // the profiled parameter
  std::array<bool, 3> free{true, true, true};    // false: held at its given value
  double tlo = 0, thi = 1;                       // range of the profile variable t
  int ngrid = 41;                                // grid points over [tlo, thi]
  double t0 = NaN;                               // t of the PWM fit (NaN: none)
  std::function<double(double)> param;           // t -> the profiled parameter
  std::function<P3(double)> start;               // a point inside the support at t
  std::function<P3(const P3&)> scale;            // typical sizes of the parameters at p
  std::string lowend, highend;                   // why there is no maximum at either end
  double farlimit = NaN;                         // the limit of the likelihood at thi's end, where known
};

// The normal log-likelihood at the sample mean and (biased) variance: the
// limit of pe3, lp3 and ln3 as their bound runs off.
double normallimit(const Vec& obs);

struct Result {
  Vec para{NaN, NaN, NaN};
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();  // inverse observed information (free parameters)
  std::string why;                                // the reason where there is no estimate
};

// The interior maximum of the likelihood, or NaN and the reason.
Result profilefit(const Model& m);

// Whether para (inside the support) has a negative definite Hessian of the
// log-likelihood in its free parameters: no saddle point.
bool ismaximum(const Model& m, const Vec& para);

// What the searches start from: size, mean, standard deviation, the sample
// L-moments l1, l2 and L-skewness t3 (unbiased), the extremes and the sign of
// the skewness (+1 or -1).
struct Sample {
  double n, mean, sd, l1, l2, t3, xmin, xmax, skewsign;
};
Sample describe(const Vec& obs);

// The log-likelihood of a family as a double and as a jet: f(p0, p1, p2).
template <class F>
std::function<double(const P3&)> values(F f) {
  return [f](const P3& p) { return f(p(0), p(1), p(2)); };
}
template <class F>
std::function<Jet(const P3&)> jets(F f) {
  return [f](const P3& p) { return f(Jet::var(p(0), 0), Jet::var(p(1), 1), Jet::var(p(2), 2)); };
}

// A sink that keeps nothing (the PWM fits the searches start from).
struct Discard : ReportSink {
  void append(const std::vector<std::string>&) override {}
};

// The PWM fit member fit applied to the sample L-moments of s.
inline Vec pwmfit(FitFn fit, const Sample& s) {
  Discard d;
  return fit({s.l1, s.l2}, {s.l2 / s.l1, s.t3}, {}, 0, d);
}

// A log-likelihood f(obs, p0, p1, p2) as a double and as a jet.
using LogLik = std::function<double(const Vec&, double, double, double)>;
using LogLikJet = std::function<Jet(const Vec&, const Jet&, const Jet&, const Jet&)>;

// The log-likelihood f of obs at p as a double and as a jet. A sample of more
// than one block (a pooled regional sample) is summed block by block in
// parallel, the blocks added in order (realpass.hpp).
std::function<double(const P3&)> loglikof(const Vec& obs, LogLik f);
std::function<Jet(const P3&)> jetof(const Vec& obs, LogLikJet fj);

// Why there is no maximum when the profile rises to the near end of its
// range (the bound at the flows) or to the far one (the bound at infinity).
struct Ends {
  std::string nearend, farend;
};

// The search of a family profiled over its bound p0 (wei, pe3, ln3, lp3): a
// lower bound xmin - sd e^t (side 1) or an upper bound xmax + sd e^t (side -1)
// with t from ln 1e-7 to ln 1e4; start(obs, s, bound) gives the other parameters;
// s = describe(obs).
// Unit-free sizes: sd for the bound, |p1| and |p2| (or sizes(p) where given).
using BoundStart = P3 (*)(const Vec& obs, const Sample& s, double bound);
// pwmbound: the bound of the PWM fit, where the search starts (NaN: none).
Model boundmodel(const Vec& obs, const Sample& s, LogLik f, LogLikJet fj, BoundStart start, const Ends& ends, double pwmbound,
                 double side = 1, std::function<P3(const P3&)> sizes = nullptr);

// Reasons shared by the families.
inline const char* const nearbound =
    "no maximum likelihood estimate: the likelihood grows without bound as the lower bound approaches the "
    "smallest flow";
inline const char* const nearupper =
    "no maximum likelihood estimate: the likelihood grows without bound as the upper bound approaches the "
    "largest flow";

// ln Γ(a) of a jet, from digamma and trigamma.
Jet lgamma(const Jet& a);
double lgamma(double a);

// y = -ln(1 - k z)/k, the reduced variate of gev, glg and par, z where k = 0;
// ik = 1/k. Below |k z| = 0.01 its series z (1 + k z/2 + (k z)^2/3 + ...)
// keeps every digit of y and of its derivatives in k.
template <class T>
T ylog(const T& k, const T& ik, const T& z) {
  const T kz = k * z;
  const double v = value(kz);
  if (std::abs(v) < 0.01) {
    T s = T(1.0 / 10);
    for (int j = 8; j >= 0; --j) s = 1.0 / (j + 1) + kz * s;
    return z * s;
  }
  if constexpr (std::is_same_v<T, double>)
    return -std::log1p(-kz) * ik;
  else
    return -1.0 * chain(kz, std::log1p(-v), -1 / (1 - v), -1 / ((1 - v) * (1 - v))) * ik;
}

// The log-likelihood of gev, glg and par as a jet, summed in one pass:
// log f = -ln a - (1 - k) y - psi(y) with y = -ln(1 - k z)/k, z = (x - u)/a,
// where psi(y) gives psi, psi' and psi''. With w = 1 - k z and r = 1/w,
//   y_z = r,  y_zz = k r^2,  y_zk = z r^2,
//   y_k = (z r - y)/k,  y_kk = (z^2 r^2 - 2 y_k)/k,
// and below |k z| = 0.01 y, y_k, y_kk from the series of ylog and its
// derivatives (the closed forms cancel there). One logarithm and psi's
// functions per observation. The value is summed as the families' own
// log-likelihoods do (per observation, or (1 - k) times the sum of y where
// psi = 0: Linear), the same to the bit.
template <bool Linear = false, class Psi>
Jet yjet(const Vec& obs, const Jet& ju, const Jet& ja, const Jet& jk, Psi psi) {
  const double u = ju.v, a = ja.v, k = jk.v, n = static_cast<double>(obs.size());
  if (!(a > 0)) return Jet(NaN);
  const double ia = 1.0 / a, ik = 1.0 / k, k1 = 1.0 - k;
  double S = 0, Sy = 0, gu = 0, ga = 0, gk = 0, huu = 0, hua = 0, haa = 0, huk = 0, hak = 0, hkk = 0;
  for (const double x : obs) {
    const double z = (x - u) * ia, kz = k * z;
    if (!(1 - kz > 0)) return Jet(-Inf);
    const double r = 1 / (1 - kz);
    double y, yk, ykk;
    if (std::abs(kz) < 0.01) {
      double s = 1.0 / 10, s1 = 0, s2 = 0;  // the series, its first and second derivatives in kz
      for (int j = 8; j >= 0; --j) {
        s2 = 2 * s1 + kz * s2;
        s1 = s + kz * s1;
        s = 1.0 / (j + 1) + kz * s;
      }
      y = z * s, yk = z * z * s1, ykk = z * z * z * s2;
    } else {
      y = -std::log1p(-kz) * ik;
      yk = (z * r - y) * ik;
      ykk = (z * z * r * r - 2 * yk) * ik;
    }
    const auto [p0, p1, p2] = psi(y);
    const double c = k1 + p1, r2 = r * r;
    S += k1 * y + p0;
    Sy += y;
    // Terms of the score and Hessian times a (u, a) and a^2 (u u, u a, a a).
    gu += c * r;
    ga += c * r * z;
    gk += y - c * yk;
    huu -= (p2 + c * k) * r2;
    hua -= (p2 + c * k) * r2 * z + c * r;
    haa -= (p2 + c * k) * r2 * z * z + 2 * c * r * z;
    huk += -r + p2 * r * yk + c * z * r2;
    hak += (-r + p2 * r * yk + c * z * r2) * z;
    hkk += 2 * yk - p2 * yk * yk - c * ykk;
  }
  const double v = -(n * std::log(a) + (Linear ? k1 * Sy : S));
  const double g[3] = {gu * ia, (ga - n) * ia, gk};
  const double h[6] = {huu * ia * ia, hua * ia * ia, huk * ia, (haa + n) * ia * ia, hak * ia, hkk};
  return compose(v, g, h, ju, ja, jk);
}

// x - a for a constant x.
inline double from(double x, double a) { return x - a; }
inline Jet from(double x, const Jet& a) {
  Jet r = (-1.0) * a;
  r.v += x;
  return r;
}

// The two stages put together: first is the family's Newton fit; where it
// failed (NaN parameters, or a saddle point of the likelihood) and the second
// stage is on, the profile search of model() runs. Prints the fit under name (with the stage line or the
// reason) and returns it; a second-stage fit carries its covariance in stp.
MlFit twostage(MlFit first, const std::function<Model()>& model, std::string_view name, int kk,
               ReportSink& out);

// Whether the second stage runs (robust maximum likelihood; on at start).
void setrobust(bool on);
bool robust();

}  // namespace zorv::ml

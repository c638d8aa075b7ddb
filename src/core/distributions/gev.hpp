// Generalized extreme value distribution, code gev.
//
//   para = [u, alpha, k]   (location, scale, shape)
//   F(x) = exp(-(1 - k (x - u)/alpha)^(1/k)),  where 1 - k (x - u)/alpha > 0
//   x(F) = u + (alpha/k) (1 - (-ln F)^k)
//
// Sign of the shape: k > 0 gives an upper bound u + alpha/k, k < 0 a lower
// bound u + alpha/k, k -> 0 the Gumbel distribution. This is Hosking's
// convention; a common library (scipy's genextreme c) uses the same sign,
// while others (the xi of Coles, R's evd/extRemes) use xi = -k.
//
// With g_r = Γ(1 + r k):
//   mean = u + (alpha/k)(1 - g1),  variance = (alpha/k)^2 (g2 - g1^2)
//   Cs(k) = sign(k) (-g3 + 3 g1 g2 - 2 g1^3) / (g2 - g1^2)^1.5   (1.1396 at k = 0)
//   (3 + t3)/2 = (1 - 3^-k)/(1 - 2^-k)                           (L-skewness t3)
//   l2 = alpha g1 (1 - 2^-k)/k,  l1 = u + alpha (1 - g1)/k
//
// Every iteration stops on its tolerance, on NaN, or after maxpass passes; a
// fit that reaches the bound returns NaN parameters.
#pragma once

#include <complex>
#include <functional>
#include <string_view>

#include "distributions/family.hpp"
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// Probability weighted moments: Newton on the t3 relation, then alpha and u.
Vec gevfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Method of moments: k from Cs (hknew, getkgev), then alpha and u. A negative
// radicand of alpha continues as an imaginary alpha until the validity rule.
Vec gevfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton-Raphson on (u, alpha, k) from the moment fit,
// continued in complex arithmetic when an observation leaves the support.
// stp is the inverse of the last Newton matrix (real part), order u, alpha, k.
// A result under which an observation lies outside the support, or whose
// scale is not positive, or that the iteration reached while still taking
// steps as large as the parameters (a run-off to infinity, where the
// equations vanish too), is a failed fit (NaN parameters).
MlFit gevfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// Its second-stage search (over the shape; see profile.hpp).
ml::Model gevmodel(const Vec& obs);
Quantiles gevq(const Vec& f, const Vec& rpara, const Vec& spara);
// F(x); 1 above an upper bound (k > 0), 0 below a lower bound (k < 0).
Vec gevpp(const Vec& r, const Vec& x);

// Standard errors of the at-site quantiles at f.
CVec gevstd(const Vec& f, const Vec& spara, double n);
CVec gevstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// The same below |k| = 0.07 with the k-only parts in 50 digits (gevstdm takes
// them from their series there).
CVec gevstdmprecise(const Vec& f, const Vec& spara, const Vec& mom, double n);
CVec gevstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// gevstdl's expected-information branch below |k| = 0.07 with the
// information in 50 digits (gevstdl takes it from series in k there).
CVec gevstdlprecise(const Vec& f, const Vec& spara, double n);

// Shape k with (3 + t3)/2 = (1 - 3^-k)/(1 - 2^-k): Newton from a quadratic
// first guess; NaN when the bound is reached.
double kfromt3(double t3);
// First guess of the shape from the product-moment skewness cs (a polynomial
// in cs); prints the near-zero note through out whatever the caller's flag.
// NaN for cs = 1 or cs = NaN.
double hknew(double cs, ReportSink& out);
// The shape with Cs(k) = cs, searched from the start hk (from 0 when hk is
// NaN), to the last bits of k through k = 0; NaN when cs has no root.
double getkgev(double cs, double hk);

// Moment-method quantile variance: for frequency factors K (x = mean + K sd),
// K' = dK/dγ1, skewness gam1, kurtosis gam2 = μ4/μ2^2, gam3 = μ5/μ2^2.5,
// gam4 = μ6/μ2^3, variance m2 and record length n, the standard errors
//   st2 = (m2/n) [1 + K γ1 + (K^2/4)(γ2 - 1)
//                 + K' (2 γ2 - 3 γ1^2 - 6 + K (γ3 - 6 γ1 γ2/4 - 10 γ1/4))
//                 + K'^2 (γ4 - 3 γ3 γ1 - 6 γ2 + 9 γ1^2 γ2/4 + 35 γ1^2/4 + 9)],
// st = st2^0.5 (imaginary where st2 < 0).
CVec momentse(const Vec& K, const Vec& dK, double gam1, double gam2, double gam3, double gam4, double m2,
              double n);

// Moment ratios from the raw moments g[1..6] of a variable with variance
// D = g2 - g1^2: gam2 = μ4/D^2, gam3 = s μ5/D^2.5, gam4 = μ6/D^3, where s is
// the sign that the skewness takes (the variable may be reversed).
struct MomentRatios {
  double gam2, gam3, gam4;
};
MomentRatios momentratios(const double (&g)[7], double D, double s);

// Maximum likelihood shared with glg. In the reduced variate
// y = -(1/k) ln(1 - k (x - u)/a) the negated likelihood equations of both read
//   Lu = Q/a,  La = (P + Q)/(a k),  Lk = (R - (P + Q)/k)/k
// with family sums P, Q, R over the observations x (yvariate gives y and its
// derivatives at x); their derivatives in u, a, k (PU ... RK) make the
// Newton matrix. yfitl runs Newton-Raphson from start = [u, a, k] with the
// failure rules of gevfitl.
template <class T>
struct YVariateOf {
  T y, E, Ek, yu, ya, yk;  // y, e^-y, e^(k y), dy/du, dy/da, dy/dk
};
using YVariate = YVariateOf<std::complex<double>>;
// u, a, k with the quotients of yvariate that do not depend on x: computed
// once per pass by the same operations (the complex divisions dominate).
template <class T>
struct YParams {
  T u, a, k, ik, ia, iak, kk;  // 1/k, 1/a, 1/(a k), k k
  YParams(T u0, T a0, T k0)
      : u(u0), a(a0), k(k0), ik(1.0 / k0), ia(1.0 / a0), iak(1.0 / (a0 * k0)), kk(k0 * k0) {}
};
YVariate yvariate(double x, const YParams<std::complex<double>>& p);
// The same in real arithmetic, as the complex one's real parts (realpass.hpp);
// false where that pass must run in complex arithmetic.
bool yvariate(double x, const YParams<double>& p, YVariateOf<double>& v);
inline bool yvariate(double x, const YParams<std::complex<double>>& p, YVariate& v) {
  v = yvariate(x, p);
  return true;
}
struct YSums {
  std::complex<double> P, Q, R, PU, PA, PK, QU, QA, QK, RU, RA, RK;
  YSums& operator+=(const YSums& o) {
    P += o.P, Q += o.Q, R += o.R, PU += o.PU, PA += o.PA, PK += o.PK;
    QU += o.QU, QA += o.QA, QK += o.QK, RU += o.RU, RA += o.RA, RK += o.RK;
    return *this;
  }
};
inline bool finitesums(const YSums& s) {
  for (const auto& v : {s.P, s.Q, s.R, s.PU, s.PA, s.PK, s.QU, s.QA, s.QK, s.RU, s.RA, s.RK})
    if (!std::isfinite(v.real())) return false;
  return true;
}
// Both families' sums: real where u, a and k are (the real passes), else
// complex; realpass = false forces the complex arithmetic.
YSums gevsums(const Vec& obs, std::complex<double> u, std::complex<double> a, std::complex<double> k,
              bool realpass = true);
YSums glgsums(const Vec& obs, std::complex<double> u, std::complex<double> a, std::complex<double> k,
              bool realpass = true);
using YSumsFn = YSums (*)(const Vec& obs, std::complex<double> u, std::complex<double> a, std::complex<double> k);
// The log-likelihood with its score and observed information at real (u, a, k).
using YJetFn = ml::Jet (*)(const Vec& obs, double u, double a, double k);
// The first stage: prints nothing; a failed fit is NaN throughout.
MlFit yfitl(const Vec& start, const Vec& obs, YSumsFn sums, YJetFn jet);

// The second-stage search of gev, glg and par over the shape k in [-1.2, 0.99]:
// start(s, k) gives the location and scale of the L-moment fit at k (widened
// until every observation lies inside the support); f and fj are the
// log-likelihood f(obs, u, a, k) as a double and as a jet.
using ShapeStart = ml::P3 (*)(const ml::Sample& s, double k);
// The search starts at k0, the shape of the PWM fit.
ml::Model shapemodel(const Vec& obs, const ml::Sample& s, ShapeStart start, ml::LogLik f, ml::LogLikJet fj, double k0);

}  // namespace zorv

// Generalized logistic distribution, code glg.
//
//   para = [eta, alpha, k]   (location, scale, shape)
//   F(x) = 1 / (1 + (1 - k (x - eta)/alpha)^(1/k)),  where 1 - k (x - eta)/alpha > 0
//   x(F) = eta + (alpha/k) (1 - ((1 - F)/F)^k),  (1 - F)/F = 1/(T - 1), T = 1/(1 - F)
//
// Sign of the shape: k > 0 gives an upper bound eta + alpha/k, k < 0 a lower
// bound eta + alpha/k (and a heavy upper tail), k -> 0 the logistic
// distribution. This is Hosking's convention; libraries that use the
// "shape xi" of the GEV family (xi = -k) have the opposite sign.
//
// With W = ((1 - F)/F)^k, E[W^r] = g_r = Γ(1 + r k) Γ(1 - r k) (= π r k / sin(π r k)):
//   mean = eta + (alpha/k)(1 - g1),  variance = (alpha/k)^2 D,  D = g2 - g1^2
//   Cs(k) = sign(k) N / D^1.5,  N = -g3 + 3 g1 g2 - 2 g1^3   (odd in k, |k| < 1/3)
//   l1 = eta + (alpha/k)(1 - g1),  l2 = alpha g1,  t3 = -k
//
// Every iteration stops on its tolerance, on NaN, or after maxpass passes; a
// fit that reaches the bound returns NaN parameters.
#pragma once

#include "distributions/family.hpp"
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// Probability weighted moments: k = -t3, alpha = l2/(Γ(1 + k) Γ(1 - k)),
// eta = l1 + (l2 - alpha)/k. Uses lmom(1), lmom(2), tau(2).
Vec glgfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Method of moments: k from Cs (arctangent first guess, getkglog), then alpha
// and eta. A negative radicand of alpha continues as an imaginary alpha until
// the validity rule. Uses mom(1), mom(2), mratio(2).
Vec glgfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton-Raphson on (eta, alpha, k) from the moment fit,
// continued in complex arithmetic when an observation leaves the support.
// stp is the inverse of the last Newton matrix (real part), order eta, alpha,
// k. A result that reached the pass bound, that the iteration reached while
// still taking steps as large as the parameters, whose scale is not positive
// or under which an observation lies outside the support is a failed fit (NaN
// parameters).
MlFit glgfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// Its second-stage search (over the shape; see profile.hpp).
ml::Model glgmodel(const Vec& obs);
Quantiles glgq(const Vec& f, const Vec& rpara, const Vec& spara);
// F(x); 1 above an upper bound (k > 0), 0 below a lower bound (k < 0).
Vec glgpp(const Vec& r, const Vec& x);

// Standard errors of the at-site quantiles at f. PWM: none (zeros).
CVec glgstd(const Vec& f, const Vec& spara, double n);
// Moment-method quantile variance (momentse) with the frequency factor and
// moment ratios of the glg; zeros where |k| >= 1/6, where the sixth moment
// that the formula needs does not exist.
CVec glgstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// The same below |k| = 0.07 with the k-only parts in 50 digits (glgstdm takes
// them from their series there).
CVec glgstdmprecise(const Vec& f, const Vec& spara, const Vec& mom, double n);
// Delta method on stp (3 x 3, order eta, alpha, k); NaN when stp is not 3 x 3.
CVec glgstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);

// The shape with Cs(k) = cs1, searched from the start lk1, to the last bits
// of k through k = 0 (k = 0 for cs1 = 0). Note the order: shape first,
// skewness second (getkgev takes cs first). NaN when cs1 is not finite.
double getkglog(double lk1, double cs1);

}  // namespace zorv

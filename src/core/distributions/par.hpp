// Generalized Pareto distribution, code par.
//
//   para = [e, alpha, k]   (location = lower bound, scale, shape)
//   y = 1 - k (x - e)/alpha
//   F(x) = 1 - y^(1/k),  for y > 0
//   x(F) = e + (alpha/k) (1 - (1 - F)^k)
//
// Support: x >= e; for k > 0 also x <= e + alpha/k (upper bound), for k < 0
// unbounded above; k -> 0 is the exponential distribution. This is Hosking's
// sign of the shape; the xi of Coles, R's evd and scipy's genpareto c use
// xi = -k.
//
//   mean = e + alpha/(1 + k),  variance = alpha^2 / ((1 + k)^2 (1 + 2k))
//   Cs(k) = 2 (1 - k) (1 + 2k)^0.5 / (1 + 3k)                     (k > -1/3)
//   l1 = e + alpha/(1 + k),  l2 = alpha/((1 + k)(2 + k)),  t3 = (1 - k)/(3 + k)
//
// Every iteration stops on its tolerance, on NaN, or after a pass bound; a fit
// that reaches the bound returns NaN parameters.
#pragma once

#include "distributions/family.hpp"
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// L-moments: k = (1 - 3 t3)/(1 + t3), alpha = l2 (1 + k)(2 + k), e = l1 - l2 (2 + k).
// Uses lmom(1), lmom(2), tau(2).
Vec parfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: k = getkpar(Cs), alpha = (1 + k)(1 + 2k)^0.5 m2^0.5, zeta = mean - alpha/(1 + k).
// Uses mom(1), mom(2), mratio(2).
Vec parfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood in (alpha, k) with e fixed at the smallest observation,
// from the scale and shape of gevfitm (widened until the largest observation
// lies inside the support). Continues in complex arithmetic when an iterate
// puts an observation beyond the upper bound. A result reached at the pass
// bound, one that is not real (imaginary parts above 1e-6, relative for the
// scale), with a scale that is not positive, or under which an observation
// lies outside the support is a failed fit (NaN parameters). stp is 0.
MlFit parfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// Its second-stage search (over the shape, e held at the smallest flow; see profile.hpp).
ml::Model parmodel(const Vec& obs);
Quantiles parq(const Vec& f, const Vec& rpara, const Vec& spara);
// Standard errors of the at-site quantiles from the variances of alpha and k
// (the location does not enter). parstdl is NaN everywhere for k > 0.5.
CVec parstd(const Vec& f, const Vec& spara, double n);
CVec parstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
CVec parstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// F(x) by the formula, also below e (negative there); 1 above an upper bound
// (k > 0), 0 where y < 0 for k < 0 (far below e, where the formula has no
// real value).
Vec parpp(const Vec& r, const Vec& x);

// Shape whose skewness is cs: Newton from k = 0. NaN when an iterate leaves
// the real domain (1 + 2k < 0), on NaN, or at the pass bound. From k = 0 the
// first step is (2 - cs)/6, which for cs >= 4 lands on or past the pole at
// k = -1/3, so such skewnesses give NaN.
double getkpar(double cs);

}  // namespace zorv

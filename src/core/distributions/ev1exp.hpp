// Extreme value type I (Gumbel) and exponential families.
//
// ev1, para = [u, alpha] (location, scale):
//   F(x) = exp(-exp(-(x - u)/alpha)),  x(F) = u + alpha y,  y = -ln(-ln F).
// exp, para = [eta, alpha] (lower bound, scale):
//   F(x) = 1 - exp(-(x - eta)/alpha) for x >= eta,  x(F) = eta + alpha ln T,  T = 1/(1 - F).
#pragma once

#include "distributions/family.hpp"

namespace zorv {

// L-moments: alpha = l2/ln 2, u = l1 - 0.5772 alpha. Uses lmom(1), lmom(2).
Vec ev1fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: alpha = sqrt(6 m2)/pi, u = mean - 0.5772157 alpha. Uses mom(1), mom(2).
Vec ev1fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton-type iteration on the scale from the moment
// estimate, uncentred observations; NaN parameters when it does not settle.
MlFit ev1fitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
Quantiles ev1q(const Vec& f, const Vec& rpara, const Vec& spara);
CVec ev1std(const Vec& f, const Vec& spara, double n);
// Takes the variance from mom(2), not from the fitted scale.
CVec ev1stdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
CVec ev1stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
Vec ev1pp(const Vec& r, const Vec& x);

// L-moments: alpha = 2 l2, eta = l1 - 2 l2.
Vec expfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: alpha = m2^0.5, eta = mean - alpha.
Vec expfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Minimum-variance unbiased estimators from the smallest value and mom(1).
MlFit expfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
Quantiles expq(const Vec& f, const Vec& rpara, const Vec& spara);
CVec expstd(const Vec& f, const Vec& spara, double n);
CVec expstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
CVec expstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// No clipping below eta: x < eta gives a negative value.
Vec exppp(const Vec& r, const Vec& x);

}  // namespace zorv

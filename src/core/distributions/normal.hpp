// Normal, two-parameter lognormal and three-parameter lognormal families,
// codes nrm, ln2 and ln3.
//
//   nrm, para = [mu, sigma]      F(x) = Φ((x - mu)/sigma)                   x(F) = mu + sigma z
//   ln2, para = [0, mu, sigma]   F(x) = Φ((ln x - mu)/sigma),        x > 0   x(F) = exp(mu + sigma z)
//   ln3, para = [a, mu, sigma]   F(x) = Φ((ln(x - a) - mu)/sigma),   x > a   x(F) = a + exp(mu + sigma z)
//
// with z = Φ^-1(F) = sqrt(2) erf_inv(2F - 1) and Φ(z) = 0.5 + 0.5 erf(z/sqrt(2)).
// For the lognormals mu and sigma are the mean and standard deviation of
// ln x, or ln(x - a) above the lower bound a. The ln2 vector keeps a leading
// 0 so that the ln3 quantile serves both. There is no separate shape: sigma > 0
// skews the lognormals to the right, so a negative sample skewness has no ln3
// fit (mu comes out NaN).
//
// With w = exp(sigma^2): mean a + exp(mu + sigma^2/2), variance
// exp(2 mu + sigma^2)(w - 1), Cv of x - a (w - 1)^0.5, skewness
// (w + 2)(w - 1)^0.5; L-moments l1 = a + exp(mu + sigma^2/2),
// l2 = exp(mu + sigma^2/2) erf(sigma/2); normal l2 = sigma/sqrt(pi).
//
// The ln3 likelihood iteration stops on its tolerance, on NaN, or after
// maxpass passes; reaching the bound gives NaN parameters.
#pragma once

#include "distributions/family.hpp"
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// ---- nrm

// L-moments: mu = l1, sigma = sqrt(pi) l2.
Vec nrmfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: mu = mom(1), sigma = mom(2)^0.5 (imaginary for a negative variance
// until the validity rule).
Vec nrmfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// The moment computation on the (unbiased) moments the ML procedure passes.
MlFit nrmfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
Quantiles nrmq(const Vec& f, const Vec& rpara, const Vec& spara);
// st2 = (1 + 0.5113 z^2) sigma^2/n
CVec nrmstd(const Vec& f, const Vec& spara, double n);
// st2 = (1 + 0.5 z^2) sigma^2/n, the same for the ML estimators.
CVec nrmstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
CVec nrmstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
Vec nrmpp(const Vec& r, const Vec& x);

// ---- ln2

// L-moments: sigma = 2 erf_inv(t) from the L-Cv, mu = ln l1 - sigma^2/2.
Vec ln2fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: sigma = sqrt(ln(Cv^2 + 1)), mu = ln mean - sigma^2/2. Prints sigma
// before mu.
Vec ln2fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Mean and biased standard deviation of ln(obs). A negative value has the
// logarithm ln|x| + i pi, which makes mu NaN through the validity rule.
MlFit ln2fitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// ln3q with the leading 0.
Quantiles ln2q(const Vec& f, const Vec& rpara, const Vec& spara);
// No PWM standard error: zeros.
CVec ln2std(const Vec& f, const Vec& spara, double n);
// Moment method with the fitted distribution's Cv c, skewness c^3 + 3c and
// frequency factor kt (x = mean + kt sd).
CVec ln2stdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// st = ((1 + 0.5 z^2) sigma^2/n)^0.5 exp(mu + sigma z)
CVec ln2stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// F(x); 0 for x < 0.
Vec ln2pp(const Vec& r, const Vec& x);

// ---- ln3

// L-moments: sigma from t3 by a polynomial in sqrt(8/3) Φ^-1((1 + t3)/2), then
// mu from l2 and a from l1. For t3 < 0 mu is NaN.
Vec ln3fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: the Cv z2 of x - a from the skewness, then a, sigma, mu. For
// Cs < 0 mu is NaN; for Cs = 0 a is minus infinity.
Vec ln3fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton on the lower bound a from 0.8 min(obs), with mu and
// sigma the mean and biased standard deviation of ln(x - a) of the pass before
// the last update of a; continued in complex arithmetic once an iterate passes
// an observation. Failed fits (NaN parameters): the pass bound reached, a
// bound that became NaN, a result with an observation at or below a, or a
// run-off of a to minus infinity (sigma below 2e-4, 0 included), where the
// likelihood has no maximum.
MlFit ln3fitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// Its second-stage search (over the lower bound; see profile.hpp).
ml::Model ln3model(const Vec& obs);
Quantiles ln3q(const Vec& f, const Vec& rpara, const Vec& spara);
// No PWM standard error: zeros.
CVec ln3std(const Vec& f, const Vec& spara, double n);
// Delta method on the sample mean, second and third central moments, whose
// sampling covariances come from the fitted distribution's central moments.
CVec ln3stdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// Delta method on the asymptotic covariances of the ML estimators of a, mu and
// sigma^2.
CVec ln3stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// F(x); 0 for x below a.
Vec ln3pp(const Vec& r, const Vec& x);

}  // namespace zorv

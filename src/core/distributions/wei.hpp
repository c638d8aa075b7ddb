// Three-parameter Weibull distribution, code wei.
//
//   para = [m, a, b]   (location, scale, shape)
//   F(x) = 1 - exp(-((x - m)/a)^b),  x > m  (lower bound m)
//   x(F) = m + a (ln T)^(1/b),  T = 1/(1 - F)
//
// Sign of the shape: b > 0 is the usual Weibull shape (scipy's weibull_min c,
// with loc m and scale a); b = 1 is the exponential, b near 3.6 has zero
// skewness, smaller b a positive and larger b a negative skewness.
//
// -x is GEV with shape k = hk = 1/b (Hosking's sign, k > 0, upper bound -m),
// so the PWM and moment fits solve the GEV shape equations for -t3 and -Cs.
// With g_r = Γ(1 + r hk):
//   mean = m + a g1,  variance = a^2 (g2 - g1^2),
//   Cs = (g3 - 3 g1 g2 + 2 g1^3) / (g2 - g1^2)^1.5
//   l1 = m + a g1,  l2 = a g1 (1 - 2^-hk),  (3 - t3)/2 = (1 - 3^-hk)/(1 - 2^-hk)
//
// Every iteration stops on its tolerance, on NaN, or after maxpass passes; a
// fit that reaches the bound returns NaN parameters.
#pragma once

#include "distributions/family.hpp"
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// Probability weighted moments: Newton on the L-skewness relation of the
// reversed variable, then a and m. Uses lmom(1), lmom(2), tau(2).
Vec weifit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Method of moments: hk from -Cs (hknew, getkgev), b = 1/hk, then a and m. A
// negative radicand of a continues as an imaginary a until the validity rule.
// Uses mom(1), mom(2), mratio(2); hknew may print its near-zero note.
Vec weifitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton-Raphson on (b, a, m) from the moment fit with m
// halved until it is at or below the smallest observation, continued in
// complex arithmetic when an observation falls below m. stp is the inverse of
// the last Newton matrix (real part), order b, a, m. NaN parameters when the
// halving cannot bring m down to the smallest observation (it is <= 0), when
// the pass bound is reached, when the result leaves an observation at or
// below m or has a scale or shape that is not positive, or when it is no
// maximum of the likelihood: equations that vanish only in raw units, as the
// parameters run off to infinity (b -> inf with m -> -a, the reversed Gumbel
// limit), or a saddle point.
MlFit weifitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// Its second-stage search (over the lower bound; see profile.hpp).
ml::Model weimodel(const Vec& obs);
Quantiles weiq(const Vec& f, const Vec& rpara, const Vec& spara);
// F(x). Outside the support, (x - m)/a < 0, it is taken at the end of the
// support, (x - m)/a = 0: F = 0 for b > 0.
Vec weipp(const Vec& r, const Vec& x);

// No PWM standard error: zeros of the shape of f.
CVec weistd(const Vec& f, const Vec& spara, double n);
// Moment-method quantile variance with the Weibull frequency factor
// K = ((ln T)^hk - g1)/sqrt(g2 - g1^2) and its skewness, kurtosis and fifth
// and sixth standardized moments. Uses spara(3), mom(2).
CVec weistdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// Delta method on the closed-form covariance of the ML estimators. Uses
// spara(2), spara(3); ignores stp.
CVec weistdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);

}  // namespace zorv

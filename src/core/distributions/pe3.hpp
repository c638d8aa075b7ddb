// Pearson type III (code pe3) and gamma (code gam) families.
//
// pe3, para = [gamma, alpha, beta]   (location, scale, shape; beta > 0)
//   alpha > 0: F(x) = P(beta, (x - gamma)/alpha)      for x > gamma (lower bound)
//   alpha < 0: F(x) = 1 - P(beta, (x - gamma)/alpha)  for x < gamma (upper bound)
//   P(a, y) the regularised lower incomplete gamma function.
//   mean = gamma + alpha beta, variance = alpha^2 beta,
//   skewness = 2 sign(alpha)/sqrt(beta): the sign of the scale is the sign of
//   the skewness; beta -> infinity gives the normal distribution.
//   x(F) = gamma + alpha beta + K(F) sqrt(alpha^2 beta), K = kpvalue(F, alpha, beta).
//
// gam, para = [0, alpha, beta]: the Pearson type III with gamma = 0, evaluated
//   by the Pearson type III quantile function; the leading 0 is not printed.
//
// The iterations stop on their tolerance, on NaN, or after maxpass passes; a
// fit that reaches the bound returns NaN parameters.
#pragma once

#include "distributions/family.hpp"
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// L-moments (Hosking's rational approximation of beta in t3); alpha from the
// log-gamma ratio so that it stays finite for large beta. Ignores malpha.
Vec pe3fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: beta = (2/Cs)^2, alpha = sqrt(m2/beta) sign(Cs), gamma = mean - alpha beta.
Vec pe3fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton on the location gamma, alpha and beta from the
// likelihood equations at each pass; continued in complex arithmetic once an
// iterate of gamma passes an observation. Ignores mom and mratio; stp = 0.
// Failed fits (NaN parameters): the pass bound reached; a run-off of gamma
// towards minus infinity (beta to infinity, where the likelihood equations
// vanish by rounding), recognised by a relative change of gamma above 5 % in
// the pass before the last; a result under which an observation lies at or
// below the location, or whose alpha or beta is not positive.
MlFit pe3fitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// The second-stage search of pe3 on obs (lp3 on the logarithms): profiled over
// the lower bound for a positive sample skewness, the upper one otherwise.
ml::Model pe3model(const Vec& obs);
// x(F) = gamma + alpha beta + K sqrt(beta alpha^2) for rpara (qrs) and spara (qs).
Quantiles pe3q(const Vec& f, const Vec& rpara, const Vec& spara);
// No PWM standard error: zeros of the shape of f.
CVec pe3std(const Vec& f, const Vec& spara, double n);
// Moment-method standard error from mom(2) and the fitted shape. Ignores mratio.
CVec pe3stdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// ML standard error from the asymptotic covariance of (alpha, beta, gamma);
// NaN at beta = 2. Ignores stp.
CVec pe3stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// F(x); 0 below a lower bound (alpha > 0), 1 above an upper bound (alpha < 0).
Vec pe3pp(const Vec& r, const Vec& x);

// L-moments: Hosking's rational approximation of beta in L-Cv, alpha = l1/beta.
Vec gamfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: beta = mean^2/m2, alpha = m2/mean.
Vec gamfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood, Greenwood and Durand approximation in u = ln(mom(1)) -
// mean(ln x). Throws CommandError("No solution ") for u outside [0, 17) or
// NaN (an observation of 0, an empty record). A negative observation makes u
// complex (its real part picks the formula) and the fit NaN. stp = 0.
MlFit gamfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// pe3q on the [0, alpha, beta] vectors.
Quantiles gamq(const Vec& f, const Vec& rpara, const Vec& spara);
// No PWM standard error: zeros of the shape of f.
CVec gamstd(const Vec& f, const Vec& spara, double n);
CVec gamstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
CVec gamstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// F(x) = P(beta, x/alpha); ignores r(1). 0 for x/alpha <= 0.
Vec gampp(const Vec& r, const Vec& x);

}  // namespace zorv

// Log-Pearson type III distribution, code lp3.
//
//   para = [gamma, alpha, beta]   (location, scale, shape of ln X; beta > 0)
//   ln X has the Pearson type III distribution of pe3.hpp:
//   alpha > 0: F(x) = P(beta, (ln x - gamma)/alpha)      for ln x > gamma (lower bound e^gamma)
//   alpha < 0: F(x) = 1 - P(beta, (ln x - gamma)/alpha)  for ln x < gamma (upper bound e^gamma)
//   P(a, y) the regularised lower incomplete gamma function.
//   x(F) = exp(gamma + alpha beta + K(F) sqrt(alpha^2 beta)), K = kpvalue(F, alpha, beta)
//   E[X^r] = exp(r gamma) (1 - r alpha)^(-beta),  defined for r alpha < 1.
//
// Sign of the scale: alpha has the sign of the skewness of ln X, 2 sign(alpha)/sqrt(beta);
// beta -> infinity gives the lognormal distribution.
//
// The three methods work on different scales: the PWM fit takes the L-moments of
// ln X, the ML fit takes the record and works on its logarithms, the moment fit
// (Bobée) takes the product moments of X itself.
//
// Every iteration stops on its tolerance, on NaN, or after maxpass passes; a fit
// that reaches the bound returns NaN parameters.
#pragma once

#include <complex>

#include "distributions/family.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// L-moments of the logarithms: Hosking's rational approximation of beta in t3,
// alpha from the log-gamma ratio (finite for large beta). Ignores malpha.
Vec lp3fit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Bobée's moment fit on the raw moments of X about the origin. Uses only mom.
// Throws CommandError (from getlp3) when b is negative or undefined, which
// includes a non-positive mean or third raw moment.
Vec lp3fitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood on y = ln(obs): Newton on the location gamma, alpha and
// beta from the likelihood equations at each pass; continued in complex
// arithmetic once an iterate of gamma passes a logarithm. Ignores mom and
// mratio; stp = 0. A record of fewer than three values or with a non-positive
// observation, and a result under which a logarithm lies outside the support
// or whose shape is not positive, are failed fits (NaN parameters).
MlFit lp3fitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
// exp of pe3q for rpara (qrs) and spara (qs).
Quantiles lp3q(const Vec& f, const Vec& rpara, const Vec& spara);
// No PWM standard error: zeros of the shape of f.
CVec lp3std(const Vec& f, const Vec& spara, double n);
// Bobée's moment standard error: the sampling (co)variances of mean, Cv and Cs
// mapped to the parameters through the 6 x 6 Jacobian. Ignores mom and mratio.
// Moments of order up to six enter, so for alpha >= 1/6 powers of negative
// numbers continue in complex arithmetic and st is complex.
CVec lp3stdm(const Vec& ff, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
// The Pearson type III ML standard error of ln x(F) times the at-site quantile.
// Ignores stp.
CVec lp3stdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
// F(x); 0 below a lower bound (alpha > 0), 1 above an upper bound (alpha < 0);
// x <= 0 is below every value of the distribution.
Vec lp3pp(const Vec& r, const Vec& x);

// Root a of 3 ln(1 - a) - ln(1 - 3a) = b (2 ln(1 - a) - ln(1 - 2a)) by Newton
// from a polynomial start in 1/(b - 3). Complex where an iterate passes a
// logarithm's branch point (no real root for b <= 2); NaN at b = 3 (0/0 on
// the first step) and when the bound is reached. Throws CommandError for b
// below 0 or NaN, which have no starting value.
std::complex<double> getlp3(double b);

}  // namespace zorv

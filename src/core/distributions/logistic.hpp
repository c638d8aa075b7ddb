// Logistic distribution, code log.
//
//   para = [m, a]   (location, scale)
//   F(x) = 1 / (1 + exp(-(x - m)/a)),  x real
//   x(F) = m + a ln(F/(1 - F)) = m + a ln(T - 1),  T = 1/(1 - F)
//   mean = m, variance = (pi a)^2 / 3, l1 = m, l2 = a
//
// Standard errors use the frequency factor K = (sqrt(3)/pi) ln(T - 1), so that
// x = mean + K sd.
#pragma once

#include "distributions/family.hpp"
#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// L-moments: m = l1, a = l2. Uses lmom(1), lmom(2).
Vec logfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
// Moments: m = mean, a = sqrt(3 m2)/pi. Uses mom(1), mom(2).
Vec logfitm(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
// Maximum likelihood: Newton-Raphson on (m, a) from the moment fit. A result
// reached at the pass bound, not finite, or with a scale that is not positive
// is a failed fit (NaN parameters). stp is 0.
MlFit logfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
Quantiles logq(const Vec& f, const Vec& rpara, const Vec& spara);
// st2 = (a^2/n)(c0 + c2 K^2) with (c0, c2) = (3, 2.3361) PWM, (3.2899, 2.6319)
// MOM, (3, 2.3007) ML; a = spara(2).
CVec logstd(const Vec& f, const Vec& spara, double n);
CVec logstdm(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
CVec logstdl(const Vec& f, const Vec& spara, double n, const Matrix& stp);
Vec logpp(const Vec& r, const Vec& x);

}  // namespace zorv

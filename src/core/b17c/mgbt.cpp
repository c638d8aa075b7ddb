// The Multiple Grubbs-Beck test (mgbt.hpp). The p-value is the published
// approximation, evaluated as written:
//   H = phi(z)/(1 - Phi(z)), E_0 = 1, E_1 = H, E_j = (j-1) E_(j-2) + z^(j-1) H   (normal truncated below at z)
//   mu2 = E2 - E1^2, mu3 = E3 - 3 E2 E1 + 2 E1^3, mu4 = E4 - 4 E3 E1 + 6 E2 E1^2 - 3 E1^4
//   Var M = mu2/m, Cov(M,S2) = mu3/sqrt(m(m-1)), Var S2 = (mu4 - mu2^2)/m + 2 mu2^2/(m(m-1))
//   S2 ~ Gamma(a = mu2^2/Var S2, b = Var S2/mu2), nu = 2a, E S = sqrt(b) G(a+1/2)/G(a)
//   lambda = Cov(M,S)/Var S, V' = Var M - Cov(M,S)^2/Var S
//   delta = (E1 - lambda E S - z)/sqrt(V'), q = -sqrt(mu2) (omega + lambda)/sqrt(V')
//   p(z) = 1 - T_(nu,delta)(q)
// and integrated against the density of the k-th order statistic,
//   f_(k)(z) = n!/((k-1)!(n-k)!) Phi^(k-1) (1 - Phi)^(n-k) phi.
#include "b17c/mgbt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <tbb/parallel_for.h>

#include "distributions/numeric.hpp"

namespace zorv::b17c {

namespace {

using num::Quiet;
using Normal = boost::math::normal_distribution<double, Quiet>;
constexpr double kAlphaOut = 0.005, kAlphaIn = 0.10, kZeroLog = -8;

}  // namespace

double mgbtconditional(int n, int k, double omega, double z) {
  const double m = n - k;
  const Normal N;
  const double tail = boost::math::cdf(boost::math::complement(N, z));
  if (!(tail > 0)) return 1;
  const double H = boost::math::pdf(N, z) / tail;
  const double E1 = H, E2 = 1 + z * H, E3 = 2 * E1 + z * z * H, E4 = 3 * E2 + z * z * z * H;
  const double mu2 = E2 - E1 * E1;
  const double mu3 = E3 - 3 * E2 * E1 + 2 * E1 * E1 * E1;
  const double mu4 = E4 - 4 * E3 * E1 + 6 * E2 * E1 * E1 - 3 * E1 * E1 * E1 * E1;
  const double varM = mu2 / m;
  const double covMS2 = mu3 / std::sqrt(m * (m - 1));
  const double varS2 = (mu4 - mu2 * mu2) / m + 2 * mu2 * mu2 / (m * (m - 1));
  const double a = mu2 * mu2 / varS2, b = varS2 / mu2;
  if (!(a > 0 && b > 0)) return 1;
  const double ES = std::sqrt(b) * boost::math::tgamma_ratio(a + 0.5, a, Quiet());
  const double varS = mu2 - ES * ES;
  if (!(varS > 0)) return 1;
  const double covMS = covMS2 / (2 * ES);
  const double lambda = covMS / varS;
  const double Vp = varM - covMS * covMS / varS;
  if (!(Vp > 0)) return 1;
  const double delta = (E1 - lambda * ES - z) / std::sqrt(Vp);
  const double q = -std::sqrt(mu2) * (omega + lambda) / std::sqrt(Vp);
  const boost::math::non_central_t_distribution<double, Quiet> T(2 * a, delta);
  return boost::math::cdf(boost::math::complement(T, q));
}

double mgbtpvalue(int n, int k, double omega) {
  if (k < 1 || n - k < 2 || std::isnan(omega)) return std::nan("");
  // Over z the integrand p(z) f_(k)(z) is smooth (in u = F_(k)(z) it is
  // not: dz/du blows up at the ends), so Gauss-Legendre panels over the
  // order statistic's range, 1e-13 of its mass left out at either end, give
  // better than 1e-8 (checked against 20 panels for n <= 150). With fewer
  // than 5 values above, p(z) has kinks: many more panels.
  const boost::math::beta_distribution<double, Quiet> B(k, n + 1 - k);
  const Normal N;
  const double zlo = boost::math::quantile(N, boost::math::quantile(B, 1e-13));
  const double zhi = boost::math::quantile(N, boost::math::quantile(boost::math::complement(B, 1e-13)));
  auto f = [&](double z) {
    return mgbtconditional(n, k, omega, z) * boost::math::pdf(B, boost::math::cdf(N, z)) * boost::math::pdf(N, z);
  };
  const int panels = n - k >= 5 ? 2 : 20;
  const double h = (zhi - zlo) / panels;
  double p = 0;
  for (int i = 0; i < panels; ++i)
    p += boost::math::quadrature::gauss<double, 30>::integrate(f, zlo + i * h, zlo + (i + 1) * h);
  return std::clamp(p, 0.0, 1.0);
}

MgbtResult mgbt(const std::vector<double>& flows) {
  MgbtResult r;
  std::vector<double> q = flows;
  std::sort(q.begin(), q.end());
  const int n = static_cast<int>(q.size());
  r.n = n;
  std::vector<double> z(q.size());
  for (size_t i = 0; i < q.size(); ++i) z[i] = q[i] > 0 ? std::log10(q[i]) : kZeroLog;
  int nzero = 0;
  while (nzero < n && !(q[static_cast<size_t>(nzero)] > 0)) ++nzero;

  auto sweep = [&](int n2, double alphaout) {
    r.tests.clear();
    // Suffix sums give mean and sd of z_(k+1..n) for every k; the sd is taken
    // about the suffix mean, so nothing large cancels.
    for (int k = 1; k <= n2; ++k) {
      const auto first = z.begin() + k;
      const double cnt = n - k;
      double mean = 0;
      for (auto it = first; it != z.end(); ++it) mean += *it;
      mean /= cnt;
      double ss = 0;
      for (auto it = first; it != z.end(); ++it) ss += (*it - mean) * (*it - mean);
      const double sd = std::sqrt(ss / (cnt - 1));
      const double omega = (z[static_cast<size_t>(k - 1)] - mean) / sd;
      r.tests.push_back({k, q[static_cast<size_t>(k - 1)], omega, std::nan("")});
    }
    // The p-values are independent integrals: in parallel.
    tbb::parallel_for(size_t{0}, r.tests.size(), [&](size_t i) {
      MgbtTest& t = r.tests[i];
      if (std::isfinite(t.omega)) t.p = mgbtpvalue(n, t.rank, t.omega);
    });
    r.j1 = r.j2 = 0;
    for (const MgbtTest& t : r.tests)
      if (t.p < alphaout) r.j1 = t.rank;
    for (const MgbtTest& t : r.tests) {
      if (!(t.p < kAlphaIn)) break;
      r.j2 = t.rank;
    }
    return std::max({r.j1, r.j2, nzero});
  };

  if (n < 4) {  // omega needs n - k >= 2 values above
    r.count = nzero;
    r.threshold = nzero > 0 && nzero < n ? q[static_cast<size_t>(nzero)] : 0;
    if (nzero > 0) r.warnings.push_back("too few flows for the test: only the zeros are low outliers");
    return r;
  }
  int n2 = n / 2;
  int j = sweep(n2, kAlphaOut);
  double alphaout = kAlphaOut;
  if (j >= n2 && n - 5 > n2) {
    r.fallback = true;
    alphaout = 0.01;
    n2 = n - 5;
    j = sweep(n2, alphaout);
    r.warnings.push_back("low outliers reached half the record: test rerun with alpha 0.01 over n - 5 order statistics");
  }
  for (const MgbtTest& t : r.tests) {
    for (double alpha : {alphaout, kAlphaIn}) {
      if (std::fabs(t.p - alpha) / alpha < 0.05) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "p-value %.6g of rank %d (flow %g) lies within 5%% of alpha %g", t.p,
                      t.rank, t.flow, alpha);
        r.warnings.emplace_back(buf);
      }
    }
  }
  r.threshold = j > 0 && j < n ? q[static_cast<size_t>(j)] : 0;
  r.count = static_cast<int>(std::count_if(q.begin(), q.end(), [&](double v) { return v < r.threshold; }));
  return r;
}

}  // namespace zorv::b17c

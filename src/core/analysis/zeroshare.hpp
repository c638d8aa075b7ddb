// Zero flows under the conditional probability adjustment, shared by the
// station report and the comparisons.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "analysis/station.hpp"
#include "distributions/family.hpp"
#include "shell/station.hpp"
#include "types.hpp"

namespace zorv {

// Zero flows under the conditional probability adjustment: the fit G of the
// non-zero flows and p0 = zeros / n give P(Q > q) = (1 - p0)(1 - G(q)), so the
// quantile of non-exceedance F is G^-1(1 - (1 - F)/(1 - p0)), and 0 when
// 1 - F >= 1 - p0. With no zeros every member is the identity.
struct ZeroShare {
  int nzero = 0, npos = 0;
  int total() const { return nzero + npos; }
  double p0() const { return total() > 0 ? double(nzero) / total() : 0.0; }
  bool iszero(double F) const { return nzero > 0 && zeroflowat(F, p0()); }
  // The non-exceedance probability of the conditional fit (the exceedance
  // scaled, so the upper tail keeps its digits); a zero quantile's is clamped
  // to the conditional fit's lowest probability of the plotting grid.
  double fitted(double F) const {
    if (nzero == 0) return F;
    if (iszero(F)) return plotgrid().front();
    return 1 - (1 - F) / (1 - p0());
  }
  Vec fitted(const Vec& F) const {
    Vec g(F);
    for (double& v : g) v = fitted(v);
    return g;
  }
  Quantiles quantiles(QFn q, const Vec& F, const Vec& rpara, const Vec& spara) const {
    Quantiles r = q(fitted(F), rpara, spara);
    for (size_t k = 0; k < F.size(); ++k)
      if (iszero(F[k])) {
        if (k < r.qs.size()) r.qs[k] = 0;
        if (k < r.qrs.size()) r.qrs[k] = 0;
      }
    return r;
  }
  // Plotting positions of the n = npos non-zero flows, ranked above the zeros:
  // (nzero + k + a)/(total + b), k = 1..n.
  Vec positions(double a, double b) const {
    Vec p(static_cast<size_t>(std::max(npos, 0)));
    for (int k = 0; k < npos; ++k) p[static_cast<size_t>(k)] = (nzero + k + 1 + a) / (total() + b);
    return p;
  }
  // The standard error of the conditional quantile with the binomial variance
  // p0 (1 - p0)/n of the share of zeros added through dQ/dp0 = G^-1'(G) dG/dp0.
  std::complex<double> withp0(std::complex<double> se, double F, QFn q, const Vec& rpara, const Vec& spara) const {
    const double G = fitted(F), p = p0();
    const double h = 1e-5 * std::min(G, 1 - G);
    const Quantiles up = q(Vec{G + h}, rpara, spara), dn = q(Vec{G - h}, rpara, spara);
    if (up.qs.empty() || dn.qs.empty()) return se;
    const double dq = (up.qs[0] - dn.qs[0]) / (2 * h);
    const double dgdp = -(1 - F) / ((1 - p) * (1 - p));
    const double v = dq * dgdp * dq * dgdp * p * (1 - p) / total();
    return std::isfinite(v) ? std::sqrt(se * se + v) : se;
  }
  // The report line of a record with zeros ("" without).
  std::string note(const std::string& below) const {
    if (nzero == 0) return "";
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%d zero flow%s of %d: conditional probability adjustment, p0 = %.3f (%s use the %d non-zero flows)",
                  nzero, nzero > 1 ? "s" : "", total(), p0(), below.c_str(), npos);
    return buf;
  }
};

// The zero flows taken out of station i of t (withoutzeros) beside the n
// non-zero flows of its record.
inline ZeroShare zeroshare(const StationTable& t, int i, size_t n) {
  const auto k = static_cast<size_t>(i);
  return {k < t.zeros.size() ? static_cast<int>(t.zeros[k]) : 0, static_cast<int>(n)};
}

}  // namespace zorv

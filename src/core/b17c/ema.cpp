// The Expected Moments Algorithm (ema.hpp has the update).
#include "b17c/ema.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorv::b17c {

// The threshold counts are left out: they describe the same years and would count them twice.
double EmaData::n() const {
  double s = ne();
  for (const auto& [span, count] : intervals) s += count;
  return s;
}

// On failure m stays NaN and reason says why. Three exact values are the least that work, since
// the skew factor divides by ne - 2.
EmaFit ema(const EmaData& d, double tol, int maxpasses, const std::function<double(const Moments&)>& skewrule) {
  EmaFit f;
  const double ne = d.ne(), n = d.n();
  if (ne < 3) {
    f.reason = "EMA needs at least 3 exact values; the record has " + std::to_string(d.exact.size());
    return f;
  }
  // Start: the sample moments of the exact values.
  double mu = 0;
  for (double x : d.exact) mu += x;
  mu /= ne;
  double ss2 = 0, ss3 = 0;
  for (double x : d.exact) {
    ss2 += (x - mu) * (x - mu);
    ss3 += (x - mu) * (x - mu) * (x - mu);
  }
  // For ne = 10 these are 10/9 = 1.11 and 100/72 = 1.39.
  const double c2 = ne / (ne - 1), c3 = ne * ne / ((ne - 1) * (ne - 2));
  if (!(ss2 > 0) || !std::isfinite(ss2)) {
    f.reason = "the exact values are all equal: no spread to fit";
    return f;
  }
  Moments th{mu, std::sqrt(ss2 / (ne - 1)), 0};
  th.skew = ne * ss3 / ((ne - 1) * (ne - 2) * std::pow(th.sd, 3));
  // The rule shapes the starting point too, so the first pass already uses the adopted skew.
  if (skewrule) th.skew = skewrule(th);

  // Four slots per interval, for the expected powers 0 to 3 of Z = (X - mean) / sd.
  std::vector<double> ez(d.intervals.size() * 4);
  double best = INFINITY;
  int sincebest = 0;
  for (int pass = 1; pass <= maxpasses; ++pass) {
    // Expected moments of Z for every interval under the previous fit.
    double sx = 0;
    for (double x : d.exact) sx += x;
    for (size_t i = 0; i < d.intervals.size(); ++i) {
      const auto& [span, count] = d.intervals[i];
      p3partial(th, span.lo, span.hi, 3, &ez[4 * i]);
      sx += count * (th.mean + th.sd * ez[4 * i + 1]);
    }
    // The new mean has to be complete before any central moment is taken, hence the second loop
    // over the intervals.
    const double m = sx / n;
    double e2 = 0, e3 = 0;
    for (double x : d.exact) {
      e2 += (x - m) * (x - m);
      e3 += (x - m) * (x - m) * (x - m);
    }
    double s2 = c2 * e2, s3 = c3 * e3;
    // Moves the moments from the old mean to the new one. With an old mean of 3.0, sd 0.2, new
    // mean 2.9 and z1 = -1, the expected X - m is -0.2 + 0.1 = -0.1.
    const double dm = th.mean - m, s = th.sd;
    for (size_t i = 0; i < d.intervals.size(); ++i) {
      const double count = d.intervals[i].second;
      const double z1 = ez[4 * i + 1], z2 = ez[4 * i + 2], z3 = ez[4 * i + 3];
      // X - m = s Z + dm
      s2 += count * (s * s * z2 + 2 * dm * s * z1 + dm * dm);
      s3 += count * (s * s * s * z3 + 3 * dm * s * s * z2 + 3 * dm * dm * s * z1 + dm * dm * dm);
    }
    // Without intervals n equals ne, and s2 reduces to the usual sample variance with divisor ne -
    // 1.
    s2 /= n;
    s3 /= n;
    Moments nx{m, std::sqrt(s2), s3 / std::pow(s2, 1.5)};
    if (skewrule) nx.skew = skewrule(nx);
    // Also catches a NaN from the interval moments or the rule before it can enter the next pass.
    if (!(std::isfinite(nx.mean) && nx.sd > 0 && std::isfinite(nx.sd) && std::isfinite(nx.skew))) {
      f.reason = "EMA lost its moments (not finite) at pass " + std::to_string(pass);
      f.passes = pass;
      return f;
    }
    const double change = (nx.mean - th.mean) * (nx.mean - th.mean) + (nx.sd - th.sd) * (nx.sd - th.sd) +
                          (nx.skew - th.skew) * (nx.skew - th.skew);
    th = nx;
    f.passes = pass;
    if (change < tol) {
      f.m = th;
      f.ok = true;
      return f;
    }
    // Stalled: no new smallest change in 200 passes.
    if (change < best) {
      best = change;
      // Any new smallest change restarts the count, so slow but steady convergence is not taken
      // for a stall.
      sincebest = 0;
    } else if (++sincebest > 200) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "EMA stalled at pass %d (squared change %.3g, tolerance %.3g)", pass, change, tol);
      f.reason = buf;
      return f;
    }
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "EMA did not converge in %d passes (tolerance %.3g)", maxpasses, tol);
  f.reason = buf;
  return f;
}

double guardedskew(const Moments& m, double xmax) {
  // The last test keeps the divisor mean - xmax negative.
  if (!(m.skew < -0.1) || !(m.mean - 2 * m.sd / m.skew < xmax) || !(xmax > m.mean)) return m.skew;
  // With mean 3, sd 0.3, skew -1 and xmax 3.9 the bound is 3.6, too low; the skew rises to 0.6 /
  // -0.9 = -0.667, whose bound is 3.9.
  return std::max({m.skew, -1.41, 2 * m.sd / (m.mean - xmax)});
}

// For g = 0 and n = 100 this gives 10^(-0.33 - 0.94) = 0.054.
double skewmse(double g, double n) {
  const double a = std::fabs(g);
  const double A = a <= 0.9 ? -0.33 + 0.08 * a : -0.52 + 0.30 * a;
  const double B = a <= 1.5 ? 0.94 - 0.26 * a : 0.55;
  return std::pow(10.0, A - B * std::log10(n / 10));
}

}  // namespace zorv::b17c

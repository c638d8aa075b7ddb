// The Expected Moments Algorithm for Pearson III (Cohn, Lane & Baier 1997).
//
// Years are in the analysis variable X (log10 flow for log-Pearson III, the
// flow itself for Pearson III): exact values, and intervals lo < X < hi with
// a count (censored years: lo = -inf). Each pass replaces every interval by
// its expected moments under the previous fit:
//   mu = [Se x + Sc E[X | I]] / n
//   s2 = [c2 Se (x - mu)^2 + Sc E[(X - mu)^2 | I]] / n,   c2 = ne/(ne - 1)
//   s3 = [c3 Se (x - mu)^3 + Sc E[(X - mu)^3 | I]] / n,   c3 = ne^2/((ne - 1)(ne - 2))
//   sd = sqrt(s2), skew = s3 / s2^1.5
// (Se over the ne exact values, Sc over the intervals; the bias factors use
// ne and multiply the exact terms only.) It starts from the sample moments of
// the exact values and stops when the squared change of (mean, sd, skew) is
// below tol.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "b17c/pearson.hpp"

namespace zorv::b17c {

struct Span {
  double lo, hi;
  bool operator==(const Span&) const = default;
  bool operator<(const Span& o) const { return lo < o.lo || (lo == o.lo && hi < o.hi); }
};

struct EmaData {
  std::vector<double> exact;                      // X of the values used as points
  std::vector<std::pair<Span, double>> intervals; // X intervals with their year counts
  std::vector<std::pair<Span, double>> thresholds;  // perception thresholds (X) with year counts, for the variance
  double n() const;                                // years carrying information
  double ne() const { return static_cast<double>(exact.size()); }
};

// On the squared change per pass. The Bulletin stops at 1e-12; the slow
// fixed point is then still up to 2e-5 from its limit (Ex7), so we go on.
inline constexpr double kEmaTolerance = 1e-16;
inline constexpr int kEmaMaxPasses = 5000;

struct EmaFit {
  Moments m{std::nan(""), std::nan(""), std::nan("")};
  int passes = 0;
  bool ok = false;
  std::string reason;  // why there is no fit
};

// skewrule, when given, replaces the skew after every update (weighted or
// regional skew, the negative-skew guard) from the updated moments; the mean
// and sd then follow it.
EmaFit ema(const EmaData& d, double tol = kEmaTolerance, int maxpasses = kEmaMaxPasses,
           const std::function<double(const Moments&)>& skewrule = {});

// The mean square error of the station skew g over n years (the 17B formula):
//   MSE = 10^(A - B log10(n/10)),  A = -0.33 + 0.08|g| (|g| <= 0.9) or -0.52 + 0.30|g|,
//   B = 0.94 - 0.26|g| (|g| <= 1.5) or 0.55.
double skewmse(double g, double n);

// The negative-skew guard (Cohn): when skew < -0.1 puts the upper bound
// mean - 2 sd/skew below the largest value xmax, the skew is raised to
// max(skew, -1.41, 2 sd/(mean - xmax)), the skew whose bound is xmax.
double guardedskew(const Moments& m, double xmax);

}  // namespace zorv::b17c

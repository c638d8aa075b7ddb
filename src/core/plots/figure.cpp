// Automatic axis limits by tick steps.
//
// Steps are m x 10^k with m in {1, 2, 2.5, 5}. Every limit is formed as an
// integer multiple n of m (exact in a double) scaled once by an exact power
// of ten, dividing for negative k, so decimal limits round only once.
#include <algorithm>
#include <cmath>
#include <utility>

#include "plots/figure.hpp"

namespace zorv {
namespace {

constexpr double kMantissas[] = {1, 2, 2.5, 5};
constexpr int kMaxSteps = 6;
constexpr double kTol = 1e-9;            // relative slack for rounded quotients
constexpr double kMaxMultiple = 0x1p50;  // keeps n x m exact

// v x 10^k rounded once (10^k is exact for |k| <= 22).
double scaled(double v, int k) {
  return k >= 0 ? v * std::pow(10.0, k) : v / std::pow(10.0, -k);
}

// floor (up = false) or ceil of q, taking q within kTol of an integer as it.
double multiple(double q, bool up) {
  const double n = std::round(q);
  if (std::abs(q - n) <= kTol * std::max(1.0, std::abs(n))) return n;
  return up ? std::ceil(q) : std::floor(q);
}

}  // namespace

AxisLimits autolimits(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, 1};
  if (lo > hi) std::swap(lo, hi);
  double r = hi - lo;
  if (r == 0) r = hi != 0 ? std::abs(hi) : 1;
  if (!std::isfinite(r)) return {lo, hi};

  // Smallest step with r / step <= 6; log10 may round across a decade, so
  // start one decade low. log10(r) - log10(6) avoids r / 6 underflowing.
  const int k0 = static_cast<int>(std::floor(std::log10(r) - std::log10(6.0))) - 1;
  for (int k = k0; k <= k0 + 3; ++k) {
    for (double m : kMantissas) {
      const double step = scaled(m, k);
      if (!(r <= kMaxSteps * step * (1 + kTol))) continue;
      const double qlo = lo / step, qhi = hi / step;
      if (!std::isnormal(step) || std::abs(qlo) > kMaxMultiple || std::abs(qhi) > kMaxMultiple)
        return {lo, hi};
      double nlo = multiple(qlo, false), nhi = multiple(qhi, true);
      if (nlo == nhi) {  // a single value on a multiple
        nlo -= 1;
        nhi += 1;
      }
      // + 0.0 turns a -0 (ceil of a small negative quotient) into 0.
      return {scaled(nlo * m, k) + 0.0, scaled(nhi * m, k) + 0.0};
    }
  }
  return {lo, hi};
}

}  // namespace zorv

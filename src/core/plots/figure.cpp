// The tidy-limit rule that stands in for an automatically scaled axis.
//
// Tidy numbers are m x 10^k with m in {1, 2, 2.5, 5}. The upper limit of a
// positive v is the smallest tidy number at or above v, the lower limit the
// largest at or below it; negative values mirror this (tidyupper(-0.3) =
// -0.25, tidylower(-0.3) = -0.5), so tidylower(v) = -tidyupper(-v). Zero and
// non-finite values are returned unchanged, as is a value whose tidy
// neighbour is not representable (subnormal or near the largest double).
#include <cmath>

#include "plots/figure.hpp"

namespace zorv {
namespace {

constexpr double kMantissas[] = {1, 2, 2.5, 5};

// m x 10^k rounded once: dividing by an exact power of ten keeps 0.25 and 0.3
// at their nearest doubles, which m * 1e-k would not.
double tidy(double m, int k) {
  return k >= 0 ? m * std::pow(10.0, k) : m / std::pow(10.0, -k);
}

// Smallest tidy number >= a (a > 0, finite); a itself when none is finite.
double tidyabove(double a) {
  const int k0 = static_cast<int>(std::floor(std::log10(a)));
  double best = Inf;
  // log10 may round across a decade, so look one decade either side.
  for (int k = k0 - 1; k <= k0 + 2; ++k)
    for (double m : kMantissas) {
      const double c = tidy(m, k);
      if (std::isfinite(c) && c >= a && c < best) best = c;
    }
  return std::isfinite(best) ? best : a;
}

// Largest tidy number <= a (a > 0, finite); a itself when none is positive.
double tidybelow(double a) {
  const int k0 = static_cast<int>(std::floor(std::log10(a)));
  double best = 0;
  for (int k = k0 - 2; k <= k0 + 1; ++k)
    for (double m : kMantissas) {
      const double c = tidy(m, k);
      if (std::isfinite(c) && c <= a && c > best) best = c;
    }
  return best > 0 ? best : a;
}

}  // namespace

double tidyupper(double v) {
  if (!std::isfinite(v) || v == 0) return v;
  return v > 0 ? tidyabove(v) : -tidybelow(-v);
}

double tidylower(double v) {
  if (!std::isfinite(v) || v == 0) return v;
  return -tidyupper(-v);
}

}  // namespace zorv

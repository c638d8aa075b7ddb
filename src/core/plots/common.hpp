// Pieces shared by the figure models: text of numbers on the axes, point
// series, the top of an automatically scaled axis.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plots/figure.hpp"
#include "shell/cnumber.hpp"

namespace zorv::plotting {

inline double at(const Vec& v, size_t i) { return i < v.size() ? v[i] : NaN; }

// Number to text in shortest decimal form: integers without a fraction,
// other values with %g and at least five significant digits, so that
// 100 * 0.995 = 99.49999999999999 reads "99.5".
inline std::string shortnum(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[64];
  if (x == std::trunc(x) && std::abs(x) < 1e15) {
    csnprintf(buf, sizeof buf, "%.0f", x == 0 ? 0.0 : x);
  } else {
    const int digits = std::max(5, static_cast<int>(std::floor(std::log10(std::abs(x)))) + 5);
    csnprintf(buf, sizeof buf, "%.*g", digits, x);
  }
  return buf;
}

// Three significant digits (1.01, 1.11, 2, ..., 500).
inline std::string sig3(double x) {
  if (!std::isfinite(x)) return shortnum(x);
  char buf[64];
  csnprintf(buf, sizeof buf, "%.3g", x);
  return buf;
}

// Pairs (x(i), y(i)) up to the shorter of the two.
inline Series pairs(const Vec& x, const Vec& y) {
  const size_t n = std::min(x.size(), y.size());
  Series s;
  s.x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  s.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
  return s;
}

// Top of the automatically scaled vertical axis: the automatic limits of the
// finite points drawn so far; 1 when there are none or that top is not above 0.
inline double autotop(const std::vector<Series>& drawn) {
  double lo = Inf, hi = -Inf;
  for (const auto& s : drawn)
    for (size_t i = 0; i < std::min(s.x.size(), s.y.size()); ++i)
      if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) {
        lo = std::min(lo, s.y[i]);
        hi = std::max(hi, s.y[i]);
      }
  if (!(lo <= hi)) return 1.0;
  const double t = autolimits(lo, hi).hi;
  return t > 0 ? t : 1.0;
}

}  // namespace zorv::plotting

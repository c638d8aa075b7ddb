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

// The bulk of the finite values of v: [Q1 - 3 IQR, Q3 + 3 IQR] cut to the
// values' own range, so that one short record cannot stretch an axis; the
// whole range for fewer than 10 values. {NaN, NaN} for none.
inline AxisLimits bulk(Vec v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
  if (v.empty()) return {NaN, NaN};
  std::sort(v.begin(), v.end());
  if (v.size() < 10) return {v.front(), v.back()};
  auto quartile = [&](double q) {  // linear interpolation between order statistics
    const double h = q * static_cast<double>(v.size() - 1);
    const auto i = static_cast<size_t>(h);
    return i + 1 < v.size() ? v[i] + (h - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
  };
  const double q1 = quartile(0.25), q3 = quartile(0.75), iqr = q3 - q1;
  return {std::max(v.front(), q1 - 3 * iqr), std::min(v.back(), q3 + 3 * iqr)};
}

// The points of series `from` outside the figure's fixed limits move to the
// nearest edge, into a series of their own (red crosses, "n outside the axes,
// shown at the edge") that keeps their station identifiers.
inline void edgemark(Figure& f, size_t from) {
  if (from >= f.series.size()) return;
  Series& s = f.series[from];
  Series out;
  out.line = LineStyle::None;
  out.marker = Marker::Plus;
  out.color = colors::red;
  out.width = 1.5;
  out.markersize = 10;
  Series in = s;
  in.x.clear();
  in.y.clear();
  in.ids.clear();
  const bool ids = s.ids.size() == s.x.size();
  for (size_t i = 0; i < std::min(s.x.size(), s.y.size()); ++i) {
    const double x = s.x[i], y = s.y[i];
    const bool inside = !(x < f.xmin || x > f.xmax || y < f.ymin || y > f.ymax);
    Series& to = inside ? in : out;
    to.x.push_back(inside ? x : std::clamp(x, f.xmin, f.xmax));
    to.y.push_back(inside ? y : std::clamp(y, f.ymin, f.ymax));
    if (ids) to.ids.push_back(s.ids[i]);
  }
  if (out.x.empty()) return;
  s = std::move(in);
  out.legend = std::to_string(out.x.size()) + " outside the axes, shown at the edge";
  f.series.insert(f.series.begin() + static_cast<std::ptrdiff_t>(from) + 1, std::move(out));
}

}  // namespace zorv::plotting

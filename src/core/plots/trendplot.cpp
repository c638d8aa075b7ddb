/*
 * Builds two trend figures: the slopes of many stations side by side, and one station's record
 * with its return level curves over the years. Both gather the vertical extent from finite values
 * while adding their content, and set the limits from it afterwards. Missing values therefore
 * never reach autolimits. In the slope chart a station's place on the horizontal axis is its index
 * plus one, shared by its point, interval and name.
 */
#include "plots/trendplot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorv {

namespace {

// An empty unit gives "per decade"; a unit of "m" gives "m per decade".
std::string per(const std::string& unit, const char* span) {
  return unit.empty() ? std::string("per ") + span : unit + " per " + span;
}

std::string fmtT(double T) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", T);
  return b;
}

const Color palette[] = {colors::defaultline, colors::red, colors::green, colors::magenta, colors::black};

}  // namespace

Figure slopechart(const SlopeChartData& d) {
  Figure f;
  f.number = slopechartwindow;
  f.clear = true;
  f.name = "Trend slopes";
  f.title = d.title;
  f.xlabel = "";  // the stations are named under the axis, in file order
  f.ylabel = "Sen slope (" + per(d.unit, "decade") + ")";
  f.xticks = false;  // the stations are named under the axis
  f.hgrid = true;
  Series plain, marked;
  plain.line = marked.line = LineStyle::None;
  plain.marker = Marker::Circle;
  plain.color = colors::blue;
  plain.legend = "Sen slope, 95% interval";
  marked.marker = Marker::Square;
  marked.color = colors::red;
  marked.face = colors::red;
  marked.markersize = 8;
  marked.legend = "Trend at the 5% level";
  // Starting from zero keeps the dotted zero line within the limits, even when the slopes all have
  // one sign.
  double lo = 0, hi = 0;
  const size_t n = d.slope.size();
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i + 1), y = d.slope[i];
    // A station without a finite slope is left out but keeps its slot, so later stations stay
    // above their names.
    if (!std::isfinite(y)) continue;
    // A flag list shorter than the slopes counts as not significant for the rest.
    const bool sig = i < d.significant.size() && d.significant[i];
    Series& s = sig ? marked : plain;
    s.x.push_back(x);
    s.y.push_back(y);
    lo = std::min(lo, y);
    hi = std::max(hi, y);
    // The interval is drawn, and widens the axis, just when both its bounds are finite.
    if (i < d.lower.size() && i < d.upper.size() && std::isfinite(d.lower[i]) && std::isfinite(d.upper[i])) {
      f.segments.push_back({x, d.lower[i], x, d.upper[i], LineStyle::Solid, sig ? colors::red : colors::blue, 1});
      lo = std::min(lo, d.lower[i]);
      hi = std::max(hi, d.upper[i]);
    }
  }
  const AxisLimits y = autolimits(lo, hi);
  f.xmin = 0;
  f.xmax = static_cast<double>(n + 1);
  f.ymin = y.lo;
  f.ymax = y.hi;
  f.segments.push_back({0, 0, static_cast<double>(n + 1), 0, LineStyle::Dotted, colors::black, 0.5});
  // At most about 15 names under the axis: every step-th station.
  const size_t step = std::max<size_t>(1, (n + 14) / 15);
  // For 40 stations the step is 54 / 15 = 3 in whole numbers, which names stations 1, 4, ... 40,
  // 14 in all.
  for (size_t i = 0; i < n && i < d.stations.size(); i += step)
    f.labels.push_back({static_cast<double>(i + 1), y.lo - 0.035 * (y.hi - y.lo), d.stations[i], Align::Center, 8});
  if (!plain.x.empty()) f.series.push_back(plain);
  if (!marked.x.empty()) f.series.push_back(marked);
  return f;
}

Figure levelplot(const LevelPlotData& d) {
  Figure f;
  f.number = levelplotwindow;
  f.clear = true;
  f.name = "Effective return levels";
  f.title = d.title;
  f.xlabel = "Year";
  f.ylabel = d.unit.empty() ? "Value" : "Value (" + d.unit + ")";
  f.legendplace = LegendPlace::Best;
  // The years become doubles once and serve as the abscissa of the record and of every curve, so
  // the curves must be given on the same years.
  Vec yrs(d.years.begin(), d.years.end());
  Series obs;
  obs.x = yrs;
  obs.y = d.values;
  obs.line = LineStyle::None;
  obs.marker = Marker::Circle;
  obs.color = colors::black;
  obs.markersize = 4;
  obs.legend = "Record";
  f.series.push_back(obs);
  double lo = Inf, hi = -Inf;
  auto extend = [&](const Vec& v) {
    for (double y : v)
      if (std::isfinite(y)) lo = std::min(lo, y), hi = std::max(hi, y);
  };
  extend(d.values);
  for (size_t c = 0; c < d.curves.size(); ++c) {
    const LevelCurve& lc = d.curves[c];
    // Colours repeat after the palette's five entries: the sixth curve takes the first colour
    // again.
    const Color col = palette[c % std::size(palette)];
    // The level and both its bounds share the curve's colour; the upper bound has an empty legend
    // so the interval is named once.
    auto line = [&](const Vec& y, LineStyle st, double width, std::string legend) {
      Series s;
      s.x = yrs;
      s.y = y;
      s.line = st;
      s.color = col;
      s.width = width;
      s.legend = std::move(legend);
      return s;
    };
    const Series z = line(lc.q, LineStyle::Solid, 1.5, "T = " + fmtT(lc.T) + " effective level");
    const Series l = line(lc.lower, LineStyle::Dashed, 0.5, "95% interval, T = " + fmtT(lc.T)),
                 u = line(lc.upper, LineStyle::Dashed, 0.5, "");
    f.series.push_back(z);
    f.series.push_back(l);
    f.series.push_back(u);
    extend(lc.q);
    extend(lc.lower);
    extend(lc.upper);
  }
  // If no finite value was found, lo is still infinite and the figure keeps its default vertical
  // limits.
  if (std::isfinite(lo)) {
    const AxisLimits y = autolimits(lo, hi);
    f.ymin = y.lo;
    f.ymax = y.hi;
  }
  // Takes the first and last years as the extremes, so they must be in ascending order; one year
  // of margin is left on both sides.
  if (!yrs.empty()) f.xmin = yrs.front() - 1, f.xmax = yrs.back() + 1;
  return f;
}

}  // namespace zorv

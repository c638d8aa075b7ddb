// The figures of the trend analyses: Sen's slope of each station with its
// interval (the significant ones marked), and effective return levels of a
// non-stationary fit drawn over the record.
#pragma once

#include <string>
#include <vector>

#include "plots/figure.hpp"

namespace zorv {

// Window numbers.
inline constexpr int slopechartwindow = 8;
inline constexpr int levelplotwindow = 9;

struct SlopeChartData {
  std::string title;
  std::vector<std::string> stations;
  Vec slope, lower, upper;        // per decade
  std::vector<bool> significant;
  std::string unit;               // "m3/s", or empty
};
// Stations along x (1..n, named by labels under the axis), slopes on y with
// their intervals as vertical segments, a zero line.
Figure slopechart(const SlopeChartData& d);

struct LevelCurve {
  double T = NaN;
  Vec q, lower, upper;            // on the years of the plot, NaN where none
};
struct LevelPlotData {
  std::string title, unit;
  std::vector<int> years;         // of the record, increasing
  Vec values;                     // observed, on years
  std::vector<LevelCurve> curves;
};
// The record as points, each effective return level z_T(t) as a line with its
// 95% band dashed.
Figure levelplot(const LevelPlotData& d);

}  // namespace zorv

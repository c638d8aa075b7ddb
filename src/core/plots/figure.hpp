// A figure as plain data. The GUI renders it, the CLI writes it to files,
// tests inspect it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "types.hpp"

namespace zorv {

struct Color {
  double r = 0, g = 0, b = 0;  // 0..1
  bool operator==(const Color&) const = default;
};
namespace colors {
inline constexpr Color blue{0, 0, 1}, red{1, 0, 0}, green{0, 0.5, 0}, black{0, 0, 0},
    magenta{1, 0, 1}, cyan{0, 1, 1}, defaultline{0, 0.447, 0.741};
}

enum class LineStyle { None, Solid, Dashed, Dotted, DashDot };
enum class Marker { None, Circle, Square, Plus };

struct Series {
  Vec x, y;                 // NaN points are gaps (not drawn)
  LineStyle line = LineStyle::Solid;
  Color color = colors::defaultline;
  double width = 0.5;
  Marker marker = Marker::None;
  double markersize = 6;
  std::optional<Color> face;  // filled marker colour
  std::string legend;         // empty: not in the legend
  Vec ids;                    // station identifier of each point (empty: the points are no stations)
};

struct Segment {
  double x1, y1, x2, y2;
  LineStyle line = LineStyle::Solid;
  Color color = colors::black;
  double width = 0.5;
};

// A filled rectangle in data coordinates, drawn under the series; an infinite
// edge runs to the axis limit.
struct Band {
  double x1, x2, y1, y2;
  Color color = {0.6, 0.6, 0.6};
  double alpha = 0.25;  // opacity of the fill
};

enum class Align { Left, Center, Right };

struct Label {
  double x, y;  // data coordinates (may lie outside the axis rectangle)
  std::string text;
  Align align = Align::Left;
  double size = 12;
};

enum class LegendPlace { UpperLeft, Best };

struct Figure {
  int number = 0;            // window number (2..6)
  bool clear = false;        // true: window cleared and redrawn (2, 3); false: closed and opened anew
  std::string name;          // window name
  std::string title;         // axes title
  std::string xlabel, ylabel;
  double xmin = NaN, xmax = NaN, ymin = NaN, ymax = NaN;  // fixed limits (NaN: automatic)
  std::vector<Series> series;
  std::vector<Segment> segments;
  std::vector<Band> bands;
  std::vector<Label> labels;
  bool legend = true;
  LegendPlace legendplace = LegendPlace::UpperLeft;
  bool hgrid = false;        // horizontal grid lines
  bool xticks = true;        // false: horizontal ticks and their labels removed
  bool landscape = false;    // paper orientation for export
  std::string font = "Times";
  double fontsize = 12;
  double axeswidth = 1.5;

  // Legend entries in drawing order.
  std::vector<std::string> legendentries() const {
    std::vector<std::string> v;
    for (const auto& s : series)
      if (!s.legend.empty()) v.push_back(s.legend);
    return v;
  }
};

// Limits of an automatically scaled axis.
struct AxisLimits {
  double lo, hi;
};

// The limits an automatically scaled axis puts around data spanning [lo, hi]:
// the tick step is the smallest m x 10^k, m in {1, 2, 2.5, 5}, that covers the
// range hi - lo in at most 6 steps (a zero range counts as |hi|, or 1 at 0),
// and the limits are the step multiples at or beyond lo and hi
// ([0, 260000] -> step 50000 -> [0, 300000]; [-0.27, 0.6] -> [-0.4, 0.6]).
// The limits are the doubles nearest the decimal multiples (-0.3, never
// -0.30000000000000004), and a value within a relative 1e-9 of a multiple
// counts as on it. A single value on a multiple gets one step either side
// ([0.5, 0.5] -> [0.4, 0.6]). lo > hi are taken in order. Non-finite input
// gives [0, 1]; a range whose steps are not representable (hi - lo
// overflowing, steps below the normal doubles, limits beyond 2^50 steps) is
// returned as it is.
AxisLimits autolimits(double lo, double hi);

}  // namespace zorv

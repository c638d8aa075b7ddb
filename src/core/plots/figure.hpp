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
    magenta{1, 0, 1}, defaultline{0, 0.447, 0.741};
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
};

struct Segment {
  double x1, y1, x2, y2;
  LineStyle line = LineStyle::Solid;
  Color color = colors::black;
  double width = 0.5;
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

// A tidy upper limit at or above v (1, 2, 2.5, 5 times a power of ten, as an
// automatically scaled axis chooses).
double tidyupper(double v);
// The tidy lower limit at or below v.
double tidylower(double v);

}  // namespace zorv

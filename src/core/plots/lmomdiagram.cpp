/*
 * Turns site L-moment ratios, family curves and the regional average into plain figure data. The
 * limits come first, from the bulk of the sites and the average, because the curves are cut to
 * them and outlying points are later moved onto them. Curves are pushed before points, so the last
 * three series are the ordinary sites, the discordant ones and the average, an order the closing
 * edge step relies on.
 */
#include "plots/lmomdiagram.hpp"

#include "plots/common.hpp"

#include <algorithm>
#include <cmath>

namespace zorv {

Figure lmomdiagram(const LmomDiagramData& d) {
  Figure f;
  f.number = lmomdiagramwindow;
  f.clear = true;
  f.name = "L-moment Ratio Diagram";
  f.title = d.region;
  f.xlabel = "L-skewness t3";
  f.ylabel = "L-kurtosis t4";
  f.legendplace = LegendPlace::Best;

  double xlo = Inf, xhi = -Inf, ylo = Inf, yhi = -Inf;
  auto extend = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    xlo = std::min(xlo, x);
    xhi = std::max(xhi, x);
    ylo = std::min(ylo, y);
    yhi = std::max(yhi, y);
  };

  Series sites, odd;
  sites.line = odd.line = LineStyle::None;
  sites.marker = Marker::Circle;
  sites.color = colors::blue;
  sites.markersize = 6;
  sites.legend = "Sites";
  odd.marker = Marker::Square;
  odd.color = colors::red;
  odd.face = colors::red;
  odd.markersize = 8;
  odd.legend = "Discordant sites";
  const bool ids = d.ids.size() == d.t3.size();
  Vec allx, ally;
  for (size_t i = 0; i < std::min(d.t3.size(), d.t4.size()); ++i) {
    if (!std::isfinite(d.t3[i]) || !std::isfinite(d.t4[i])) continue;
    // A site past the end of a shorter discordant list counts as an ordinary one.
    Series& s = (i < d.discordant.size() && d.discordant[i]) ? odd : sites;
    s.x.push_back(d.t3[i]);
    s.y.push_back(d.t4[i]);
    if (ids) s.ids.push_back(d.ids[i]);
    allx.push_back(d.t3[i]);
    ally.push_back(d.t4[i]);
  }
  // The bulk of the sites sets the limits.
  const AxisLimits bx = plotting::bulk(allx), by = plotting::bulk(ally);
  // With no finite site both bulks are NaN and extend ignores them, so the infinite starting
  // limits survive for the fallback test below.
  extend(bx.lo, by.lo);
  extend(bx.hi, by.hi);
  Series mean;
  mean.line = LineStyle::None;
  mean.marker = Marker::Plus;
  mean.color = colors::black;
  mean.width = 2;
  mean.markersize = 16;
  mean.legend = "Regional average";
  if (std::isfinite(d.t3R) && std::isfinite(d.t4R)) {
    mean.x = {d.t3R};
    mean.y = {d.t4R};
    extend(d.t3R, d.t4R);
  }
  if (!(xlo <= xhi)) {  // nothing to show: the usual quadrant of flood data
    xlo = 0, xhi = 0.4, ylo = 0, yhi = 0.3;
  }
  // The 0.05 floor keeps a lone point from giving a zero-width axis; a t3 span of 0.1 to 0.5 gets
  // 0.06 each side.
  const double mx = std::max(0.05, 0.15 * (xhi - xlo)), my = std::max(0.05, 0.15 * (yhi - ylo));
  f.xmin = std::max(-1.0, xlo - mx);
  f.xmax = std::min(1.0, xhi + mx);
  f.ymin = std::max(-0.25, ylo - my);
  f.ymax = std::min(1.0, yhi + my);

  // Points of a curve inside the limits (NaN gaps elsewhere).
  auto curve = [&](const Vec& y) {
    Series s;
    for (size_t j = 0; j < std::min(d.grid.size(), y.size()); ++j) {
      // The 0.05 slack in t4 lets a curve run past the frame instead of stopping short at its last
      // inside grid point.
      const bool in = d.grid[j] >= f.xmin && d.grid[j] <= f.xmax && y[j] >= f.ymin - 0.05 && y[j] <= f.ymax + 0.05;
      s.x.push_back(d.grid[j]);
      s.y.push_back(in ? y[j] : NaN);
    }
    return s;
  };
  const Color palette[] = {colors::green, colors::red, colors::blue, colors::magenta, colors::cyan};
  const LineStyle lines[] = {LineStyle::Solid, LineStyle::Solid, LineStyle::Dashed, LineStyle::DashDot,
                             LineStyle::Dotted};
  for (size_t c = 0; c < d.curves.size(); ++c) {
    Series s = curve(d.curves[c].t4);
    s.color = palette[c % 5];
    s.line = lines[c % 5];
    s.width = 1;
    s.legend = d.curves[c].name;
    f.series.push_back(std::move(s));
  }
  if (!d.kappaupper.empty()) {
    Series up = curve(d.kappaupper), lo = curve(d.kappalower);
    up.color = lo.color = colors::black;
    up.line = lo.line = LineStyle::Dotted;
    up.width = lo.width = 1;
    up.legend = "Kappa region: upper edge (h = -1)";
    lo.legend = "Lower limit of t4, (5 t3^2 - 1)/4";
    f.series.push_back(std::move(up));
    f.series.push_back(std::move(lo));
  }
  // Only the legend entry goes; the empty series stays, so the positions counted back from n hold.
  if (odd.x.empty()) odd.legend.clear();
  f.series.push_back(std::move(sites));
  f.series.push_back(std::move(odd));
  f.series.push_back(std::move(mean));
  // Points beyond the limits at the edge (an insertion leaves the series
  // before it in place).
  const size_t n = f.series.size();
  // With two curves n is 5: crosses for series 3 go in at 4, leaving the sites at 2. The other
  // order would shift the discordant series off n - 2.
  plotting::edgemark(f, n - 2);  // the discordant sites
  plotting::edgemark(f, n - 3);  // the others
  return f;
}

}  // namespace zorv

// The two comparison plots: distributions of one station on normal paper
// (window 5) and growth curves of several stations on the regional paper
// (window 6).
//
// Both draw against a quantile scale instead of probabilities: a probability p
// sits at the abscissa q(p) of the reference (the fitted normal distribution,
// or the regional growth curve), so that curve is the diagonal. The horizontal
// ticks are removed and the probability and return-period rows are written as
// texts at negative heights, as in the probability plot.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plots/common.hpp"
#include "plots/plots.hpp"

namespace zorv {
namespace {

using plotting::at;
using plotting::autotop;
using plotting::pairs;
using plotting::shortnum;
using plotting::sig3;

struct Style {
  LineStyle line;
  Color color;
  double width;
};

// Curves of the distribution comparison, by position among the drawn curves.
const Style diststyles[13] = {
    {LineStyle::Solid, colors::blue, 3},   {LineStyle::Dashed, colors::red, 3},
    {LineStyle::Dotted, colors::green, 3}, {LineStyle::DashDot, colors::magenta, 3},
    {LineStyle::Solid, colors::blue, 2},   {LineStyle::Dashed, colors::red, 2},
    {LineStyle::Dotted, colors::green, 2}, {LineStyle::DashDot, colors::magenta, 2},
    {LineStyle::Solid, colors::blue, 1},   {LineStyle::Dashed, colors::red, 1},
    {LineStyle::Dotted, colors::green, 1}, {LineStyle::DashDot, colors::magenta, 1},
    {LineStyle::Solid, colors::black, 4},
};

// Curves of the site comparison: the regional curve, then one per station.
const Style sitestyles[13] = {
    {LineStyle::Solid, colors::blue, 3},    {LineStyle::Solid, colors::green, 1},
    {LineStyle::Solid, colors::red, 2},     {LineStyle::Dashed, colors::blue, 3},
    {LineStyle::Dashed, colors::green, 1},  {LineStyle::Dashed, colors::red, 2},
    {LineStyle::Dotted, colors::blue, 3},   {LineStyle::Dotted, colors::green, 1},
    {LineStyle::Dotted, colors::red, 2},    {LineStyle::DashDot, colors::blue, 3},
    {LineStyle::DashDot, colors::green, 1}, {LineStyle::DashDot, colors::red, 2},
    {LineStyle::DashDot, colors::black, 3},
};

Series styled(Series s, const Style& st) {
  s.line = st.line;
  s.color = st.color;
  s.width = st.width;
  return s;
}

// Automatic horizontal limits of the finite points drawn ([0, 1] for none).
AxisLimits autox(const std::vector<Series>& drawn) {
  double lo = Inf, hi = -Inf;
  for (const auto& s : drawn)
    for (size_t i = 0; i < std::min(s.x.size(), s.y.size()); ++i)
      if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) {
        lo = std::min(lo, s.x[i]);
        hi = std::max(hi, s.x[i]);
      }
  if (!(lo <= hi)) return {0, 1};
  return autolimits(lo, hi);
}

// Tick lines at every tick, captions at x0, and the per-cent and return-period
// labels of the interior ticks left of labelsbelow.
void paper(Figure& f, const Vec& xticks, const Vec& qticks, double x0, double ymax, double labelsbelow) {
  f.xticks = false;
  f.hgrid = true;
  for (double q : qticks) {
    f.segments.push_back({q, 0, q, 0.015 * ymax, LineStyle::Solid, colors::black});
    f.segments.push_back({q, 0, q, ymax, LineStyle::Dotted, colors::black});
  }
  const double prow = -0.04 * ymax, trow = -0.1 * ymax;
  f.labels.push_back({x0, prow, "P (%)"});
  f.labels.push_back({x0, trow, "T (yr)"});
  const size_t nt = std::min(xticks.size(), qticks.size());
  for (size_t j = 1; j + 1 < nt; ++j) {
    if (!(qticks[j] < labelsbelow)) continue;
    f.labels.push_back({qticks[j], prow, shortnum(100 * xticks[j]), Align::Center, 11});
    f.labels.push_back({qticks[j], trow, sig3(1 / (1 - xticks[j])), Align::Center, 11});
  }
}

}  // namespace

Figure probplot2(double site, const std::vector<std::string>& distr, const Vec& qref, const Vec& qobs,
                 const std::vector<Vec>& q2, const Vec& xticks, const Vec& qticks, const std::string& methodid) {
  Figure f;
  f.number = 5;
  f.clear = false;
  f.name = "Distribution Comparison Probability Plot";

  const Vec none;
  const Vec& r = q2.empty() ? none : q2[0];
  const double xmax = r.empty() ? NaN : r.back();

  // Curve i (1-based) is column i of q2 and carries name i + 1 of distr.
  for (size_t j = 1; j < q2.size(); ++j) {
    Series c = pairs(r, q2[j]);
    if (j <= 13) c = styled(std::move(c), diststyles[j - 1]);
    c.legend = j + 1 < distr.size() ? distr[j + 1] : "";
    f.series.push_back(std::move(c));
  }

  // The observations on top of the curves.
  Series obs = pairs(qref, qobs);
  obs.line = LineStyle::None;
  obs.color = colors::blue;
  obs.width = 1;
  obs.marker = Marker::Circle;
  obs.markersize = 6;
  obs.face = colors::cyan;
  obs.legend = distr.empty() ? "Observed" : distr[0];
  f.series.push_back(std::move(obs));
  f.legend = true;
  f.legendplace = LegendPlace::UpperLeft;

  const double ymax = autotop(f.series);
  f.xmin = at(qticks, 0);
  f.xmax = xmax;
  f.ymin = 0;
  f.ymax = ymax;

  f.ylabel = "Quantile";
  f.title = "Distribution Comparison, Station  " + shortnum(site) + ",  " + methodid + " Method (Normal Paper)";
  paper(f, xticks, qticks, at(r, 0) - 0.05 * xmax, ymax, Inf);
  f.landscape = true;
  return f;
}

Figure probplot3(const Vec& qrs2, const std::string& distr, const std::vector<Vec>& q1,
                 const std::vector<Vec>& q2, const std::vector<Vec>& q3, const Vec& xticks, const Vec& qticks,
                 const std::string& methodid, const Vec& site, const std::vector<int>& snchoose,
                 const std::vector<std::string>& missing) {
  Figure f;
  f.number = 6;
  f.clear = false;
  f.name = "Site Comparison Probability Plot";

  // Curves: the regional one (the diagonal), then every station's; names for
  // the first 13, the rest in the default style and out of the legend.
  std::vector<std::string> names{"Regional"};
  for (size_t j = 0; j < q3.size(); ++j) {
    const int sn = j < snchoose.size() ? snchoose[j] : 0;
    const double id = sn >= 1 && static_cast<size_t>(sn) <= site.size() ? site[static_cast<size_t>(sn - 1)] : NaN;
    names.push_back("Site " + shortnum(id));
  }
  for (size_t i = 0; i <= q3.size(); ++i) {
    Series c = pairs(qrs2, i == 0 ? qrs2 : q3[i - 1]);
    if (i < 13) {
      c = styled(std::move(c), sitestyles[i]);
      c.legend = names[i];
    }
    f.series.push_back(std::move(c));
  }

  // Hollow blue circles for every station; one legend entry stands for all.
  double mxx = 0, myy = 0;
  for (size_t j = 0; j < std::min(q1.size(), q2.size()); ++j) {
    Series p = pairs(q1[j], q2[j]);
    p.line = LineStyle::None;
    p.color = colors::blue;
    p.width = 1;
    p.marker = Marker::Circle;
    p.markersize = 5;
    if (j == 0) p.legend = "Obs. All";
    for (double x : p.x)
      if (std::isfinite(x)) mxx = std::max(mxx, x);
    for (double y : p.y)
      if (std::isfinite(y)) myy = std::max(myy, y);
    f.series.push_back(std::move(p));
  }
  f.legend = true;
  f.legendplace = LegendPlace::UpperLeft;

  // The frame ends 20% beyond the largest point. Where that gives no range (no
  // finite point, or a first tick that is not a number), the automatic limits
  // of what is drawn stand in.
  double xlo = at(qticks, 0), xhi = 1.2 * mxx;
  if (!(std::isfinite(xlo) && xhi > xlo)) {
    const AxisLimits ax = autox(f.series);
    xlo = ax.lo;
    xhi = ax.hi;
  }
  double yhi = 1.2 * myy;
  if (!(yhi > 0)) yhi = autotop(f.series);
  f.xmin = xlo;
  f.xmax = xhi;
  f.ymin = 0;
  f.ymax = yhi;

  f.ylabel = "Q / mean";
  f.title = "Site Comparison, " + distr + " Distribution, " + methodid + " Method";
  if (!missing.empty()) {
    f.title += "\nNot drawn: ";
    for (size_t j = 0; j < missing.size(); ++j) f.title += (j ? ", " : "") + missing[j];
  }
  const double x1 = qrs2.empty() ? NaN : qrs2.back();
  paper(f, xticks, qticks, at(qrs2, 0) - 0.05 * x1, yhi, xhi);
  f.landscape = true;
  return f;
}

}  // namespace zorv

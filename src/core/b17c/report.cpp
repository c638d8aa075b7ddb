// Rendering of the Bulletin 17C result (report.hpp).
#include "b17c/report.hpp"

#include <algorithm>
#include <cmath>

#include <boost/math/distributions/normal.hpp>

#include "distributions/numeric.hpp"
#include "plots/common.hpp"
#include "shell/cnumber.hpp"

namespace zorv::b17c {

namespace {

// Formats into a 256-byte buffer, so it suits lines of bounded length; free text such as station
// names, notes and warnings is concatenated by the callers instead.
template <class... A>
std::string f(const char* format, A... a) {
  char buf[256];
  csnprintf(buf, sizeof buf, format, a...);
  return buf;
}

// Flows to 4 significant digits, as the Bulletin's tables.
std::string flow(double q) {
  if (!std::isfinite(q)) return plotting::shortnum(q);
  // Zero leaves before the logarithm below, which would be minus infinity.
  if (q == 0) return "0";
  if (std::fabs(q) >= 1e7 || std::fabs(q) < 1e-3) return f("%.4g", q);
  // The unit of the fourth significant digit: 12346 gives 10^(4 - 3) = 10 and is rounded to 1235 *
  // 10 = 12350.
  const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(q))) - 3);
  // %g turns to exponent form when the integer digits outnumber the precision, so the precision
  // grows with them: 12350 is printed with 5, where 4 would give 1.235e+04.
  return f("%.*g", std::max(4, static_cast<int>(std::floor(std::log10(std::fabs(q)))) + 1), std::round(q / scale) * scale);
}

std::string threshold(double t) { return std::isinf(t) ? "inf" : flow(t); }

}  // namespace

// The default stands for the station mode, so a mode added to the enum without its own case would
// be printed as "station".
const char* skewname(SkewMode m) {
  switch (m) {
    case SkewMode::Weighted: return "weighted";
    case SkewMode::Regional: return "regional";
    default: return "station";
  }
}

// Here too an enumerator without a case falls to the default and reads "auto".
const char* lowoutliername(LowOutlier m) {
  switch (m) {
    case LowOutlier::None: return "none";
    case LowOutlier::Fixed: return "fixed";
    default: return "auto";
  }
}

// Writes the record first, then the low-outlier test, then the fit, so that a result without a fit
// still shows the data and the test before the reason.
std::vector<std::string> reportlines(const Result& r) {
  std::vector<std::string> l;
  const bool logs = r.space == Space::Log10;
  const std::string X = logs ? "log10 Q" : "Q";
  l.push_back(std::string("Bulletin 17C flood frequency: ") + (logs ? "log-Pearson III" : "Pearson III") +
              " by the Expected Moments Algorithm");
  l.push_back("Station " + r.station + (r.name.empty() ? "" : "  " + r.name) + (r.unit.empty() ? "" : "  (" + r.unit + ")"));
  l.push_back("");
  // kNoYear marks a record without calendar years; the year ranges and the split into systematic
  // and other years are then left out.
  if (r.firstyear != records::kNoYear) {
    l.push_back(f("Record %d-%d: %.0f years with information (n), %.0f exact values used as points (ne)", r.firstyear,
                  r.lastyear, r.n, r.ne));
    // The other years are the remainder: 120 years with information and 80 systematic ones leave
    // 40.
    l.push_back(f("Systematic peaks: %d years, %d-%d; historical and other years: %.0f", r.systematicyears,
                  r.systematicfirst, r.systematiclast, r.n - r.systematicyears));
  } else {
    l.push_back(f("Record without years: %.0f values (n), %.0f exact values used as points (ne)", r.n, r.ne));
  }
  if (r.zeros > 0) l.push_back(f("Zero flows: %d", r.zeros));
  if (!r.periods.empty()) {
    l.push_back("Perception thresholds:");
    for (const auto& p : r.periods)
      l.push_back(f("  %5d-%-5d  %10s to %-10s  %d years without a peak", p.start, p.end, threshold(p.lower).c_str(),
                    threshold(p.upper).c_str(), p.unrecorded));
  }
  for (const auto& n : r.notes) l.push_back("Note: " + n);
  // Equal ends mean an exact peak, so only the others are listed as intervals.
  for (const auto& v : r.plotted)
    if (v.low != v.high)
      l.push_back(f("Interval %d: %s to %s%s", v.year, threshold(v.low).c_str(), threshold(v.high).c_str(),
                    v.historical ? " (historical)" : ""));
  l.push_back("");
  if (r.mgbt.count > 0)
    l.push_back(f("Low outliers: Multiple Grubbs-Beck test on %d systematic peaks: %d below %s", r.mgbt.n,
                  r.mgbt.count, flow(r.mgbt.threshold).c_str()));
  else
    l.push_back(f("Low outliers: Multiple Grubbs-Beck test on %d systematic peaks: none", r.mgbt.n));
  // The lines above tell what the test found, this one which threshold the analysis used; the two
  // differ when the threshold was given or the mode is none.
  switch (r.lowmode) {
    case LowOutlier::Auto:
      if (r.lowthreshold > 0) l.push_back(f("  threshold used: %s (the test), %d flows below it", flow(r.lowthreshold).c_str(), r.lowcount));
      break;
    case LowOutlier::Fixed: l.push_back(f("  threshold used: %s (given), %d flows below it", flow(r.lowthreshold).c_str(), r.lowcount)); break;
    // A positive threshold can stand in this mode too and is then reported as the censoring of
    // zeros. The joined string is a temporary that lives until the end of the whole expression, so
    // its c_str() is still valid inside f.
    case LowOutlier::None: l.push_back(f("  no low-outlier threshold%s", r.lowthreshold > 0 ? (", zeros censored below " + flow(r.lowthreshold)).c_str() : "")); break;
  }
  // The star follows the test's own count of low outliers, not the threshold in use, so it also
  // appears when a given threshold replaces the test's.
  if (!r.mgbt.tests.empty()) {
    l.push_back("  rank        flow     omega    p-value");
    // The p-values hold about 1e-9 absolute: smaller ones are shown as a bound.
    for (const auto& t : r.mgbt.tests)
      l.push_back(f("  %4d  %10s  %8.4f  %10s%s", t.rank, flow(t.flow).c_str(), t.omega,
                    t.p < 1e-8 ? "<1e-08" : f("%.4g", t.p).c_str(), t.rank <= r.mgbt.count ? "  *" : ""));
  }
  l.push_back("");
  // The warnings are written in this branch as well, because the return skips those at the end.
  if (!r.ok) {
    l.push_back("No fit: " + r.reason);
    for (const auto& w : r.warnings) l.push_back("Warning: " + w);
    return l;
  }
  l.push_back(f("EMA moments of %s (%d passes):", X.c_str(), r.passes));
  l.push_back(f("  mean %.6f   standard deviation %.6f   station skew %.6f", r.stationfit.mean, r.stationfit.sd, r.stationfit.skew));
  l.push_back(f("  MSE of the station skew %.6f", r.stationmse));
  // The regional skew plays no part in the station mode and is not shown there. A NaN mean square
  // error means that none was given.
  if (r.skewmode != SkewMode::Station)
    l.push_back(f("  regional skew %.4f, MSE %s", r.regionalskew, std::isnan(r.regionalmse) ? "not given" : f("%.4f", r.regionalmse).c_str()));
  if (r.skewmode == SkewMode::Weighted) l.push_back(f("  weighted skew %.6f", r.weightedskew));
  l.push_back(f("  adopted (%s) skew %.6f: mean %.6f, standard deviation %.6f", skewname(r.skewmode), r.fit.skew,
                r.fit.mean, r.fit.sd));
  l.push_back("");
  // The headings are spaced to the field widths of the row format below (6, 13, 10, 10, 10, each
  // after two blanks); change both together.
  l.push_back("     AEP  Return period           Q    5% limit   95% limit   Var " + X);
  for (const auto& q : r.table)
    l.push_back(f("  %6.4f  %13.3f  %10s  %10s  %10s  %.6f", q.aep, 1 / q.aep, flow(q.q).c_str(), flow(q.lower).c_str(),
                  flow(q.upper).c_str(), q.varlog));
  for (const auto& w : r.warnings) l.push_back("Warning: " + w);
  return l;
}

// Values go through cnum rather than the four-digit rounding of the report. Rows come from the
// table alone, so an empty table gives just the header, or nothing when header is false.
std::vector<std::string> csvlines(const Result& r, bool header) {
  std::vector<std::string> l;
  if (header) l.push_back("station,aep,return_period,q,lower,upper,var_log");
  for (const auto& q : r.table)
    l.push_back(r.station + "," + cnum(q.aep) + "," + cnum(1 / q.aep) + "," + cnum(q.q) + "," + cnum(q.lower) + "," +
                cnum(q.upper) + "," + cnum(q.varlog));
  return l;
}

// Draws on normal probability paper: the abscissa is the normal deviate of the exceedance
// probability, the ordinate log10 Q or Q. The order of the steps matters: the axis limits are
// taken after the curves, peaks and thresholds are in place, and the grid lines and labels after
// the limits.
Figure probabilityplot(const Result& r) {
  Figure fig;
  fig.number = 7;
  fig.name = "Bulletin 17C";
  const bool logs = r.space == Space::Log10;
  const std::string unit = r.unit.empty() ? "" : " (" + r.unit + ")";
  fig.title = "Station " + r.station + ", " + (logs ? "log-Pearson III" : "Pearson III") + " by EMA, " +
              skewname(r.skewmode) + " skew";
  fig.ylabel = logs ? "log10 discharge" + unit : "Discharge" + unit;
  const boost::math::normal_distribution<double, num::Quiet> N;
  // Rare floods lie to the right: AEP 0.5 falls at 0, 0.01 at about 2.33 and 0.99 at about -2.33.
  auto x = [&](double aep) { return boost::math::quantile(boost::math::complement(N, aep)); };
  // On the log axis a flow of zero or less becomes NaN, which the search for the axis limits
  // skips.
  auto y = [&](double q) { return logs ? (q > 0 ? std::log10(q) : NaN) : q; };

  if (r.ok) {
    Series fit, lo, hi;
    // Even steps of the normal deviate from AEP 0.998 to 0.002.
    const double z0 = x(0.998), z1 = x(0.002);
    // 121 points from about -2.88 to 2.88; each deviate is turned back into its exceedance
    // probability for p3quantile, so zi = 0 asks for AEP 0.5.
    for (int i = 0; i <= 120; ++i) {
      const double zi = z0 + (z1 - z0) * i / 120;
      fit.x.push_back(zi);
      fit.y.push_back(p3quantile(r.fit, boost::math::cdf(boost::math::complement(N, zi))));  // X: log10 Q or Q, as the axis
    }
    fit.color = colors::blue;
    fit.width = 1.5;
    fit.legend = "Fitted (EMA)";
    // The limits are known only at the table's AEPs. They are flows and need y(), unlike the
    // fitted curve, which is already in axis units.
    for (const auto& q : r.table) {
      lo.x.push_back(x(q.aep));
      lo.y.push_back(y(q.lower));
      hi.x.push_back(x(q.aep));
      hi.y.push_back(y(q.upper));
    }
    lo.line = hi.line = LineStyle::Dashed;
    lo.color = hi.color = colors::green;
    lo.width = hi.width = 1;
    // Only the lower curve gets a text, which speaks for both.
    lo.legend = "90% confidence limits";
    fig.series.push_back(std::move(fit));
    fig.series.push_back(std::move(lo));
    fig.series.push_back(std::move(hi));
  }
  Series sys, hist, low;
  for (const auto& v : r.plotted) {
    // Without a plotting position there is no abscissa to draw at.
    if (std::isnan(v.aep)) continue;
    if (v.low != v.high) {  // an interval: drawn as its range
      fig.segments.push_back({x(v.aep), y(std::max(v.low, 1e-300)), x(v.aep), y(v.high), LineStyle::Solid,
                              v.historical ? colors::red : colors::blue, 1.5});
      continue;
    }
    // Being a low outlier takes precedence over being historical, so each exact peak lands in a
    // single series.
    Series& s = v.lowoutlier ? low : v.historical ? hist : sys;
    s.x.push_back(x(v.aep));
    s.y.push_back(y(v.flow));
  }
  sys.line = hist.line = low.line = LineStyle::None;
  sys.marker = Marker::Circle;
  sys.color = colors::blue;
  sys.face = colors::blue;
  sys.legend = "Systematic peaks";
  hist.marker = Marker::Square;
  hist.color = colors::red;
  hist.face = colors::red;
  hist.legend = "Historical peaks";
  low.marker = Marker::Plus;
  low.color = colors::magenta;
  low.legend = "Low outliers (censored)";
  // Empty series are dropped, and their legend entries with them. The three are moved from here
  // and must not be read afterwards.
  for (Series* s : {&sys, &hist, &low})
    if (!s->x.empty()) fig.series.push_back(std::move(*s));
  // Legend entries of what is drawn as segments.
  auto legendonly = [&](const std::string& text, LineStyle line, Color color) {
    // The single NaN point has no place on the plot and leaves the axis limits alone; the series
    // exists for its legend text.
    Series s;
    s.x = {NaN};
    s.y = {NaN};
    s.line = line;
    s.color = color;
    s.width = 1.5;
    s.legend = text;
    fig.series.push_back(std::move(s));
  };
  // The same conditions as in the drawing loop, so the legend names an interval kind only if one
  // was drawn.
  bool intervals = false, histintervals = false;
  for (const auto& v : r.plotted)
    if (v.low != v.high && !std::isnan(v.aep)) (v.historical ? histintervals : intervals) = true;
  if (intervals) legendonly("Interval peaks", LineStyle::Solid, colors::blue);
  if (histintervals) legendonly("Historical intervals", LineStyle::Solid, colors::red);
  if (std::any_of(r.periods.begin(), r.periods.end(), [](const auto& p) { return p.lower > 0; }))
    legendonly("Perception thresholds", LineStyle::Dotted, colors::black);
  if (r.lowthreshold > 0) legendonly("Low-outlier threshold", LineStyle::Dashed, colors::magenta);

  // Thresholds as horizontal lines across the plot.
  const double x0 = x(0.998), x1 = x(0.002);
  for (const auto& p : r.periods)
    if (p.lower > 0)
      fig.segments.push_back({x0, y(p.lower), x1, y(p.lower), LineStyle::Dotted, colors::black, 0.8});
  if (r.lowthreshold > 0)
    fig.segments.push_back({x0, y(r.lowthreshold), x1, y(r.lowthreshold), LineStyle::Dashed, colors::magenta, 0.8});

  // AEP labels under the axis, the horizontal ticks removed.
  double ymin = INFINITY, ymax = -INFINITY;
  // Series and segments both count, so a threshold beyond the peaks widens the axis. Infinite
  // ends, as of an interval open above, are passed over.
  for (const auto& s : fig.series)
    for (double v : s.y)
      if (std::isfinite(v)) ymin = std::min(ymin, v), ymax = std::max(ymax, v);
  for (const auto& s : fig.segments)
    for (double v : {s.y1, s.y2})
      if (std::isfinite(v)) ymin = std::min(ymin, v), ymax = std::max(ymax, v);
  // With nothing finite to draw, ymin is still infinite and the axis setup, grid and labels are
  // skipped.
  if (std::isfinite(ymin)) {
    const AxisLimits lim = autolimits(ymin, ymax);
    fig.ymin = lim.lo;
    fig.ymax = lim.hi;
    fig.xmin = x0;
    fig.xmax = x1;
    fig.xticks = false;
    fig.hgrid = true;
    // The label row sits 4% of the axis height below the axis: limits 1 and 4 put it at 0.88.
    const double row = lim.lo - 0.04 * (lim.hi - lim.lo);
    fig.labels.push_back({x0 - 0.02 * (x1 - x0), row, "AEP", Align::Right, 10});
    for (double a : {0.99, 0.9, 0.5, 0.2, 0.1, 0.04, 0.02, 0.01, 0.005, 0.002}) {
      fig.segments.push_back({x(a), lim.lo, x(a), lim.hi, LineStyle::Dotted, Color{0.7, 0.7, 0.7}, 0.5});
      fig.labels.push_back({x(a), row, plotting::shortnum(a), Align::Center, 10});
    }
  }
  fig.legendplace = LegendPlace::UpperLeft;
  fig.landscape = true;
  return fig;
}

}  // namespace zorv::b17c

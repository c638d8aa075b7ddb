/*
 * Builds the year-by-year figure of one station's record. A first pass over observations and
 * thresholds fixes the axis limits, because open ranges, open bands and label offsets are later
 * drawn relative to them. A second pass sorts the observations by the reason they were left out,
 * if there is one, and then by kind, into segments and point series. Bands and the series that
 * received points are added last.
 */
#include "plots/timeseries.hpp"

#include <algorithm>
#include <cmath>

namespace zorv {

using records::Kind;
using records::Observation;

namespace {

constexpr Color kBar{0.55, 0.7, 0.9}, kSystematic{0, 0.3, 0.75}, kLeftOut{0.8, 0, 0}, kCensored{0, 0.5, 0},
    kThreshold{0.6, 0.6, 0.6};

// An unfilled marker keeps the series' default face, which is how coded values stay distinct from
// uncoded ones of the same colour.
Series points(const std::string& legend, Color c, Marker m, bool filled) {
  Series s;
  s.line = LineStyle::None;
  s.color = c;
  s.marker = m;
  s.markersize = 5;
  if (filled) s.face = c;
  s.legend = legend;
  return s;
}

// Separates the codes with semicolons: "3" and "O" give "3;O", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& codes) {
  std::string t;
  for (const auto& c : codes) t += (t.empty() ? "" : ";") + c;
  return t;
}

}  // namespace

Figure timeseries(const records::Station& st) {
  Figure f;
  f.number = kRecordFigure;
  f.clear = true;
  f.name = "Record";
  f.title = "Station " + st.id + (st.name.empty() ? "" : " " + st.name);
  f.xlabel = "Year";
  f.ylabel = st.unit.empty() ? "Annual maximum" : "Annual maximum (" + st.unit + ")";
  f.legendplace = LegendPlace::Best;
  f.hgrid = true;
  // Returns with titles and axis names but no series. The test also guards front() and back()
  // below, which need at least one observation.
  if (!st.years_known || st.obs.empty()) return f;

  // The vertical extent: every finite value, bound and threshold.
  double lo = Inf, hi = -Inf;
  // The year range starts from the two ends of the list, so the observations must be in year
  // order; thresholds can then widen it.
  int first = st.obs.front().year, last = st.obs.back().year;
  auto take = [&](double v) {
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  };
  for (const Observation& o : st.obs) take(o.value), take(o.low), take(o.high);
  for (const auto& t : st.thresholds) {
    // An open band needs room above its floor to be seen.
    take(t.lower), take(std::isfinite(t.upper) ? t.upper : 1.15 * t.lower);
    first = std::min(first, t.start_year);
    last = std::max(last, t.end_year);
  }
  // With nothing finite to show, the extent collapses to zero instead of passing infinities to
  // autolimits.
  if (!std::isfinite(lo)) lo = hi = 0;
  // Zero is put into the extent so that the bars have a floor to stand on.
  const AxisLimits y = autolimits(std::min(lo, 0.0), hi);
  f.ymin = y.lo;
  f.ymax = y.hi;
  f.xmin = first - 1;
  f.xmax = last + 1;
  // Bars rise from zero even when negative values push the lower axis limit below it.
  const double base = std::max(f.ymin, 0.0);

  Series kept = points("systematic", kSystematic, Marker::Circle, true);
  Series coded = points("systematic, coded", kSystematic, Marker::Square, false);
  Series historic = points("historic", kLeftOut, Marker::Square, true);
  Series other = points("dam failure (3) or opportunistic (O)", colors::magenta, Marker::Plus, false);
  Series interval = points("interval", kLeftOut, Marker::Plus, false);
  Series censored = points("less than or greater than", kCensored, Marker::Plus, false);

  const records::Systematic sys = records::systematic(st);
  for (size_t k = 0; k < st.obs.size(); ++k) {
    const Observation& o = st.obs[k];
    const double x = o.year;
    double top = o.value;
    // The reasons run parallel to the observations; an empty one means the value belongs to the
    // systematic record.
    const std::string& why = sys.reason[k];
    if (why.empty()) {
      f.segments.push_back({x, base, x, o.value, LineStyle::Solid, kBar, 2});
      Series& s = o.codes.empty() ? kept : coded;
      s.x.push_back(x), s.y.push_back(o.value);
    } else if (o.kind == Kind::Exact) {
      // The match is on the exact wording of the reason, so a change to either text would move
      // those peaks into the other series.
      Series& s = why == "historic peak" || why == "peak of a historical period" ? historic : other;
      s.x.push_back(x), s.y.push_back(o.value);
    } else if (o.kind == Kind::Interval) {
      f.segments.push_back({x, o.low, x, o.high, LineStyle::Solid, kLeftOut, 1.5});
      // The end caps reach 0.6 years to each side: for 1950 they run from 1949.4 to 1950.6.
      for (double b : {o.low, o.high}) f.segments.push_back({x - 0.6, b, x + 0.6, b, LineStyle::Solid, kLeftOut, 1});
      if (std::isfinite(o.value)) interval.x.push_back(x), interval.y.push_back(o.value);
      top = o.high;
    } else if (o.kind == Kind::Below || o.kind == Kind::Above) {
      // An open range: from the axis floor up to the bound, or from the bound to the top.
      const bool below = o.kind == Kind::Below;
      const double bound = below ? o.high : o.low;
      f.segments.push_back({x, below ? base : bound, x, below ? bound : f.ymax, LineStyle::Dashed, kCensored, 1.5});
      censored.x.push_back(x), censored.y.push_back(bound);
      top = bound;
    } else {
      // Skips the code label too, as there is no height to place it at.
      continue;  // a year without a value
    }
    // The codes sit 2% of the axis height above the top of what was drawn; an interval or bound
    // without a finite top gets none.
    if (!o.codes.empty() && std::isfinite(top))
      f.labels.push_back({x, top + 0.02 * (f.ymax - f.ymin), joined(o.codes), Align::Center, 7});
  }
  // Half a year is added at both ends so the band covers its first and last years whole: 1900 to
  // 1950 is shaded from 1899.5 to 1950.5.
  for (const auto& t : st.thresholds)
    f.bands.push_back({t.start_year - 0.5, t.end_year + 0.5, t.lower, std::isfinite(t.upper) ? t.upper : f.ymax,
                       kThreshold, 0.25});

  // Series without points are dropped, which keeps their names out of the legend.
  for (Series* s : {&kept, &coded, &historic, &other, &interval, &censored})
    if (!s->x.empty()) f.series.push_back(std::move(*s));
  if (!st.thresholds.empty()) {
    // A legend entry for the bands: a filled grey square, no point.
    Series key = points("perception threshold", kThreshold, Marker::Square, true);
    f.series.push_back(std::move(key));
  }
  return f;
}

}  // namespace zorv

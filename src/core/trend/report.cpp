/*
 * Builds the results of a trend analysis and renders them as text lines and figure models. The
 * non-stationary path starts in nsanalysis, which loads a station's data, may take out zero flows,
 * fits the model beside the stationary one and evaluates a level per T and year; its NsReport then
 * feeds nslines and levelfigure. The trend-test path, trendlines and slopefigure, only formats
 * finished TrendResults. A failed fit is carried in the report, not thrown: the rows stay empty
 * and the renderers check fit.ok() before they use the estimates.
 */
#include "trend/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plots/trendplot.hpp"

namespace zorv::trend {

namespace {

// f must take exactly one double. NaN and infinity become "-", so callers pass results that were
// not computed without checking them first.
std::string fmt(const char* f, double v) {
  if (!std::isfinite(v)) return "-";
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
std::string g6(double v) { return fmt("%.6g", v); }
std::string year(int y) { return y == records::kNoYear ? "-" : std::to_string(y); }

// A string that fills or exceeds w is not cut but gets one space, so neighbouring columns stay
// apart although the row shifts: pad("abc", 5) gives "  abc", pad("abcdef", 5) gives " abcdef".
std::string pad(std::string s, size_t w, bool right = true) {
  if (s.size() >= w) return right ? " " + s : s + " ";
  return right ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
}

}  // namespace

NsReport nsanalysis(const records::Station& st, const NsModel& model, const Vec& T, const std::vector<int>& years,
                    bool profile, bool adjustzeros) {
  NsReport r;
  r.station = st.id;
  r.unit = st.unit;
  r.model = model;
  r.T = T;
  r.data = nsdata(st, model.covariate);
  // Only the counts are compared, so this has to run before dropzeros shortens x, or every zero
  // flow would look like a lost value.
  if (r.data.x.size() < records::systematic(st).values.size())
    r.notes.push_back("values of years without a year or with a missing value left out");
  if (model.covariate != "year") {
    // A missing covariate is a non-finite entry of cov. Counting before dropzeros includes the
    // years whose flow is zero.
    const auto missing = std::count_if(r.data.cov.begin(), r.data.cov.end(), [](double c) { return !std::isfinite(c); });
    if (missing)
      r.notes.push_back(std::to_string(missing) + " year" + (missing > 1 ? "s" : "") + " without a value of " +
                        model.covariate + " left out");
  }
  const NsData all = r.data;  // the table's years and covariate values, zero years included
  if (adjustzeros) {
    dropzeros(r.data);
    // x has lost its zeros by now, so they are added back to get the record length: 38 flows left
    // and 2 zeros give n = 40 and p0 = 0.050.
    const int n = static_cast<int>(r.data.x.size()) + r.data.zeros;
    if (r.data.zeros > 0) {
      char p0[32];
      std::snprintf(p0, sizeof p0, "%.3f", r.data.p0());
      r.notes.push_back(std::to_string(r.data.zeros) + " zero flow" + (r.data.zeros > 1 ? "s" : "") + " of " +
                        std::to_string(n) + ": conditional probability adjustment, p0 = " + p0 + " (the fits use the " +
                        std::to_string(r.data.x.size()) + " non-zero flows; the likelihood, AIC and LR are theirs, " +
                        "and the profile intervals take p0 as known)");
    }
  }
  // t counts from the first year of the record, a zero flow's year included.
  if (model.covariate == "year" && !std::isfinite(r.model.origin) && !all.years.empty())
    r.model.origin = all.years.front();
  // Takes r.model, which holds the origin set above, and not the argument, whose origin may still
  // be NaN.
  r.cmp = nscompare(r.data, r.model);
  const NsFit& f = r.cmp.fit;
  // Without an estimate the caller still gets the data, the notes and the reason in cmp.fit.why,
  // but no rows.
  if (!f.ok() || all.years.empty()) return r;
  if (f.stage == 2)
    r.notes.push_back("fitted by the profile over the shape (Newton from the stationary fit found no maximum)");
  // The years of the table: first, last, then those asked for that the record has (or any year for year models).
  std::vector<int> ys{all.years.front(), all.years.back()};
  // A covariate model needs the value observed in the year, so a year outside the record gets a
  // note; a year model can be evaluated at any year. Repeats are dropped: a record of 1950 to 2000
  // asked for 2000, 1975, 1975 gives 1950, 2000, 1975.
  for (int y : years) {
    const bool inrecord = std::find(all.years.begin(), all.years.end(), y) != all.years.end();
    if (model.covariate != "year" && !inrecord) {
      r.notes.push_back("year " + std::to_string(y) + " is not in the record: no value of " + model.covariate);
      continue;
    }
    if (std::find(ys.begin(), ys.end(), y) == ys.end()) ys.push_back(y);
  }
  // T is the outer loop, so the rows of one return period stand together, with the years in the
  // order of ys.
  for (double t : T)
    for (int y : ys) {
      double c = y;
      if (model.covariate != "year") {
        // The search cannot fail: for a covariate model ys holds only years of the record. The
        // index carries over because cov runs parallel to years, which is why both come from the
        // untouched copy.
        const auto at = std::find(all.years.begin(), all.years.end(), y) - all.years.begin();
        c = all.cov[static_cast<size_t>(at)];
      }
      if (!std::isfinite(c)) continue;
      // A model with neither slope has the same distribution at every covariate value, so a
      // constant 0 serves as c.
      r.rows.push_back({y, effectivelevel(r.data, f, model.stationary() ? 0.0 : c, t, profile)});
    }
  return r;
}

std::vector<std::string> trendlines(const std::vector<TrendResult>& rs, const FieldSignificance* field) {
  std::vector<std::string> out;
  out.push_back("Trend tests: Mann-Kendall (ties corrected, Kendall tau-b), Sen's slope per year with its 95% "
                "interval (by the years; order statistics rounded half to even), Pettitt's change point (year: the "
                "last before the change)");
  // One station with a correction factor adds the three corrected columns for all; the stations
  // without one show "-" there.
  const bool hr = std::any_of(rs.begin(), rs.end(), [](const TrendResult& r) { return std::isfinite(r.mk.hr_factor); });
  std::string head = pad("station", 12, false) + pad("n", 5) + pad("years", 11) + pad("S", 7) + pad("Var S", 11) +
                     pad("z", 9) + pad("p", 8) + pad("tau", 9) + pad("Sen slope", 12) + pad("lower", 11) +
                     pad("upper", 11) + pad("K", 6) + pad("year", 6) + pad("p", 8);
  if (hr) head += pad("n/n*", 8) + pad("z*", 9) + pad("p*", 8);
  out.push_back(head);
  for (const TrendResult& r : rs) {
    std::string l = pad(r.station, 12, false) + pad(std::to_string(r.n), 5) +
                    pad(year(r.first_year) + "-" + year(r.last_year), 11) + pad(fmt("%.0f", r.mk.S), 7) +
                    pad(fmt("%.2f", r.mk.var), 11) + pad(fmt("%.4f", r.mk.z), 9) + pad(fmt("%.4f", r.mk.p), 8) +
                    pad(fmt("%.4f", r.mk.tau), 9) + pad(g6(r.sen.slope), 12) + pad(g6(r.sen.lower), 11) +
                    pad(g6(r.sen.upper), 11) + pad(fmt("%.0f", r.pettitt.K), 6) + pad(year(r.pettitt.year), 6) +
                    pad(fmt("%.4f", r.pettitt.p), 8);
    if (hr) l += pad(fmt("%.4f", r.mk.hr_factor), 8) + pad(fmt("%.4f", r.mk.hr_z), 9) + pad(fmt("%.4f", r.mk.hr_p), 8);
    // significant() goes by the corrected p where there is one, so the star can disagree with the
    // plain p column.
    if (r.significant()) l += "  *";
    out.push_back(l);
    for (const auto& n : r.notes) out.push_back("  " + r.station + ": " + n);
  }
  out.push_back("* trend at the 5% level" + std::string(hr ? " (by the corrected p* where given)" : ""));
  // The summary line is left out when no field test was passed in or no station was long enough to
  // count. The share is a fraction, printed as a percentage: 3 of 12 gives 25%.
  if (field && field->stations > 0) {
    char b[300];
    std::snprintf(b, sizeof b,
                  "Stations with a trend at the 5%% level: %d of %d (%.0f%%); field significance p = %.3g "
                  "(%d permutations of the years, seed %llu)",
                  field->significant, field->stations, 100 * field->share, field->p, field->B,
                  static_cast<unsigned long long>(field->seed));
    out.push_back(b);
  }
  return out;
}

// Writes the heading and notes first, then either the reason for a missing fit or the parameters,
// the comparison and the level table.
std::vector<std::string> nslines(const NsReport& r) {
  std::vector<std::string> out;
  const NsFit& f = r.cmp.fit;
  // A successful fit reports the origin it used. After a failed one the model's own origin is
  // preferred when it is set, since f.origin may still be at its default.
  const double origin = f.ok() || !std::isfinite(r.model.origin) ? f.origin : r.model.origin;
  std::string t = r.model.covariate == "year" ? "t = year - " + fmt("%.0f", origin) : "t = " + r.model.covariate;
  out.push_back("Station " + r.station + ": " + r.model.name() + " by maximum likelihood, n = " +
                std::to_string(r.data.x.size()) + (r.model.stationary() ? "" : ", " + t));
  out.push_back("  mu(t) = mu0 + mu1 t, log sigma(t) = phi0 + phi1 t; shape k > 0 bounds above (xi = -k)");
  for (const auto& n : r.notes) out.push_back("  note: " + n);
  if (!f.ok()) {
    out.push_back("  no fit: " + f.why);
    return out;
  }
  out.push_back("  " + pad("parameter", 10, false) + pad("estimate", 14) + pad("SE", 14));
  for (int i = 0; i < 5; ++i) {
    // Held parameters were not estimated, so they get no row.
    if (!f.free[i]) continue;
    // With a constant scale, phi0 is shown as sigma = exp(phi0). Its standard error follows by the
    // delta method, the derivative of exp being exp itself: phi0 = 2 with SE 0.1 prints 7.38906
    // and 0.738906.
    if (i == 2 && !r.model.scale)
      out.push_back("  " + pad("sigma", 10, false) + pad(g6(std::exp(f.para(2))), 14) +
                    pad(g6(std::exp(f.para(2)) * f.se(2)), 14));
    else
      out.push_back("  " + pad(kParamNames[i], 10, false) + pad(g6(f.para(i)), 14) + pad(g6(f.se(i)), 14));
  }
  out.push_back("  -log-likelihood " + g6(f.nllh) + ", AIC " + g6(r.cmp.aic));
  if (!r.model.stationary()) {
    out.push_back("  stationary fit: -log-likelihood " + g6(r.cmp.stationary.nllh) + ", AIC " +
                  g6(r.cmp.stationary_aic));
    out.push_back("  likelihood-ratio statistic " + g6(r.cmp.lr) + " on " + std::to_string(r.cmp.df) +
                  " df, p = " + fmt("%.4g", r.cmp.lr_p) +
                  (r.cmp.lr_p < 0.05 ? " (the trend model fits better at the 5% level)"
                                     : " (no better than the stationary fit at the 5% level)"));
  }
  if (r.rows.empty()) return out;
  out.push_back("  Effective return levels: each belongs to one year's distribution, not a T-year event over the "
                "record");
  // The widths here must match those of the rows below, the optional covariate column included.
  std::string head = "  " + pad("year", 6) + pad("T", 7);
  if (r.model.covariate != "year") head += pad(r.model.covariate, 12);
  head += pad("level", 12) + pad("SE", 11) + pad("95% delta", 25) + pad("95% profile", 25);
  out.push_back(head);
  for (const NsRow& row : r.rows) {
    const Level& z = row.level;
    std::string l = "  " + pad(year(row.year), 6) + pad(g6(z.T), 7);
    if (r.model.covariate != "year") l += pad(g6(z.c), 12);
    // The profile interval collapses to "-" only when both ends are missing; with one end found it
    // stays open, as in "- to 350".
    l += pad(g6(z.q), 12) + pad(g6(z.se), 11) + pad(g6(z.lower) + " to " + g6(z.upper), 25) +
         pad(std::isfinite(z.plower) || std::isfinite(z.pupper) ? g6(z.plower) + " to " + g6(z.pupper) : "-", 25);
    out.push_back(l);
  }
  return out;
}

Figure slopefigure(const std::vector<TrendResult>& rs, const std::string& title) {
  SlopeChartData d;
  d.title = title;
  for (const TrendResult& r : rs) {
    // Skipping before the first push keeps the parallel vectors of the chart equal in length.
    if (!std::isfinite(r.sen.slope)) continue;
    d.stations.push_back(r.station);
    // Slopes are per year and the chart is per decade, so slope and limits are all scaled: 0.25 a
    // year is drawn as 2.5.
    d.slope.push_back(10 * r.sen.slope);
    d.lower.push_back(10 * r.sen.lower);
    d.upper.push_back(10 * r.sen.upper);
    d.significant.push_back(r.significant());
    // The chart has one unit, taken from the first plotted station that names one; the values are
    // not converted.
    if (d.unit.empty()) d.unit = r.unit;
  }
  return slopechart(d);
}

// Plots r.data as the fit saw it, so zero flows that were adjusted for do not appear as points.
// Without a fit the record is drawn with no curves.
Figure levelfigure(const NsReport& r) {
  LevelPlotData d;
  d.title = "Station " + r.station + ": " + r.model.name();
  d.unit = r.unit;
  d.years = r.data.years;
  d.values = r.data.x;
  if (r.cmp.fit.ok())
    for (double T : r.T) {
      LevelCurve c;
      c.T = T;
      for (size_t i = 0; i < d.years.size(); ++i) {
        const double cv = r.model.stationary() ? 0.0 : r.data.cov[i];
        // A year without a covariate value gets an all-NaN Level instead of being skipped, so that
        // entry i of each curve still belongs to d.years[i]. The profile is switched off because
        // the band uses the delta limits only.
        const Level z = std::isfinite(cv) ? effectivelevel(r.data, r.cmp.fit, cv, T, false) : Level{};
        c.q.push_back(z.q);
        c.lower.push_back(z.lower);
        c.upper.push_back(z.upper);
      }
      d.curves.push_back(c);
    }
  return levelplot(d);
}

}  // namespace zorv::trend

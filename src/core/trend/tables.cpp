/*
 * Lays out trend-test results and effective return levels as tables with a key, title, columns,
 * rows and note. Nothing is estimated here; the values come from finished TrendResults or an
 * NsReport. Cells are matched to columns by position alone, so an optional column must be added to
 * the header and to every row under the same flag.
 */
#include "trend/tables.hpp"

#include <cmath>

namespace zorv::trend {

namespace {

// Leaves the cell blank for an unknown year, so the kNoYear marker is not shown as a number.
Cell yearcell(int y) { return y == records::kNoYear ? textcell("") : numcell(y, 0); }

}  // namespace

Table trendtable(const std::vector<TrendResult>& rs, const std::string& title) {
  bool hr = false;
  for (const TrendResult& r : rs) hr = hr || std::isfinite(r.mk.hr_p);
  Table t;
  t.key = "trend";
  t.title = "Trend tests" + (title.empty() ? "" : ": " + title);
  t.columns = {"Station", "n", "Years", "MK S", "z", "p", "tau", "Sen slope/yr", "Sen lower", "Sen upper",
               "Pettitt K", "Change after", "Pettitt p", "Trend (5%)"};
  // Position 6 is right after "p"; the row code pushes its two corrected cells after the same six
  // leading cells.
  if (hr) t.columns.insert(t.columns.begin() + 6, {"z* (HR)", "p* (HR)"});
  for (const TrendResult& r : rs) {
    // Separates "not tested" from "no trend": significant() is false for a NaN p too, so without
    // this flag a short record would read "no" instead of "-".
    const bool tested = std::isfinite(r.mk.p);
    std::string years;
    if (r.first_year != records::kNoYear) years = std::to_string(r.first_year) + "-" + std::to_string(r.last_year);
    std::vector<Cell> row{textcell(r.station), numcell(r.n, 0), textcell(years, r.first_year), numcell(r.mk.S, 0),
                          numcell(r.mk.z, 3), numcell(r.mk.p, 4)};
    if (hr) {
      row.push_back(numcell(r.mk.hr_z, 3));
      row.push_back(numcell(r.mk.hr_p, 4));
    }
    for (const Cell& c : {numcell(r.mk.tau, 3), sigcell(r.sen.slope), sigcell(r.sen.lower), sigcell(r.sen.upper),
                          numcell(r.pettitt.K, 0), yearcell(r.pettitt.year), numcell(r.pettitt.p, 4)})
      row.push_back(c);
    const bool sig = tested && r.significant();
    row.push_back(textcell(!tested ? "-" : sig ? "yes" : "no", !tested ? NaN : sig ? 1 : 0));
    t.rows.push_back(std::move(row));
  }
  t.note = "Two-sided tests; Sen slope in the flow unit per year with its 95% interval"
           + std::string(hr ? "; trend by the Hamed-Rao p* where computed" : "");
  return t;
}

// After a failed fit the table keeps its header, has no rows and gives the reason in the note.
Table leveltable(const NsReport& r) {
  const bool cov = r.model.covariate != "year";
  Table t;
  t.key = "nonstationary levels";
  t.title = "Effective return levels, station " + r.station + ", " + r.model.name();
  t.columns = {"Year", "T (yr)"};
  if (cov) t.columns.push_back(r.model.covariate);
  for (const char* c : {"Level", "SE", "Delta lower", "Delta upper", "Profile lower", "Profile upper"})
    t.columns.push_back(c);
  for (const NsRow& row : r.rows) {
    const Level& z = row.level;
    std::vector<Cell> cells{yearcell(row.year), numcell(z.T, -1)};
    // Goes third, where the header put the covariate's name.
    if (cov) cells.push_back(sigcell(z.c));
    for (double v : {z.q, z.se, z.lower, z.upper, z.plower, z.pupper}) cells.push_back(sigcell(v));
    t.rows.push_back(std::move(cells));
  }
  t.note = r.cmp.fit.ok() ? "Each level belongs to one year's distribution, not a T-year event over the record; "
                            "95% intervals"
                          : "No fit: " + r.cmp.fit.why;
  return t;
}

}  // namespace zorv::trend

/*
 * Turns a Bulletin 17C result into two table models, one of the frequency rows and one of the
 * Grubbs-Beck rows, each with key, title, columns, cells and a closing note. Both functions only
 * read the result and share the title helper; what they derive themselves is the return period and
 * the low-outlier mark.
 */
#include "b17c/tables.hpp"

#include "plots/common.hpp"

namespace zorv::b17c {

namespace {

std::string heading(const Result& r, const std::string& what) {
  return what + ", station " + r.station + (r.name.empty() ? "" : " (" + r.name + ")");
}

}  // namespace

Table frequencytable(const Result& r) {
  Table t;
  t.key = "b17c frequency";
  t.title = heading(r, "Bulletin 17C frequency table");
  const std::string unit = r.unit.empty() ? "" : " (" + r.unit + ")";
  t.columns = {"AEP", "T (yr)", "Estimate" + unit, "Lower (5%)", "Upper (95%)"};
  for (const FrequencyRow& q : r.table)
    t.rows.push_back({numcell(q.aep, 3), sigcell(1 / q.aep), sigcell(q.q), sigcell(q.lower), sigcell(q.upper)});
  // A failed fit is told here, in place of the description.
  t.note = r.ok ? std::string(r.space == Space::Log10 ? "Log-Pearson III" : "Pearson III") +
                      " by EMA; 90% confidence limits"
                : "No fit: " + r.reason;
  return t;
}

Table mgbttable(const Result& r) {
  Table t;
  t.key = "b17c mgbt";
  t.title = heading(r, "Multiple Grubbs-Beck test");
  t.columns = {"Rank", "Flow", "Omega", "p", "Low outlier"};
  for (const MgbtTest& m : r.mgbt.tests) {
    // Judged by the threshold in use, so it can differ from the report's stars, which follow the
    // test's count.
    const bool low = r.lowthreshold > 0 && m.flow < r.lowthreshold;
    t.rows.push_back({numcell(m.rank, 0), sigcell(m.flow), numcell(m.omega, 3), numcell(m.p, 4),
                      textcell(low ? "yes" : "", low ? 1 : 0)});
  }
  t.note = r.lowthreshold > 0 ? "Low-outlier threshold " + plotting::shortnum(r.lowthreshold) + ": " +
                                    std::to_string(r.lowcount) + " flows below it"
                              : "No low outliers";
  return t;
}

}  // namespace zorv::b17c

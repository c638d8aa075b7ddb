/*
 * Turns the results of a station analysis, a distribution comparison and a fit test into tables of
 * titled columns and cells. Each builder reads its argument without changing it and pushes cells
 * in the order of its column list, so a new column needs its cell at the same place in the row.
 */
#include "analysis/tables.hpp"

#include "distributions/family.hpp"
#include "plots/common.hpp"

namespace zorv {

namespace {

// A number outside 1 to 3, such as the 0 of a default StationResult, gives "?" without a call to
// method().
std::string methodname(int meth) { return meth >= 1 && meth <= 3 ? method(meth).plotlabel : "?"; }

// Works on its own copy and strips blanks at the end only; a string of blanks becomes empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string familyname(const std::string& code) {
  for (const Family& f : catalogue())
    if (code == f.code) return trimmed(f.shortname);
  // A code that the catalogue does not hold stands for itself in the title.
  return code;
}

}  // namespace

Table quantiletable(const StationResult& r) {
  Table t;
  t.key = "quantiles";
  // The text identifier goes first because a number would lose the leading zero of one like
  // "01134500".
  t.title = "Quantiles, station " + (r.id.empty() ? plotting::shortnum(r.station) : r.id) + ", " + familyname(r.dist) + ", " +
            methodname(r.method);
  t.columns = {"T (yr)", "P (%)", "Regional (index flood)", "At-site", "Observed (approx.)", "SE"};
  // Decided once for header and rows, so both have eight columns with intervals and six without.
  const bool ci = r.ci.shown();
  if (ci) {
    t.columns.push_back(r.ci.legend() + " lower");
    t.columns.push_back(r.ci.legend() + " upper");
  }
  for (const QuantileRow& q : r.quantiles) {
    std::vector<Cell> row{numcell(q.T, -1), numcell(q.P), numcell(q.regional), numcell(q.atsite),
                          numcell(q.observed), numcell(q.se.real())};
    if (ci) {
      row.push_back(numcell(q.cilower));
      row.push_back(numcell(q.ciupper));
    }
    t.rows.push_back(std::move(row));
  }
  if (!r.valid) t.note = "The at-site fit failed: no quantiles (the report says why).";
  else t.note = "Regional: the index-flood fit of the chosen distribution to the region's statistics.";
  return t;
}

Table fittable(const FitTable& ft) {
  Table t;
  t.key = "fits";
  t.title = "Fits, station " + plotting::shortnum(ft.station) + ", " + methodname(ft.method);
  t.columns = {"Distribution", "k", "log-lik", "AIC", "BIC", "A-D", "PPCC", "L-dist", "Best", "Note"};
  for (const FitRow& f : ft.rows) {
    std::vector<Cell> row{textcell(trimmed(f.name)), numcell(f.k, 0)};
    for (double v : {f.loglik, f.aic, f.bic}) row.push_back(numcell(v));
    row.push_back(numcell(f.ad, 3));
    row.push_back(numcell(f.ppcc, 4));
    row.push_back(numcell(f.lmomdist, 4));
    row.push_back(textcell(f.best ? "best" : "", f.best ? 1 : 0));
    // A valid fit may carry a reason too, which is shown without the prefix.
    row.push_back(textcell(f.valid ? f.reason : "failed: " + f.reason));
    t.rows.push_back(std::move(row));
  }
  return t;
}

Table verdicttable(const std::vector<StationVerdict>& vs, const std::string& dist) {
  Table t;
  t.key = "fit test";
  t.title = "Fit test, " + familyname(dist) + ", MOM";
  t.columns = {"Station", "Chi-square", "p (chi-square)", "KS", "p (KS)", "Verdict"};
  for (const StationVerdict& v : vs) {
    const GofResult& g = v.tests;
    // The order of the tests matters: invalid parameters are reported before a test that did not
    // run, and the verdict is worded only when neither applies.
    std::string what = !v.valid ? "not tested: invalid parameters"
                          : !g.ran ? "not tested: " + g.notice
                                 : std::string(verdict(v.accepted ? 1.0 : 0.0));
    // The number beside the verdict text is 0 for accepted, 1 for rejected and 2 for not tested,
    // whatever the reason.
    t.rows.push_back({textcell(plotting::shortnum(v.station), v.station), numcell(g.bb, 3), numcell(g.chip, 4),
                      numcell(g.ff1, 4), numcell(g.klomop, 4), textcell(what, !v.valid || !g.ran ? 2 : v.accepted ? 0 : 1)});
  }
  t.note = "Accepted when both p-values exceed 0.05 (chi-square with 7 degrees of freedom, asymptotic KS)";
  return t;
}

}  // namespace zorv

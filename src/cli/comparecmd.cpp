// zorv compare-dists, compare-sites and fit-test: the comparison procedures,
// with the choosers answered from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "cli/commands.hpp"
#include "cli/json.hpp"
#include "cli/output.hpp"
#include "distributions/family.hpp"
#include "records/table.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

void distsoptions(CLI::App& c, Options& o) {
  // Kept as raw text; comparison splits it at commas and checks each code.
  c.add_option("--dists", o.dists);
  addfitoptions(c, o);
  addzeros(c, o);
}

void sitesoptions(CLI::App& c, Options& o) {
  c.add_option("--dist", o.dist);
  addfitoptions(c, o);
  addzeros(c, o);
}

void fittestoptions(CLI::App& c, Options& o) {
  c.add_option("--dist", o.dist);
  // Bound here and not through addfitoptions, which would also bring --ml, --a and --b. A method
  // other than mom is refused while parsing, so comparison needs no such test for fit-test.
  c.add_option_function<std::string>("--method", [&o](const std::string& v) {
    if (v != "mom") throw UsageError("fit-test runs with the method of moments only (--method mom)");
    o.meth = v;
  });
  addmoments(c, o);
  addzeros(c, o);
}

namespace {

// Answers the choosers of a comparison as the command line asked.
class Chosen : public Recorder {
 public:
  // 1-based table positions, which comparison sorts before the run starts.
  std::vector<int> stations;
  // One entry for each of the first nchoice catalogue numbers, with distribution d at index d - 1.
  std::vector<bool> ticked;
  // The vector offered by the procedure is ignored: the choice was fixed before runcomparison
  // began, so both fields must be filled by then.
  std::vector<int> qvsite(const Vec&) override { return stations; }
  std::vector<bool> choicefig() override { return ticked; }
};

// Tells whether the family has a fitting function for the method, in methodnumber's numbering:
// fitl for 1, fitm for 2, fit for anything else. Asking this first lets comparison refuse a
// missing pairing as a usage error.
bool built(const Family& f, int m) {
  return m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

// No reason becomes null, so a reader of the JSON need not treat empty text as a special case.
Json jreason(const std::string& r) { return r.empty() ? Json(nullptr) : jstr(r); }

// compare-dists: the fit table, one row per distribution ticked; a stopped
// comparison has no rows and its error.
Json jfittable(const Options& o, const StationTable& t, const Settings& s, const FitTable& table, bool ok,
               const std::string& error, const std::vector<std::string>& lines) {
  Json j = envelope(o);
  // s.sn counts from 1 while jstation counts from 0, so position 3 is looked up as 2.
  j.update({{"station", jstation(t, s.sn - 1)}, {"position", s.sn},
            {"method", methodname(s.method)}});
  Json fits = Json::array();
  for (const FitRow& r : table.rows)
    fits.push_back({{"dist", r.dist}, {"parameters", jpara(r.dist, r.para)}, {"para", jvec(r.para)}, {"k", r.k},
                    {"loglik", jnum(r.loglik)}, {"aic", jnum(r.aic)}, {"bic", jnum(r.bic)}, {"ad", jnum(r.ad)},
                    {"ppcc", jnum(r.ppcc)}, {"lmom_distance", jnum(r.lmomdist)}, {"valid", r.valid},
                    {"best", r.best}, {"reason", jreason(r.reason)}});
  j["fits"] = fits;
  j["error"] = ok ? Json(nullptr) : jstr(error);
  if (o.withreport) j["report"] = jlines(lines);
  return j;
}

// The table has no column for the error of a stopped comparison; comparison says it on err and
// returns 3.
void csvfittable(const Options& o, const StationTable& t, const Settings& s, const FitTable& table, std::ostream& out) {
  Csv csv(out, {"station", "position", "method", "dist", "k", "loglik", "aic", "bic", "ad", "ppcc", "lmom_distance",
                "valid", "best", "reason"},
          o.nonfinitenull);
  // Cells go out by position, so the calls in this loop must keep the order of the 14 column names
  // above. A new column needs its name and its value at the same place.
  for (const FitRow& r : table.rows) {
    csv.text(stationtext(t, s.sn - 1)).integer(s.sn).text(methodname(s.method)).text(r.dist);
    csv.integer(r.k).num(r.loglik).num(r.aic).num(r.bic).num(r.ad).num(r.ppcc).num(r.lmomdist);
    csv.boolean(r.valid).boolean(r.best).text(r.reason);
    csv.end();
  }
}

// compare-sites: every station asked for, with its at-site growth curve over
// the plot's probabilities (null where its fit failed), and the regional curve.
Json jsites(const Options& o, const StationTable& t, const Settings& s, const std::vector<int>& asked,
            const SiteComparison& c, bool ok, const std::string& error, const std::vector<std::string>& lines) {
  Json j = envelope(o);
  j.update({{"dist", family(s.distno).code}, {"method", methodname(s.method)}, {"probabilities", jvec(c.probabilities)},
            {"regional_growth", jvec(c.regional)}});
  Json sites = Json::array();
  for (int sn : asked) {
    // fitted and atsite run in parallel: the place of a station in fitted is the index of its
    // curve. If 2, 5 and 7 were asked for and fitted is {2, 7}, station 7 takes atsite[1], while 5
    // is not found and gets a null growth.
    const auto it = std::find(c.fitted.begin(), c.fitted.end(), sn);
    const bool fitted = it != c.fitted.end();
    // A station without a fit blames its own fit when the comparison finished, but carries the
    // comparison's error when the whole run stopped.
    sites.push_back({{"station", jstation(t, sn - 1)}, {"position", sn}, {"valid", fitted},
                     {"growth", fitted ? jvec(c.atsite[static_cast<size_t>(it - c.fitted.begin())]) : Json(nullptr)},
                     {"reason", fitted ? Json(nullptr) : Json(ok ? "the at-site fit failed" : error)}});
  }
  j["sites"] = sites;
  j["error"] = ok ? Json(nullptr) : jstr(error);
  if (o.withreport) j["report"] = jlines(lines);
  return j;
}

// Long form, with one row for each pair of fitted station and probability: 3 stations and 10
// probabilities give 30 rows. Stations whose fit failed have no rows here, unlike in the JSON,
// which lists them as not valid.
void csvsites(const Options& o, const StationTable& t, const Settings& s, const SiteComparison& c, std::ostream& out) {
  Csv csv(out, {"station", "position", "dist", "method", "F", "at_site_growth", "regional_growth"}, o.nonfinitenull);
  for (size_t k = 0; k < c.fitted.size(); ++k)
    for (size_t f = 0; f < c.probabilities.size(); ++f) {
      csv.text(stationtext(t, c.fitted[k] - 1)).integer(c.fitted[k]);
      csv.text(family(s.distno).code).text(methodname(s.method)).num(c.probabilities[f]);
      // A regional curve that is short or empty is filled with NaN, but each at-site curve is
      // indexed directly and must have a value for every probability.
      csv.num(c.atsite[k][f]).num(f < c.regional.size() ? c.regional[f] : NaN);
      csv.end();
    }
}

// fit-test: one verdict per station asked for.
Json jverdict(const Options& o, const StationTable& t, const Settings& s, const StationVerdict& v, const std::vector<std::string>& lines) {
  Json j = envelope(o);
  // A test is accepted when p is strictly above 0.05, so 0.05 itself is a rejection. The overall
  // verdict further down is taken from v.accepted and not worked out again from these two.
  auto one = [&](double stat, double p) {
    return v.valid ? Json{{"statistic", jnum(stat)}, {"p", jnum(p)}, {"accepted", p > 0.05}} : Json(nullptr);
  };
  j.update({{"station", jstation(t, v.position - 1)}, {"position", v.position}, {"dist", family(s.distno).code},
            {"method", "mom"}, {"valid", v.valid},
            {"tests", v.valid ? Json{{"chi2", one(v.tests.bb, v.tests.chip)}, {"ks", one(v.tests.ff1, v.tests.klomop)}}
                              : Json(nullptr)},
            {"accepted", v.accepted}, {"reason", v.valid ? Json(nullptr) : Json("the at-site fit failed")}});
  if (o.withreport) j["report"] = jlines(lines);
  return j;
}

}  // namespace

// Mistakes on the command line throw before runcomparison is called. From there on the results are
// written even if the comparison stopped, then the figures, and the status is settled last.
int comparison(const Options& o, Io& io) {
  const std::string& cmd = o.command;
  const std::string& file = datafile(o);
  // compare-dists can do without the option because it falls back to station 1.
  if (cmd != "compare-dists" && o.station.empty()) throw UsageError(cmd + " needs --station");
  checkfigures(o, io);
  // A copy, since o is const and the method, station and distribution numbers are filled in below.
  Settings s = o.s;
  s.method = methodnumber(o.meth);
  const StationTable t = readtable(file, io.err);

  Chosen fe;
  double flag = 0;
  if (cmd == "compare-dists") {
    flag = 3;
    const std::vector<int> one = stationsof(o, t, "1");
    if (one.size() != 1) throw UsageError("--station " + o.station + ": compare-dists takes one station");
    s.sn = one[0];
    // Without --dists nothing is ticked, and that empty choice is handed to runcomparison as it
    // is.
    fe.ticked.assign(nchoice, false);
    if (o.dists == "all") {
      fe.ticked.assign(nchoice, true);
    } else if (!o.dists.empty()) {
      // An empty part, as in gev,,pe3, reaches distnumber as an empty code and is refused as
      // unknown.
      for (const auto& code : split(o.dists, ',')) {
        const int d = distnumber("--dists", code);
        // The catalogue goes beyond the families offered here, and this test also keeps the index
        // into ticked within its nchoice entries.
        if (d > nchoice) throw UsageError("--dists: " + code + " is not offered in the distribution comparison");
        fe.ticked[static_cast<size_t>(d - 1)] = true;
      }
    }
  } else {
    // The flag picks the procedure in runcomparison and the output branches below: 3 for
    // compare-dists, 2 for compare-sites, 4 for fit-test.
    flag = cmd == "compare-sites" ? 2 : 4;
    s.distno = distnumber("--dist", o.dist.empty() ? "gev" : o.dist);
    const Family& f = family(s.distno);
    if (s.distno > nchoice && s.method != 3)
      throw UsageError(std::string("the Wakeby distribution ") + f.code + " is fitted by pwm only");
    // Besides the fit, both procedures require the family's q, and fit-test its pp too.
    if (!built(f, s.method) || !f.q || (flag == 4 && !f.pp))
      throw UsageError(std::string("distribution ") + f.code + " with " + methodname(s.method) +
                       " is not available yet");
    // The empty fallback is not reached, as a missing --station was refused at the top.
    fe.stations = stationsof(o, t, "");
    std::sort(fe.stations.begin(), fe.stations.end());  // the chooser's order
  }

  // fit-test is left out because it does not take --a and --b.
  if (flag != 4) warnpositions(o, t, flag == 3 ? std::vector<int>{s.sn} : fe.stations, io.err);
  std::string error;
  ComparisonResult result;
  // On failure ok is false and error has the reason; result and fe.lines may still hold something,
  // so the branches below print them either way.
  const bool ok = runcomparison(t, s, flag, fe, error, nullptr, &result);
  if (o.json) {
    if (flag == 3) io.out << jdump(jfittable(o, t, s, result.table, ok, error, fe.lines)) << '\n';
    else if (flag == 2) io.out << jdump(jsites(o, t, s, fe.stations, result.sites, ok, error, fe.lines)) << '\n';
    else
      for (const StationVerdict& v : result.verdicts) io.out << jdump(jverdict(o, t, s, v, {})) << '\n';
  } else if (o.csv) {
    if (flag == 3) csvfittable(o, t, s, result.table, io.out);
    else if (flag == 2) csvsites(o, t, s, result.sites, io.out);
    else {
      Csv csv(io.out, {"station", "position", "dist", "method", "chi2", "chi2_p", "ks", "ks_p", "valid", "accepted"},
              o.nonfinitenull);
      for (const StationVerdict& v : result.verdicts) {
        csv.text(stationtext(t, v.position - 1)).integer(v.position).text(family(s.distno).code).text("mom");
        // A station that was not tested writes four empty cells, which keeps valid and accepted in
        // their own columns.
        if (v.valid) csv.num(v.tests.bb).num(v.tests.chip).num(v.tests.ff1).num(v.tests.klomop);
        else csv.empty().empty().empty().empty();
        csv.boolean(v.valid).boolean(v.accepted);
        csv.end();
      }
    }
  } else {
    for (const auto& l : fe.lines) io.out << l << '\n';
    // The site comparison is a figure: without one the lines are its notices only.
    if (flag == 2 && o.figures.empty() && ok)
      io.err << "zorv: compare-sites: " << result.sites.fitted.size() << " of " << fe.stations.size()
             << " stations fitted; the growth curves are drawn with --figures DIR, their values given by --json or --csv\n";
  }
  for (const Figure& f : fe.figures) {
    if (o.figures.empty()) break;
    // Figure number 5 is named after the station and others after the distribution: station 3 with
    // ml gives s3_dists_ml, gev with pwm gives sites_gev_pwm.
    const std::string base = f.number == 5 ? "s" + std::to_string(s.sn) + "_dists_" + methodname(s.method)
                                           : std::string("sites_") + family(s.distno).code + "_" + methodname(s.method);
    writepictures(o, f, base, *io.writer);
  }
  // Tested after all output, so that whatever was obtained is written before status 3 is returned.
  if (!ok) {
    io.err << "zorv: " << cmd << ": " << error << "\n";
    return 3;
  }
  return 0;
}

}  // namespace zorv::cli

// zorv compare-dists, compare-sites and fit-test: the comparison procedures,
// with the choosers answered from the command line.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "cli/commands.hpp"
#include "cli/json.hpp"
#include "distributions/family.hpp"
#include "records/table.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

namespace {

// Answers the choosers of a comparison as the command line asked.
class Chosen : public Recorder {
 public:
  std::vector<int> stations;
  std::vector<bool> ticked;
  std::vector<int> qvsite(const Vec&) override { return stations; }
  std::vector<bool> choicefig() override { return ticked; }
};

bool built(const Family& f, int m) {
  return m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

// Positions 1..ns from "1,3,5" (blanks or commas) or "all"; ascending without
// repeats, as the station chooser returns them.
std::vector<int> positions(const std::string& text, int ns) {
  std::vector<int> v;
  if (text == "all") {
    for (int k = 1; k <= ns; ++k) v.push_back(k);
    return v;
  }
  const Vec list = parselist(text);
  if (list.empty()) throw UsageError("--stations: cannot read the station positions '" + text + "'");
  for (double x : list) {
    if (x != std::floor(x) || x < 1 || x > ns)
      throw UsageError("--stations " + text + ": the file has stations 1 to " + std::to_string(ns));
    v.push_back(static_cast<int>(x));
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// {"station", "method", "fits": [...], "report": [lines]}, or the error.
Json jfittable(const FitTable& t, const Settings& s, bool ok, const std::string& error,
               const std::vector<std::string>& lines) {
  Json report = Json::array();
  for (const auto& l : lines) report.push_back(jstr(l));
  if (!ok)
    return {{"position", s.sn}, {"method", methodname(s.method)}, {"error", jstr(error)}, {"report", report}};
  Json fits = Json::array();
  for (const FitRow& r : t.rows) {
    Json para = Json::array();
    for (double v : r.para) para.push_back(jnum(v));
    fits.push_back({{"dist", r.dist}, {"para", para}, {"k", r.k}, {"loglik", jnum(r.loglik)}, {"aic", jnum(r.aic)},
                    {"bic", jnum(r.bic)}, {"ad", jnum(r.ad)}, {"ppcc", jnum(r.ppcc)},
                    {"lmom_distance", jnum(r.lmomdist)}, {"valid", r.valid}, {"best", r.best},
                    {"reason", r.reason.empty() ? Json(nullptr) : jstr(r.reason)}});
  }
  return {{"station", jnum(t.station)}, {"method", methodname(t.method)}, {"fits", fits}, {"report", report}};
}

}  // namespace

int comparison(const Options& o, Io& io) {
  const std::string& cmd = o.command;
  const std::string& file = datafile(o);
  if (cmd != "compare-dists" && o.stations.empty()) throw UsageError(cmd + " needs --stations");
  checkfigures(o, io);
  Settings s = o.s;
  s.method = methodnumber(o.meth);
  const StationTable t = records::load_table(file);

  Chosen fe;
  double flag = 0;
  if (cmd == "compare-dists") {
    flag = 3;
    const double v = onenumber("--station", o.station);
    if (v != std::floor(v) || v < 1 || v > t.ns())
      throw UsageError("--station " + o.station + ": the file has stations 1 to " + std::to_string(t.ns()));
    s.sn = static_cast<int>(v);
    fe.ticked.assign(nchoice, false);
    if (o.dists == "all") {
      fe.ticked.assign(nchoice, true);
    } else if (!o.dists.empty()) {
      for (const auto& code : split(o.dists, ',')) {
        const int d = distnumber("--dists", code);
        if (d > nchoice) throw UsageError("--dists: " + code + " is not offered in the distribution comparison");
        fe.ticked[static_cast<size_t>(d - 1)] = true;
      }
    }
  } else {
    flag = cmd == "compare-sites" ? 2 : 4;
    s.distno = distnumber("--dist", o.dist);
    const Family& f = family(s.distno);
    if (s.distno > nchoice && s.method != 3)
      throw UsageError(std::string("the Wakeby distribution ") + f.code + " is fitted by pwm only");
    if (!built(f, s.method) || !f.q || (flag == 4 && !f.pp))
      throw UsageError(std::string("distribution ") + f.code + " with " + methodname(s.method) +
                       " is not available yet");
    fe.stations = positions(o.stations, t.ns());
  }

  if (flag != 4) warnpositions(o, t, flag == 3 ? std::vector<int>{s.sn} : fe.stations, io.err);
  std::string error;
  FitTable table;
  const bool ok = runcomparison(t, s, flag, fe, error, &table);
  if (o.json && flag == 3) io.out << jdump(jfittable(table, s, ok, error, fe.lines)) << '\n';
  else if (o.json) throw UsageError(cmd + " takes no option --json");
  else
    for (const auto& l : fe.lines) io.out << l << '\n';
  for (const Figure& f : fe.figures) {
    if (o.figures.empty()) break;
    const std::string base = f.number == 5 ? "s" + std::to_string(s.sn) + "_dists_" + methodname(s.method)
                                           : std::string("sites_") + family(s.distno).code + "_" + methodname(s.method);
    writepictures(o, f, base, *io.writer);
  }
  if (!ok) {
    io.err << "zorv: " << cmd << ": " << error << "\n";
    return 3;
  }
  return 0;
}

}  // namespace zorv::cli

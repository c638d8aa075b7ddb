// zorv b17c: the Bulletin 17C analysis of the stations of a record file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "b17c/analysis.hpp"
#include "b17c/report.hpp"
#include "cli/cli.hpp"
#include "cli/json.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

extern const char* const b17cusage;
const char* const b17cusage =
    "  zorv b17c FILE [--station ID[,ID...]] [--regional-skew G --skew-mse M] [--skew station|weighted|regional]\n"
    "                 [--low-outlier auto|none|VALUE] [--dist lp3|pe3] [--json|--csv] [--figures DIR]\n"
    "      Bulletin 17C: log-Pearson III by EMA with historical and censored values, perception\n"
    "      thresholds, the Multiple Grubbs-Beck low-outlier test and weighted skew; quantiles at\n"
    "      AEP 0.995 .. 0.002 with 90% confidence limits. --dist pe3 fits Pearson III to the flows.\n";

namespace {

using b17c::Result;

Json tojson(const Result& r) {
  Json j;
  j["station"] = jstr(r.station);
  j["name"] = jstr(r.name);
  j["distribution"] = r.space == b17c::Space::Log10 ? "lp3" : "pe3";
  j["ok"] = r.ok;
  j["reason"] = r.ok ? Json() : jstr(r.reason);
  Json periods = Json::array();
  for (const auto& p : r.periods)
    periods.push_back({{"start", p.start}, {"end", p.end}, {"lower", jnum(p.lower)}, {"upper", jnum(p.upper)},
                       {"unrecorded", p.unrecorded}});
  j["input"] = {{"first_year", r.firstyear},
                {"last_year", r.lastyear},
                {"n", jnum(r.n)},
                {"ne", jnum(r.ne)},
                {"systematic_years", r.systematicyears},
                {"systematic_first", r.systematicfirst},
                {"systematic_last", r.systematiclast},
                {"other_years", jnum(r.n - r.systematicyears)},
                {"zeros", r.zeros},
                {"thresholds", periods}};
  Json tests = Json::array();
  for (const auto& t : r.mgbt.tests)
    tests.push_back({{"rank", t.rank}, {"flow", jnum(t.flow)}, {"omega", jnum(t.omega)}, {"p", jnum(t.p)}});
  j["low_outliers"] = {{"method", b17c::lowoutliername(r.lowmode)},
                       {"threshold", jnum(r.lowthreshold)},
                       {"count", r.lowcount},
                       {"test_threshold", jnum(r.mgbt.threshold)},
                       {"test_count", r.mgbt.count},
                       {"test_n", r.mgbt.n},
                       {"fallback", r.mgbt.fallback},
                       {"tests", tests}};
  j["moments"] = {{"mean", jnum(r.fit.mean)},
                  {"sd", jnum(r.fit.sd)},
                  {"skew_station", jnum(r.stationfit.skew)},
                  {"skew_regional", jnum(r.regionalskew)},
                  {"skew_weighted", jnum(r.weightedskew)},
                  {"skew_used", jnum(r.fit.skew)},
                  {"skew_mode", b17c::skewname(r.skewmode)},
                  {"mean_station", jnum(r.stationfit.mean)},
                  {"sd_station", jnum(r.stationfit.sd)},
                  {"mse_station_skew", jnum(r.stationmse)},
                  {"mse_regional_skew", jnum(r.regionalmse)},
                  {"passes", r.passes}};
  Json q = Json::array();
  for (const auto& row : r.table)
    q.push_back({{"aep", jnum(row.aep)}, {"q", jnum(row.q)}, {"lower", jnum(row.lower)}, {"upper", jnum(row.upper)},
                 {"var_log", jnum(row.varlog)}});
  j["quantiles"] = q;
  Json pp = Json::array();
  for (const auto& v : r.plotted)
    pp.push_back({{"year", v.year}, {"flow", jnum(v.flow)}, {"low", jnum(v.low)}, {"high", jnum(v.high)},
                  {"aep", jnum(v.aep)}, {"historical", v.historical}, {"low_outlier", v.lowoutlier}});
  j["plotting_positions"] = pp;
  Json w = Json::array();
  for (const auto& s : r.warnings) w.push_back(jstr(s));
  j["warnings"] = w;
  return j;
}

double number(const std::string& opt, const std::string& text) {
  size_t used = 0;
  double v = NaN;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !std::isfinite(v))
    throw std::invalid_argument(opt + " \"" + text + "\" is not a finite number");
  return v;
}

}  // namespace

int b17ccommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const FigureWriter* writer) {
  CLI::App app{"Bulletin 17C analysis of a record file", "zorv b17c"};
  std::string file, stations, regional, mse, skew, low = "auto", dist = "lp3", figures;
  bool asjson = false, ascsv = false;
  app.add_option("FILE", file, "record file")->required();
  app.add_option("--station", stations, "station identifiers");
  app.add_option("--regional-skew", regional, "regional skew");
  app.add_option("--skew-mse", mse, "mean square error of the regional skew");
  app.add_option("--skew", skew, "station|weighted|regional");
  app.add_option("--low-outlier", low, "auto|none|VALUE");
  app.add_option("--dist", dist, "lp3|pe3");
  app.add_flag("--json", asjson);
  app.add_flag("--csv", ascsv);
  app.add_option("--figures", figures, "folder for the probability plots");
  std::vector<std::string> rev(args.begin() + 1, args.end());
  std::reverse(rev.begin(), rev.end());
  auto usage = [&](const std::string& why) {
    err << "zorv: b17c: " << why << "\nTry 'zorv --help'.\n";
    return 2;
  };
  try {
    app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    out << "usage:\n" << b17cusage;
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }
  b17c::Options o;
  try {
    if (asjson && ascsv) return usage("--json and --csv exclude each other");
    if (dist == "pe3") o.space = b17c::Space::Real;
    else if (dist != "lp3") return usage("--dist " + dist + ": lp3 or pe3");
    if (!regional.empty()) o.regionalskew = number("--regional-skew", regional);
    if (!mse.empty()) o.regionalmse = number("--skew-mse", mse);
    if (skew.empty()) skew = regional.empty() ? "station" : "weighted";
    if (skew == "station") o.skew = b17c::SkewMode::Station;
    else if (skew == "weighted") o.skew = b17c::SkewMode::Weighted;
    else if (skew == "regional") o.skew = b17c::SkewMode::Regional;
    else return usage("--skew " + skew + ": station, weighted or regional");
    if (o.skew != b17c::SkewMode::Station && regional.empty()) return usage("--skew " + skew + " needs --regional-skew");
    if (low == "auto") o.lowoutlier = b17c::LowOutlier::Auto;
    else if (low == "none") o.lowoutlier = b17c::LowOutlier::None;
    else {
      o.lowoutlier = b17c::LowOutlier::Fixed;
      o.threshold = number("--low-outlier", low);
    }
    b17c::checkoptions(o);
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  }
  if (!figures.empty() && !writer) return usage("--figures needs the desktop build of zorv");
  if (!figures.empty() && !std::filesystem::is_directory(figures)) return usage("--figures " + figures + ": no such folder");

  records::Collection c;
  try {
    c = records::read_records(file);
  } catch (const LoadError& e) {
    err << "zorv: " << e.what() << "\n";
    return 1;
  }
  std::vector<const records::Station*> chosen;
  if (stations.empty()) {
    for (const auto& s : c.stations) chosen.push_back(&s);
  } else {
    std::stringstream ids(stations);
    for (std::string id; std::getline(ids, id, ',');) {
      if (id.rfind("id:", 0) == 0) id = id.substr(3);
      const auto it = std::find_if(c.stations.begin(), c.stations.end(), [&](const auto& s) { return s.id == id; });
      if (it == c.stations.end()) return usage("--station " + id + ": no such station in " + file);
      chosen.push_back(&*it);
    }
  }
  if (chosen.empty()) {
    err << "zorv: b17c: " << file << ": no station\n";
    return 1;
  }
  int status = 0;
  Json all = Json::array();
  for (size_t i = 0; i < chosen.size(); ++i) {
    const Result r = b17c::analyse(*chosen[i], o);
    if (!r.ok) {
      err << "zorv: b17c: station " << r.station << ": " << r.reason << "\n";
      status = 1;
    }
    if (asjson) {
      all.push_back(tojson(r));
    } else if (ascsv) {
      for (const auto& l : b17c::csvlines(r, i == 0)) out << l << '\n';
    } else {
      if (i > 0) out << '\n';
      for (const auto& l : b17c::reportlines(r)) out << l << '\n';
    }
    if (!figures.empty() && r.ok) {
      const Figure fig = b17c::probabilityplot(r);
      for (const char* ext : {".png", ".svg"}) {
        const std::string path = figures + "/b17c_" + r.station + ext;
        std::string reason;
        if (!(*writer)(fig, path, reason)) {
          err << "zorv: b17c: cannot write " << path << ": " << reason << "\n";
          return 3;
        }
      }
    }
  }
  if (asjson) {
    Json j;
    j["schema"] = 1;
    j["command"] = "b17c";
    j["file"] = jstr(file);
    j["stations"] = all;
    out << jdump(j) << "\n";
  }
  return status;
}

}  // namespace zorv::cli

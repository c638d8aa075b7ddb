// zorv b17c: the Bulletin 17C analysis of the stations of a record file.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <ostream>

#include "b17c/analysis.hpp"
#include "b17c/report.hpp"
#include "cli/commands.hpp"
#include "cli/framework.hpp"
#include "cli/json.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

namespace {

using b17c::Result;

// The sentinel kNoYear becomes an empty Json value, so a reader of the output never takes it for a
// real year.
Json year(int y) { return y == records::kNoYear ? Json() : Json(y); }

// Builds the JSON body of one station, for a failed analysis as well as a good one. b17c lays
// these keys over the envelope, so a key added here replaces an envelope key of the same name.
Json tojson(const Result& r) {
  Json j;
  j["station"] = jstr(r.station);
  j["name"] = jstr(r.name);
  j["distribution"] = r.space == b17c::Space::Log10 ? "lp3" : "pe3";
  j["ok"] = r.ok;
  // The same text stands under error and reason; both are empty values when the analysis
  // succeeded.
  j["error"] = r.ok ? Json() : jstr(r.reason);
  j["reason"] = r.ok ? Json() : jstr(r.reason);
  Json periods = Json::array();
  for (const auto& p : r.periods)
    periods.push_back({{"start", p.start}, {"end", p.end}, {"lower", jnum(p.lower)}, {"upper", jnum(p.upper)},
                       {"unrecorded", p.unrecorded}});
  // other_years is what remains of n after the systematic years: with n = 80 and 50 systematic
  // years it is 30.
  j["input"] = {{"first_year", year(r.firstyear)},
                {"last_year", year(r.lastyear)},
                {"n", jnum(r.n)},
                {"ne", jnum(r.ne)},
                {"systematic_years", r.systematicyears},
                {"systematic_first", year(r.systematicfirst)},
                {"systematic_last", year(r.systematiclast)},
                {"other_years", jnum(r.n - r.systematicyears)},
                {"zeros", r.zeros},
                {"thresholds", periods}};
  Json tests = Json::array();
  for (const auto& t : r.mgbt.tests)
    tests.push_back({{"rank", t.rank}, {"flow", jnum(t.flow)}, {"omega", jnum(t.omega)}, {"p", jnum(t.p)}});
  // threshold and count come from the result itself, the test_ fields from the record of the test
  // in r.mgbt, so the two can be told apart.
  j["low_outliers"] = {{"method", b17c::lowoutliername(r.lowmode)},
                       {"threshold", jnum(r.lowthreshold)},
                       {"count", r.lowcount},
                       {"test_threshold", jnum(r.mgbt.threshold)},
                       {"test_count", r.mgbt.count},
                       {"test_n", r.mgbt.n},
                       {"fallback", r.mgbt.fallback},
                       {"tests", tests}};
  // mean, sd and skew_used belong to r.fit, while the fields with station in their name come from
  // r.stationfit, apart from mse_station_skew.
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
                  {"skew_guarded", r.skewguarded},
                  {"passes", r.passes}};
  Json q = Json::array();
  for (const auto& row : r.table)
    q.push_back({{"aep", jnum(row.aep)}, {"q", jnum(row.q)}, {"lower", jnum(row.lower)}, {"upper", jnum(row.upper)},
                 {"var_log", jnum(row.varlog)}});
  j["quantiles"] = q;
  Json pp = Json::array();
  for (const auto& v : r.plotted)
    pp.push_back({{"year", year(v.year)}, {"flow", jnum(v.flow)}, {"low", jnum(v.low)}, {"high", jnum(v.high)},
                  {"aep", jnum(v.aep)}, {"historical", v.historical}, {"low_outlier", v.lowoutlier}});
  j["plotting_positions"] = pp;
  Json w = Json::array();
  for (const auto& s : r.warnings) w.push_back(jstr(s));
  j["warnings"] = w;
  return j;
}

}  // namespace

// CLI11 keeps references to these strings and writes them while parsing, so o has to outlive the
// parse. The numbers stay text here and are converted in b17c, where a bad one can be reported
// under its option name.
void b17coptions(CLI::App& app, Options& o) {
  for (const char* name : {"regional-skew", "skew-mse", "skew", "low-outlier", "plotting-a"})
    app.add_option(std::string("--") + name, o.own[name]);
  app.add_option("--dist", o.dist);
  // Stored as the text "1" because the other options of this command are strings too; b17c
  // compares with exactly that text.
  app.add_flag_function("--skew-guard", [&o](std::int64_t) { o.own["skew-guard"] = "1"; });
}

// Settles the options first and reads the file afterwards, so a usage mistake is reported before
// the records are loaded. Then each chosen station is analysed and written in turn. Returns 0, or
// 3 if at least one station could not be analysed.
int b17c(const Options& o, Io& io) {
  b17c::Options bo;
  const std::string regional = o.get("regional-skew"), mse = o.get("skew-mse");
  std::string skew = o.get("skew"), low = o.get("low-outlier");
  if (low.empty()) low = "auto";
  bo.skewguard = o.get("skew-guard") == "1";
  if (o.json && o.csv) throw UsageError("b17c: --json and --csv exclude each other");
  // Without --dist, or with lp3, bo.space keeps its default.
  if (o.dist == "pe3") bo.space = b17c::Space::Real;
  else if (!o.dist.empty() && o.dist != "lp3") throw UsageError("b17c: --dist " + o.dist + ": lp3 or pe3");
  if (!regional.empty()) bo.regionalskew = onenumber("--regional-skew", regional);
  if (!mse.empty()) bo.regionalmse = onenumber("--skew-mse", mse);
  if (const std::string a = o.get("plotting-a"); !a.empty()) bo.plotting_a = onenumber("--plotting-a", a);
  // The default depends on --regional-skew: with it the skew is weighted, without it the station
  // skew is used.
  if (skew.empty()) skew = regional.empty() ? "station" : "weighted";
  if (skew == "station") bo.skew = b17c::SkewMode::Station;
  else if (skew == "weighted") bo.skew = b17c::SkewMode::Weighted;
  else if (skew == "regional") bo.skew = b17c::SkewMode::Regional;
  else throw UsageError("b17c: --skew " + skew + ": station, weighted or regional");
  // Runs after the default is settled, so it can only trip on an explicit --skew weighted or
  // regional.
  if (bo.skew != b17c::SkewMode::Station && regional.empty()) throw UsageError("b17c: --skew " + skew + " needs --regional-skew");
  if (low == "auto") bo.lowoutlier = b17c::LowOutlier::Auto;
  else if (low == "none") bo.lowoutlier = b17c::LowOutlier::None;
  else {
    // A word other than auto or none is read as a flow: --low-outlier 1200 gives the Fixed mode
    // with threshold 1200.
    bo.lowoutlier = b17c::LowOutlier::Fixed;
    bo.threshold = onenumber("--low-outlier", low);
  }
  // checkoptions reports bad values as invalid_argument; turned into a UsageError they end in
  // status 2 with the help hint, not in status 1.
  try {
    b17c::checkoptions(bo);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("b17c: ") + e.what());
  }
  checkfigures(o, io);
  const std::string& file = datafile(o);
  const records::Collection c = records::read_records(file);  // LoadError: status 1
  std::vector<std::string> ids;
  for (const auto& s : c.stations) ids.push_back(s.id);
  // Station numbers here count from 1, so a file of three stations gives 1, 2, 3, and the loop
  // below subtracts 1 to index c.stations.
  std::vector<int> chosen;
  if (o.station.empty()) {
    for (int k = 1; k <= static_cast<int>(ids.size()); ++k) chosen.push_back(k);
  } else {
    chosen = selectstations(o.station, ids, o.stationopt);
  }
  if (chosen.empty()) throw LoadError(file + ": no station");
  int status = 0;
  std::unique_ptr<Csv> csv;
  // One writer serves all the stations. The column names must keep the order in which the row loop
  // below adds its fields.
  if (o.csv)
    csv = std::make_unique<Csv>(io.out, std::vector<std::string>{"station", "aep", "return_period", "q", "lower", "upper", "var_log"},
                                o.nonfinitenull);
  for (size_t i = 0; i < chosen.size(); ++i) {
    const Result r = b17c::analyse(c.stations[static_cast<size_t>(chosen[i] - 1)], bo);
    // A failed station does not stop the run: the others are still analysed, and the status stays
    // 3 even if they succeed.
    if (!r.ok) {
      io.err << "zorv: b17c: station " << r.station << ": " << r.reason << "\n";
      status = 3;
    }
    if (o.json) {
      Json j = envelope(o);
      // body needs a name: items() refers to the object it iterates over, and a temporary would be
      // gone before the loop ran.
      const Json body = tojson(r);
      for (const auto& [k, v] : body.items()) j[k] = v;
      io.out << jdump(j) << "\n";
    } else if (csv) {
      for (const auto& q : r.table) {
        // The return period is the reciprocal of the exceedance probability: aep 0.01 gives 100.
        csv->raw(r.station).num(q.aep).num(1 / q.aep).num(q.q).num(q.lower).num(q.upper).num(q.varlog);
        csv->end();
      }
    } else {
      // The blank line separates reports, so none comes before the first.
      if (i > 0) io.out << '\n';
      for (const auto& l : b17c::reportlines(r)) io.out << l << '\n';
    }
    if (!o.figures.empty() && r.ok) writepictures(o, b17c::probabilityplot(r), "b17c_" + r.station, *io.writer);
    // Counts finished stations: after the first of four it shows "station 1 of 4" and 0.25.
    io.progress.update("station " + std::to_string(i + 1) + " of " + std::to_string(chosen.size()),
                       static_cast<double>(i + 1) / static_cast<double>(chosen.size()));
  }
  return status;
}

}  // namespace zorv::cli

// zorv trend FILE [--station ...] [--hr] [--B N] [--seed S] [--json|--csv] [--figures DIR]
#include "cli/trendcmd.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cli/json.hpp"
#include "plots/trendplot.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"
#include "trend/report.hpp"

namespace zorv::cli {

const char* const trendusage =
    "       zorv trend FILE [options]             trend and change-point tests of each station with years\n"
    "options of trend:\n"
    "  --station LIST    stations (identifiers or id:IDENT, comma-separated; default all)\n"
    "  --hr              the Hamed-Rao correction for serial correlation\n"
    "  --B N, --seed S   permutations of the field-significance test (default 999, seed 1)\n"
    "  --json | --csv    one JSON object | one CSV table\n"
    "  --figures DIR     the slope chart as DIR/<file>_trendslopes.png and .svg\n"
    "       zorv nonstationary FILE --station S [options]   GEV with a trend in location and/or log-scale\n"
    "options of nonstationary:\n"
    "  --location V, --scale V   V = year, covariate (the one of --covariate) or a covariate column;\n"
    "                    neither: the stationary fit\n"
    "  --covariate NAME  the covariate column (default: the year)\n"
    "  --origin Y        year models: t = year - Y (default the first year)\n"
    "  --T LIST          return periods of the effective levels (default 2,10,100)\n"
    "  --year LIST       years of the level table besides the first and the last\n"
    "  --ci profile|delta   intervals of the table (default both: profile and delta)\n"
    "  --json | --csv, --figures DIR (DIR/<file>_<station>_levels.png and .svg)\n";

std::vector<const records::Station*> pickstations(const records::Collection& c, const std::string& list) {
  std::vector<const records::Station*> out;
  if (list.empty()) {
    for (const auto& s : c.stations) out.push_back(&s);
    return out;
  }
  size_t from = 0;
  while (from <= list.size()) {
    size_t to = list.find(',', from);
    if (to == std::string::npos) to = list.size();
    std::string id = list.substr(from, to - from);
    if (id.rfind("id:", 0) == 0) id = id.substr(3);
    const auto it = std::find_if(c.stations.begin(), c.stations.end(), [&](const auto& s) { return s.id == id; });
    if (it == c.stations.end()) {
      std::string have;
      for (size_t i = 0; i < c.stations.size() && i < 8; ++i) have += (i ? ", " : "") + c.stations[i].id;
      if (c.stations.size() > 8) have += ", ...";
      throw std::invalid_argument("no station '" + id + "' in the file (it has " + have + ")");
    }
    out.push_back(&*it);
    from = to + 1;
  }
  return out;
}

bool writefigure(const Figure& f, const std::string& folder, const std::string& name, const FigureWriter& writer,
                 const char* command, std::ostream& err) {
  for (const char* ext : {".png", ".svg"}) {
    const std::string path = (std::filesystem::path(folder) / (name + ext)).string();
    std::string reason;
    if (!writer(f, path, reason)) {
      err << "zorv: " << command << ": cannot write " << path << ": " << reason << "\n";
      return false;
    }
  }
  return true;
}

namespace {

Json trendjson(const trend::TrendResult& r) {
  Json mk{{"S", jnum(r.mk.S)}, {"var", jnum(r.mk.var)}, {"z", jnum(r.mk.z)}, {"p", jnum(r.mk.p)},
          {"tau", jnum(r.mk.tau)}, {"tau_a", jnum(r.mk.tau_a)}, {"tie_groups", r.mk.ties}};
  if (std::isfinite(r.mk.hr_factor))
    mk["hamed_rao"] = {{"factor", jnum(r.mk.hr_factor)}, {"z", jnum(r.mk.hr_z)}, {"p", jnum(r.mk.hr_p)}};
  Json notes = Json::array();
  for (const auto& n : r.notes) notes.push_back(jstr(n));
  return {{"station", jstr(r.station)},
          {"n", r.n},
          {"first_year", r.first_year == records::kNoYear ? Json() : Json(r.first_year)},
          {"last_year", r.last_year == records::kNoYear ? Json() : Json(r.last_year)},
          {"mann_kendall", mk},
          {"sen", {{"slope_per_year", jnum(r.sen.slope)}, {"lower", jnum(r.sen.lower)}, {"upper", jnum(r.sen.upper)}}},
          {"pettitt",
           {{"K", jnum(r.pettitt.K)},
            {"year", r.pettitt.year == records::kNoYear ? Json() : Json(r.pettitt.year)},
            {"p", jnum(r.pettitt.p)}}},
          {"significant", r.n >= 3 && std::isfinite(r.mk.p) ? Json(r.significant()) : Json()},
          {"unit", jstr(r.unit)},
          {"notes", notes}};
}

// A CSV field: numbers shortest round-trip, text quoted where it must be.
std::string cnumber(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "" : (v > 0 ? "inf" : "-inf");
  return jnum(v).dump();
}
std::string ctext(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}
std::string cyear(int y) { return y == records::kNoYear ? "" : std::to_string(y); }

}  // namespace

int trendcommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const FigureWriter* writer) {
  CLI::App app{"Trend and change-point tests", "zorv trend"};
  std::string file, stations, figures;
  bool asjson = false, ascsv = false, hr = false;
  int B = 999;
  std::uint64_t seed = 1;
  app.add_option("FILE", file, "record file")->required();
  app.add_option("--station", stations, "stations");
  app.add_flag("--hr", hr, "Hamed-Rao correction");
  app.add_option("--B", B, "permutations");
  app.add_option("--seed", seed, "seed");
  app.add_flag("--json", asjson, "JSON");
  app.add_flag("--csv", ascsv, "CSV");
  app.add_option("--figures", figures, "folder");
  auto usage = [&](const std::string& why) {
    err << "zorv: trend: " << why << "\nTry 'zorv --help'.\n";
    return 2;
  };
  std::vector<std::string> rev(args.begin() + 1, args.end());
  std::reverse(rev.begin(), rev.end());
  try {
    app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    out << "usage:\n" << trendusage;
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }
  if (asjson && ascsv) return usage("--json and --csv exclude each other");
  if (B < 0 || B > 100000) return usage("--B needs a whole number from 0 to 100000");
  if (!figures.empty() && !writer) return usage("--figures needs the desktop build of zorv");
  if (!figures.empty() && !std::filesystem::is_directory(figures)) return usage("--figures " + figures + ": no such folder");
  records::Collection c;
  try {
    c = records::read_records(file);
  } catch (const LoadError& e) {
    err << "zorv: " << e.what() << "\n";
    return 1;
  }
  std::vector<const records::Station*> picked;
  try {
    picked = pickstations(c, stations);
  } catch (const std::invalid_argument& e) {
    return usage(file + ": " + e.what());
  }
  std::vector<trend::TrendResult> rs;
  std::vector<trend::Series> region;
  for (const records::Station* s : picked) {
    rs.push_back(trend::trendtest(*s, hr));
    region.push_back(trend::series(*s));
  }
  const trend::FieldSignificance field = trend::fieldsignificance(region, 0.05, B, seed);
  const bool withfield = picked.size() > 1;
  if (asjson) {
    Json j{{"schema", 1}, {"command", "trend"}, {"file", jstr(file)}};
    Json arr = Json::array();
    for (const auto& r : rs) arr.push_back(trendjson(r));
    j["trend"] = arr;
    if (withfield)
      j["field_significance"] = {{"stations", field.stations},  {"significant", field.significant},
                                 {"share", jnum(field.share)},   {"p", jnum(field.p)},
                                 {"B", field.B},                 {"seed", field.seed},
                                 {"level", 0.05}};
    out << jdump(j) << "\n";
  } else if (ascsv) {
    out << "station,n,first_year,last_year,S,var,z,p,tau,tau_a,sen_slope_per_year,sen_lower,sen_upper,pettitt_K,"
           "pettitt_year,pettitt_p,hr_factor,hr_z,hr_p,significant\n";
    for (const auto& r : rs)
      out << ctext(r.station) << ',' << r.n << ',' << cyear(r.first_year) << ',' << cyear(r.last_year) << ','
          << cnumber(r.mk.S) << ',' << cnumber(r.mk.var) << ',' << cnumber(r.mk.z) << ',' << cnumber(r.mk.p) << ','
          << cnumber(r.mk.tau) << ',' << cnumber(r.mk.tau_a) << ',' << cnumber(r.sen.slope) << ','
          << cnumber(r.sen.lower) << ',' << cnumber(r.sen.upper) << ',' << cnumber(r.pettitt.K) << ','
          << cyear(r.pettitt.year) << ',' << cnumber(r.pettitt.p) << ',' << cnumber(r.mk.hr_factor) << ','
          << cnumber(r.mk.hr_z) << ',' << cnumber(r.mk.hr_p) << ','
          << (std::isfinite(r.mk.p) ? (r.significant() ? "1" : "0") : "") << '\n';
  } else {
    for (const auto& l : trend::trendlines(rs, withfield ? &field : nullptr)) out << l << '\n';
  }
  if (!figures.empty()) {
    const std::string stem = std::filesystem::path(file).stem().string();
    if (!writefigure(trend::slopefigure(rs, c.name), figures, stem + "_trendslopes", *writer, "trend", err)) return 3;
  }
  return 0;
}

}  // namespace zorv::cli

// zorv nonstationary FILE --station S [--location V] [--scale V] [--covariate NAME] [--origin Y]
//   [--T LIST] [--year LIST] [--ci profile|delta] [--json|--csv] [--figures DIR]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "analysis/settings.hpp"
#include "cli/json.hpp"
#include "cli/trendcmd.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"
#include "trend/report.hpp"

namespace zorv::cli {

namespace {

Json nsjson(const trend::NsReport& r) {
  const trend::NsFit& f = r.cmp.fit;
  const bool ok = f.ok();
  Json params = Json::object(), se = Json::object();
  auto put = [&](const char* name, double v, double s) {
    params[name] = jnum(ok ? v : NaN);
    se[name] = jnum(ok ? s : NaN);
  };
  put("mu0", f.para(0), f.se(0));
  if (r.model.location) put("mu1", f.para(1), f.se(1));
  if (r.model.scale) {
    put("phi0", f.para(2), f.se(2));
    put("phi1", f.para(3), f.se(3));
  } else {
    put("sigma0", std::exp(f.para(2)), std::exp(f.para(2)) * f.se(2));
  }
  put("k", f.para(4), f.se(4));
  Json rows = Json::array();
  for (const auto& row : r.rows) {
    const trend::Level& z = row.level;
    Json o{{"year", row.year}, {"T", jnum(z.T)}};
    if (r.model.covariate != "year") o[r.model.covariate] = jnum(z.c);
    o["q"] = jnum(z.q);
    o["se"] = jnum(z.se);
    o["lower"] = jnum(z.lower);
    o["upper"] = jnum(z.upper);
    o["profile_lower"] = jnum(z.plower);
    o["profile_upper"] = jnum(z.pupper);
    rows.push_back(o);
  }
  Json notes = Json::array();
  for (const auto& n : r.notes) notes.push_back(jstr(n));
  Json j{{"schema", 1},
         {"command", "nonstationary"},
         {"station", jstr(r.station)},
         {"model", jstr(r.model.name())},
         {"covariate", r.model.stationary() ? Json() : jstr(r.model.covariate)},
         {"origin", r.model.stationary() ? Json() : jnum(f.origin)},
         {"shape", "k (k > 0: an upper bound; xi = -k)"},
         {"n", r.data.x.size()},
         {"params", params},
         {"se", se},
         {"nllh", jnum(f.nllh)},
         {"stationary_nllh", jnum(r.cmp.stationary.nllh)},
         {"lr_statistic", jnum(r.cmp.lr)},
         {"lr_df", r.cmp.df},
         {"lr_p", jnum(r.cmp.lr_p)},
         {"aic", jnum(r.cmp.aic)},
         {"stationary_aic", jnum(r.cmp.stationary_aic)},
         {"stage", f.stage},
         {"why", ok ? Json() : jstr(f.why)},
         {"return_levels", rows},
         {"notes", notes}};
  return j;
}

std::string cnum(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "" : (v > 0 ? "inf" : "-inf");
  return jnum(v).dump();
}

void nscsv(const trend::NsReport& r, std::ostream& out) {
  const trend::NsFit& f = r.cmp.fit;
  out << "kind,name,year,T,covariate,value,se,lower,upper,profile_lower,profile_upper\n";
  auto stat = [&](const char* kind, const std::string& name, double v, double s) {
    out << kind << ',' << name << ",,,," << cnum(v) << ',' << cnum(s) << ",,,,\n";
  };
  for (int i = 0; i < 5; ++i)
    if (f.free[i]) stat("param", trend::kParamNames[i], f.ok() ? f.para(i) : NaN, f.se(i));
  stat("stat", "nllh", f.nllh, NaN);
  stat("stat", "stationary_nllh", r.cmp.stationary.nllh, NaN);
  stat("stat", "lr_statistic", r.cmp.lr, NaN);
  stat("stat", "lr_p", r.cmp.lr_p, NaN);
  stat("stat", "aic", r.cmp.aic, NaN);
  for (const auto& row : r.rows) {
    const trend::Level& z = row.level;
    out << "level,q," << row.year << ',' << cnum(z.T) << ','
        << (r.model.covariate != "year" ? cnum(z.c) : std::string()) << ',' << cnum(z.q) << ',' << cnum(z.se) << ','
        << cnum(z.lower) << ',' << cnum(z.upper) << ',' << cnum(z.plower) << ',' << cnum(z.pupper) << '\n';
  }
}

}  // namespace

int nscommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const FigureWriter* writer) {
  CLI::App app{"Non-stationary GEV", "zorv nonstationary"};
  std::string file, station, location, scale, covariate, T = "2,10,100", years, ci = "profile", figures, origin;
  bool asjson = false, ascsv = false;
  app.add_option("FILE", file, "record file")->required();
  app.add_option("--station", station, "station");
  app.add_option("--location", location, "year|covariate|NAME");
  app.add_option("--scale", scale, "year|covariate|NAME");
  app.add_option("--covariate", covariate, "covariate column");
  app.add_option("--origin", origin, "origin year");
  app.add_option("--T", T, "return periods");
  app.add_option("--year", years, "years");
  app.add_option("--ci", ci, "profile|delta");
  app.add_flag("--json", asjson, "JSON");
  app.add_flag("--csv", ascsv, "CSV");
  app.add_option("--figures", figures, "folder");
  auto usage = [&](const std::string& why) {
    err << "zorv: nonstationary: " << why << "\nTry 'zorv --help'.\n";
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
  if (ci != "profile" && ci != "delta") return usage("--ci " + ci + ": profile or delta");
  // The one covariate of the model.
  auto resolve = [&](const std::string& v) { return v == "covariate" ? covariate : v; };
  const std::string lv = resolve(location), sv = resolve(scale);
  if ((location == "covariate" || scale == "covariate") && covariate.empty())
    return usage("'covariate' needs --covariate NAME");
  if (!lv.empty() && !sv.empty() && lv != sv)
    return usage("the location (" + lv + ") and the scale (" + sv + ") must follow the same covariate");
  trend::NsModel model;
  model.location = !lv.empty();
  model.scale = !sv.empty();
  model.covariate = !lv.empty() ? lv : !sv.empty() ? sv : "year";
  if (model.stationary() && !covariate.empty())
    return usage("--covariate " + covariate + " without --location or --scale: the stationary fit uses none");
  if (!origin.empty()) {
    const Vec o = parselist(origin);
    if (o.size() != 1 || !std::isfinite(o[0])) return usage("--origin " + origin + ": one year");
    if (model.covariate != "year") return usage("--origin applies to year models only");
    model.origin = o[0];
  }
  const Vec Ts = parselist(T);
  if (Ts.empty() || std::any_of(Ts.begin(), Ts.end(), [](double t) { return !(t > 1) || !std::isfinite(t); }))
    return usage("--T " + T + ": return periods above 1");
  std::vector<int> ys;
  if (!years.empty()) {
    const Vec v = parselist(years);
    if (v.empty()) return usage("--year " + years + ": a list of years");
    for (double y : v) {
      if (y != std::floor(y) || std::abs(y) > 1e6) return usage("--year " + years + ": whole years");
      ys.push_back(static_cast<int>(y));
    }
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
  if (station.empty() && c.stations.size() != 1)
    return usage(file + " has " + std::to_string(c.stations.size()) + " stations: name one with --station");
  const records::Station* st = nullptr;
  try {
    st = pickstations(c, station).at(0);
  } catch (const std::invalid_argument& e) {
    return usage(file + ": " + e.what());
  } catch (const std::out_of_range&) {
    return usage(file + ": no station");
  }
  trend::NsReport r;
  try {
    r = trend::nsanalysis(*st, model, Ts, ys, ci == "profile");
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  }
  if (asjson)
    out << jdump(nsjson(r)) << "\n";
  else if (ascsv)
    nscsv(r, out);
  else
    for (const auto& l : trend::nslines(r)) out << l << '\n';
  if (!figures.empty()) {
    const std::string stem = std::filesystem::path(file).stem().string();
    if (!writefigure(trend::levelfigure(r), figures, stem + "_" + st->id + "_levels", *writer, "nonstationary", err))
      return 3;
  }
  if (!r.cmp.fit.ok()) {
    err << "zorv: nonstationary: station " << st->id << ": " << r.cmp.fit.why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zorv::cli

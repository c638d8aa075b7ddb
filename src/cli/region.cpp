#include "cli/region.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "analysis/settings.hpp"
#include "regional/region.hpp"
#include "records/table.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

const char* const regionusage =
    "       zorv region FILE [options]            regional L-moment analysis (discordancy, heterogeneity,\n"
    "                                             goodness of fit, growth curve and its accuracy)\n"
    "options of region:\n"
    "  --nsim N                   simulated regions for H/Z and for the accuracy (default 1000)\n"
    "  --seed S                   seed of the simulations (default 20260415)\n"
    "  --dist glo|gev|gno|pe3|gpa growth curve family (default: the accepted one of smallest |Z|)\n"
    "  --T \"10 20 50 100 200\"     return periods\n"
    "  --rho R                    intersite correlation of the accuracy simulation, in [0, 1) (default 0)\n"
    "  --threads N                threads of the simulations (default 0: all cores)\n"
    "  --json                     one JSON object\n"
    "  --figures DIR              also write the L-moment ratio diagram (PNG and SVG)\n";

namespace {

using json = nlohmann::ordered_json;
using namespace zorv::regional;

json para(const Fitted& f) { return json::array({f.para[0], f.para[1], f.para[2]}); }

json tojson(const RegionResult& r) {
  json j;
  j["region"] = r.region;
  j["nsim"] = r.test.nsim;
  j["seed"] = r.test.seed;
  j["rho"] = r.rho;
  json sites = json::array();
  for (size_t i = 0; i < r.sites.size(); ++i) {
    const Site& s = r.sites[i];
    sites.push_back({{"station", s.id}, {"n", s.n}, {"l1", s.l1}, {"t", s.t}, {"t3", s.t3}, {"t4", s.t4},
                     {"t5", s.t5}, {"D", r.D[i]}, {"discordant", static_cast<bool>(r.discordant[i])}});
  }
  j["sites"] = sites;
  json excluded = json::array();
  for (const auto& e : r.excluded) excluded.push_back({{"station", e.id}, {"reason", e.reason}});
  j["excluded"] = excluded;
  j["Dcrit"] = r.Dcrit;
  const auto& a = r.test.avg;
  j["regional"] = {{"t", a.t}, {"t3", a.t3}, {"t4", a.t4}, {"t5", a.t5}};
  const auto& k = r.test.kappa;
  j["kappa"] = {{"xi", k.para.xi}, {"alpha", k.para.alpha}, {"k", k.para.k}, {"h", k.para.h},
                {"glo_fallback", k.glo}, {"code", k.code}};
  if (!r.test.reason.empty()) j["simulation_error"] = r.test.reason;
  j["V"] = r.test.het.V;
  j["H"] = r.test.het.H;
  json z;
  for (const auto& g : r.test.gof) z[code(g.dist)] = {{"t4", g.tau4}, {"Z", g.Z}, {"accepted", g.accepted}};
  j["Z"] = z;
  j["t4_bias"] = r.test.B4;
  j["t4_corrected"] = a.t4 - r.test.B4;
  j["t4_sd"] = r.test.sigma4;
  json growth;
  const Fitted& c = r.curves[static_cast<size_t>(r.dist)];
  growth["dist"] = code(r.dist);
  growth["para"] = para(c);
  growth["accepted"] = r.accepted;
  growth["zorv_gev"] = r.zorvgev;
  json q = json::array();
  for (size_t f = 0; f < r.T.size(); ++f) {
    json row = {{"T", r.T[f]}, {"growth", quantile(c, r.F[f])}};
    if (r.accuracy) {
      const Bounds& b = r.accuracy->curve[f];
      row["rmse"] = b.rmse;
      row["bias"] = b.bias;
      row["lower"] = b.lower;
      row["upper"] = b.upper;
    } else {
      row["rmse"] = row["bias"] = row["lower"] = row["upper"] = nullptr;
    }
    q.push_back(row);
  }
  growth["quantiles"] = q;
  j["growth"] = growth;
  json curves;
  for (const Fitted& f : r.curves) curves[code(f.dist)] = para(f);
  j["curves"] = curves;
  if (r.accuracy) {
    json sq = json::array();
    for (size_t i = 0; i < r.sites.size(); ++i) {
      json rows = json::array();
      for (size_t f = 0; f < r.T.size(); ++f) {
        const Bounds& b = r.accuracy->sites[i][f];
        rows.push_back({{"T", r.T[f]}, {"Q", r.sites[i].l1 * r.accuracy->growth[f]}, {"rmse", b.rmse},
                        {"bias", b.bias}, {"lower", b.lower}, {"upper", b.upper}});
      }
      sq.push_back({{"station", r.sites[i].id}, {"quantiles", rows}});
    }
    j["site_quantiles"] = sq;
    j["failed_simulations"] = r.accuracy->failed;
  } else {
    j["accuracy_error"] = r.accuracyreason;
  }
  return j;
}

}  // namespace

int regioncommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const FigureWriter* writer) {
  CLI::App app{"Regional L-moment analysis of a station file", "zorv region"};
  std::string file, dist, T, figures;
  RegionOptions o;
  bool asjson = false;
  app.add_option("FILE", file, "station data file")->required();
  app.add_option("--nsim", o.nsim, "simulated regions (default 1000)");
  app.add_option("--seed", o.seed, "seed of the simulations");
  app.add_option("--dist", dist, "glo|gev|gno|pe3|gpa");
  app.add_option("--T", T, "return periods");
  app.add_option("--rho", o.rho, "intersite correlation in [0, 1)");
  app.add_option("--threads", o.threads, "threads (0: all cores)");
  app.add_flag("--json", asjson, "one JSON object");
  app.add_option("--figures", figures, "folder for the L-moment ratio diagram");
  std::vector<std::string> rev(args.begin() + 1, args.end());
  std::reverse(rev.begin(), rev.end());  // CLI11 takes the arguments last first
  try {
    app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    out << "usage:\n" << regionusage;
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "zorv: region: " << e.what() << "\nTry 'zorv --help'.\n";
    return 2;
  }
  auto usage = [&](const std::string& why) {
    err << "zorv: region: " << why << "\nTry 'zorv --help'.\n";
    return 2;
  };
  if (!dist.empty()) {
    o.dist = distfromcode(dist);
    if (!o.dist) return usage("unknown distribution '" + dist + "' (glo, gev, gno, pe3 or gpa)");
  }
  if (!T.empty()) {
    o.T = parselist(T);
    if (o.T.empty()) return usage("--T \"" + T + "\" is not a list of numbers");
  }
  if (const std::string why = checkoptions(o); !why.empty()) return usage(why);
  if (!figures.empty() && !writer) return usage("--figures needs the desktop build of zorv");
  if (!figures.empty() && !std::filesystem::is_directory(figures)) return usage("--figures " + figures + ": no such folder");

  StationTable table;
  try {
    table = records::load_table(file);
  } catch (const LoadError& e) {
    err << "zorv: " << e.what() << "\n";
    return 1;
  }
  RegionResult r;
  try {
    r = analyseregion(table, o);
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  }
  if (asjson)
    out << tojson(r).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  else
    for (const auto& l : regionreport(r)) out << l << '\n';
  if (!figures.empty()) {
    const Figure fig = lmomdiagram(diagramdata(r));
    for (const char* ext : {".png", ".svg"}) {
      const std::string path = figures + "/lmomdiagram" + ext;
      std::string reason;
      if (!(*writer)(fig, path, reason)) {
        err << "zorv: region: cannot write " << path << ": " << reason << "\n";
        return 3;
      }
    }
  }
  if (r.sites.empty()) {
    err << "zorv: region: " << file << ": no site with at least 5 values, a positive mean and unequal values\n";
    return 1;
  }
  return 0;
}

}  // namespace zorv::cli

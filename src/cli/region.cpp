// zorv region: the regional L-moment analysis of a station file.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/json.hpp"
#include "cli/output.hpp"
#include "regional/region.hpp"
#include "records/table.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

// The values of --nsim, --rho and --table stay text in o.own until region() looks at them, and the
// flag stores 1 there; an empty entry means that the option was not given.
void regionoptions(CLI::App& app, Options& o) {
  app.add_option("--nsim", o.own["nsim"]);
  app.add_option("--dist", o.dist);
  app.add_option("--rho", o.own["rho"]);
  app.add_option("--table", o.own["table"]);  // the one command with several CSV tables
  app.add_flag_function("--allow-partial", [&o](std::int64_t) { o.own["allow-partial"] = "1"; });
}

namespace {

using namespace zorv::regional;

// The position in the file of each site and excluded site (both in file order).
struct Positions {
  // Numbers count from 1, and 0 stands for a site whose row was not found. Entry i belongs to
  // entry i of the result's list of the same name.
  std::vector<int> sites, excluded;
};

// Walks the table once with a cursor in each list, so both lists have to keep the file's order. A
// row that matches neither next entry is passed over. With rows 11, 12 and 13 and 12 excluded,
// sites becomes 1, 3 and excluded becomes 2.
Positions positions(const RegionResult& r, const StationTable& t) {
  Positions p;
  size_t s = 0, e = 0;
  for (int k = 0; k < t.ns(); ++k) {
    const double id = t.site[static_cast<size_t>(k)];
    if (s < r.sites.size() && r.sites[s].id == id && (e >= r.excluded.size() || r.excluded[e].id != id)) {
      p.sites.push_back(k + 1);
      ++s;
    } else if (e < r.excluded.size() && r.excluded[e].id == id) {
      p.excluded.push_back(k + 1);
      ++e;
    } else if (s < r.sites.size() && r.sites[s].id == id) {
      p.sites.push_back(k + 1);
      ++s;
    }
  }
  p.sites.resize(r.sites.size(), 0);
  p.excluded.resize(r.excluded.size(), 0);
  return p;
}

Json jfitted(const Fitted& f) {
  return {{"parameters", jpara(code(f.dist), {f.para.begin(), f.para.end()})},
          {"para", jvec({f.para.begin(), f.para.end()})},
          {"valid", f.ok},
          {"reason", f.ok ? Json(nullptr) : jstr(f.reason)}};
}

// A null b still gives the four keys, each with null, so a row has the same shape with or without
// an accuracy result.
Json jbounds(const Bounds* b) {
  return {{"rmse", b ? jnum(b->rmse) : Json(nullptr)}, {"bias", b ? jnum(b->bias) : Json(nullptr)},
          {"lower", b ? jnum(b->lower) : Json(nullptr)}, {"upper", b ? jnum(b->upper) : Json(nullptr)}};
}

// What the report says of a kappa that was not fitted.
Json kappareason(const RegionalKappa& k) {
  if (!k.ok) return jstr(k.reason);
  // The fallback passes the ok test above and still needs a reason; only a kappa that was really
  // fitted gives null.
  if (k.glo) return jstr("kappa not fitted (" + kapcodetext(k.code) + "); generalized logistic used (h = -1)");
  return nullptr;
}

// The lists run in parallel: D[i], discordant[i] and pos.sites[i] all belong to r.sites[i], so pos
// has to come from positions() with this same r and t. Accuracy figures that were not computed
// become null and keep their keys.
Json tojson(const Options& o, const StationTable& t, const RegionResult& r, const Positions& pos) {
  Json j = envelope(o);
  j["region"] = jstr(r.region);
  j["nsim"] = r.test.nsim;
  j["seed"] = r.test.seed;
  j["rho"] = jnum(r.rho);
  Json sites = Json::array();
  for (size_t i = 0; i < r.sites.size(); ++i) {
    const Site& s = r.sites[i];
    // position is the number for the reader, counted from 1, while jstation takes the row counted
    // from 0.
    sites.push_back({{"station", jstation(t, pos.sites[i] - 1)}, {"position", pos.sites[i]}, {"n", s.n}, {"mean", jnum(s.l1)},
                     {"l_cv", jnum(s.t)}, {"t3", jnum(s.t3)}, {"t4", jnum(s.t4)}, {"t5", jnum(s.t5)},
                     {"discordancy", jnum(r.D[i])}, {"discordant", static_cast<bool>(r.discordant[i])}});
  }
  j["sites"] = sites;
  Json excluded = Json::array();
  for (size_t i = 0; i < r.excluded.size(); ++i)
    excluded.push_back({{"station", jstation(t, pos.excluded[i] - 1)}, {"position", pos.excluded[i]}, {"reason", jstr(r.excluded[i].reason)}});
  j["excluded"] = excluded;
  j["discordancy_critical"] = jnum(r.Dcrit);
  const auto& a = r.test.avg;
  j["regional"] = {{"l_cv", jnum(a.t)}, {"t3", jnum(a.t3)}, {"t4", jnum(a.t4)}, {"t5", jnum(a.t5)}};
  const auto& k = r.test.kappa;
  j["kappa"] = {{"parameters", {{"xi", jnum(k.para.xi)}, {"alpha", jnum(k.para.alpha)}, {"k", jnum(k.para.k)},
                                {"h", jnum(k.para.h)}}},
                {"glo_fallback", k.glo}, {"code", k.code}, {"reason", kappareason(k)}};
  j["simulation_error"] = r.test.reason.empty() ? Json(nullptr) : jstr(r.test.reason);
  j["V"] = jvec({r.test.het.V.begin(), r.test.het.V.end()});
  j["H"] = jvec({r.test.het.H.begin(), r.test.het.H.end()});
  Json z = Json::object();
  for (const auto& g : r.test.gof) z[code(g.dist)] = {{"t4", jnum(g.tau4)}, {"Z", jnum(g.Z)}, {"accepted", g.accepted}};
  j["Z"] = z;
  j["t4_bias"] = jnum(r.test.B4);
  // The bias is taken off: a regional t4 of 0.15 with a bias of 0.02 gives 0.13.
  j["t4_corrected"] = jnum(a.t4 - r.test.B4);
  j["t4_sd"] = jnum(r.test.sigma4);
  // The value of dist serves as the index into curves, so the order of the curves has to agree
  // with the numbering of the distributions.
  const Fitted& c = r.curves[static_cast<size_t>(r.dist)];
  Json growth = jfitted(c);
  growth["dist"] = code(r.dist);
  growth["given"] = r.given;
  growth["accepted"] = r.accepted;
  growth["zorv_gev"] = jpara("gev", {r.zorvgev.begin(), r.zorvgev.end()});
  Json q = Json::array();
  for (size_t f = 0; f < r.T.size(); ++f) {
    // P is the exceedance probability in percent: a T of 50 gives 2.
    Json row = {{"T", jnum(r.T[f])}, {"P", jnum(100 / r.T[f])}, {"growth", jnum(quantile(c, r.F[f]))}};
    row.update(jbounds(r.accuracy ? &r.accuracy->curve[f] : nullptr));
    q.push_back(row);
  }
  growth["quantiles"] = q;
  j["growth"] = growth;
  Json curves = Json::object();
  for (const Fitted& f : r.curves) curves[code(f.dist)] = jfitted(f);
  j["curves"] = curves;
  Json sq = Json::array();
  for (size_t i = 0; i < r.sites.size(); ++i) {
    Json rows = Json::array();
    for (size_t f = 0; f < r.T.size(); ++f) {
      // A site quantile is the site's mean times the growth factor: a mean of 200 and a factor of
      // 2.5 give 500. The factor comes from the accuracy result when there is one, else from the
      // chosen curve.
      Json row = {{"T", jnum(r.T[f])}, {"P", jnum(100 / r.T[f])},
                  {"regional", r.accuracy ? jnum(r.sites[i].l1 * r.accuracy->growth[f]) : jnum(r.sites[i].l1 * quantile(c, r.F[f]))}};
      row.update(jbounds(r.accuracy ? &r.accuracy->sites[i][f] : nullptr));
      rows.push_back(row);
    }
    sq.push_back({{"station", jstation(t, pos.sites[i] - 1)}, {"position", pos.sites[i]}, {"quantiles", rows}});
  }
  j["site_quantiles"] = sq;
  // Null means that there is no accuracy result, which a count of 0 would hide.
  j["failed_simulations"] = r.accuracy ? Json(r.accuracy->failed) : Json(nullptr);
  j["accuracy_error"] = r.accuracy ? Json(nullptr) : jstr(r.accuracyreason);
  return j;
}

// Writes one table per call, picked by --table, with sites for an empty name. Each row has to fill
// as many cells as its header names, or end() throws.
void tocsv(const Options& o, const StationTable& t, const RegionResult& r, const Positions& pos, std::ostream& out) {
  const std::string table = o.get("table").empty() ? "sites" : o.get("table");
  const bool null = o.nonfinitenull;
  const Fitted& c = r.curves[static_cast<size_t>(r.dist)];
  if (table == "sites") {
    Csv csv(out, {"station", "position", "n", "mean", "l_cv", "t3", "t4", "t5", "discordancy", "discordant", "used", "reason"}, null);
    for (size_t i = 0; i < r.sites.size(); ++i) {
      const Site& s = r.sites[i];
      csv.text(stationtext(t, pos.sites[i] - 1)).integer(pos.sites[i]).integer(s.n).num(s.l1).num(s.t).num(s.t3).num(s.t4).num(s.t5);
      csv.num(r.D[i]).boolean(r.discordant[i]).boolean(true).empty();
      csv.end();
    }
    for (size_t i = 0; i < r.excluded.size(); ++i) {
      // The six statistics from n to t5 stay empty, then discordancy and discordant; with station,
      // position, used and reason that makes the 12 cells.
      csv.text(stationtext(t, pos.excluded[i] - 1)).integer(pos.excluded[i]).empty().empty().empty().empty().empty().empty();
      csv.empty().empty().boolean(false).text(r.excluded[i].reason);
      csv.end();
    }
  } else if (table == "growth") {
    Csv csv(out, {"dist", "T", "P", "growth", "rmse", "bias", "lower", "upper"}, null);
    for (size_t f = 0; f < r.T.size(); ++f) {
      const Bounds* b = r.accuracy ? &r.accuracy->curve[f] : nullptr;
      csv.text(code(r.dist)).num(r.T[f]).num(100 / r.T[f]).num(quantile(c, r.F[f]));
      // NaN comes out of num() as an empty cell, so missing bounds leave blanks and the row stays
      // eight cells long.
      csv.num(b ? b->rmse : NaN).num(b ? b->bias : NaN).num(b ? b->lower : NaN).num(b ? b->upper : NaN);
      csv.end();
    }
  } else if (table == "quantiles") {
    Csv csv(out, {"station", "position", "dist", "T", "P", "regional", "rmse", "bias", "lower", "upper"}, null);
    for (size_t i = 0; i < r.sites.size(); ++i)
      for (size_t f = 0; f < r.T.size(); ++f) {
        const Bounds* b = r.accuracy ? &r.accuracy->sites[i][f] : nullptr;
        csv.text(stationtext(t, pos.sites[i] - 1)).integer(pos.sites[i]).text(code(r.dist)).num(r.T[f]).num(100 / r.T[f]);
        // The factor is chosen as in tojson(), so that both forms give the same quantile; change
        // the two together.
        csv.num(r.sites[i].l1 * (r.accuracy ? r.accuracy->growth[f] : quantile(c, r.F[f])));
        csv.num(b ? b->rmse : NaN).num(b ? b->bias : NaN).num(b ? b->lower : NaN).num(b ? b->upper : NaN);
        csv.end();
      }
  } else if (table == "z") {
    Csv csv(out, {"dist", "t4", "Z", "accepted", "valid", "reason"}, null);
    for (size_t k = 0; k < r.test.gof.size(); ++k) {
      const auto& g = r.test.gof[k];
      const Fitted& f = r.curves[static_cast<size_t>(g.dist)];
      csv.text(code(g.dist)).num(g.tau4).num(g.Z).boolean(g.accepted).boolean(f.ok).text(f.reason);
      csv.end();
    }
  } else {
    throw UsageError("--table " + table + ": region has the tables sites, growth, quantiles and z");
  }
}

}  // namespace

// Options are checked before the table is read, so bad usage ends the run before the simulations.
// The results are written even when the status turns out as 3, which is why the two checks for it
// come last.
int region(const Options& o, Io& io) {
  const std::string& file = datafile(o);
  RegionOptions ro;
  if (const std::string n = o.get("nsim"); !n.empty()) {
    const double v = onenumber("--nsim", n);
    // The floor() test refuses 2.5 and NaN, the range refuses infinity, and what is left fits an
    // int.
    if (v != std::floor(v) || !(v >= 2 && v <= 1000000)) throw UsageError("--nsim " + n + ": the number of simulations is a whole number from 2 to 1000000");
    ro.nsim = static_cast<int>(v);
  }
  if (o.seedgiven) ro.seed = o.seed;
  if (!o.dist.empty()) {
    const std::string c = regionalcode(o.dist);
    if (c.empty()) throw UsageError("--dist: unknown distribution '" + o.dist + "' (glo, gev, gno, pe3 or gpa; glg, par, ln3 the same)");
    ro.dist = distfromcode(c);
  }
  if (o.periodsgiven) ro.T = o.s.retprd;
  if (const std::string rho = o.get("rho"); !rho.empty()) ro.rho = onenumber("--rho", rho);
  ro.threads = o.threads;
  if (const std::string why = checkoptions(ro); !why.empty()) throw UsageError(why);
  checkfigures(o, io);
  // The table name matters for CSV alone. It is checked here so that a wrong one is refused before
  // the long work rather than by tocsv() after it.
  if (o.csv && !o.get("table").empty()) {
    const std::string t = o.get("table");
    if (t != "sites" && t != "growth" && t != "quantiles" && t != "z")
      throw UsageError("--table " + t + ": region has the tables sites, growth, quantiles and z");
  }

  const StationTable table = readtable(file, io.err);
  ro.progress = [&io](double done) {
    io.progress.update("simulations", done);
    return true;
  };
  RegionResult r;
  try {
    r = analyseregion(table, ro);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  // Wipes the bar before the results or messages go to the same terminal.
  io.progress.done();
  const Positions pos = positions(r, table);
  if (o.json) io.out << jdump(tojson(o, table, r, pos)) << "\n";
  else if (o.csv) tocsv(o, table, r, pos, io.out);
  else
    for (const auto& l : regionreport(r)) io.out << l << '\n';
  if (!o.figures.empty()) writepictures(o, lmomdiagram(diagramdata(r)), "lmomdiagram", *io.writer);
  // Without sites this message takes precedence over the one on accuracy, and --allow-partial does
  // not lift it.
  if (r.sites.empty()) {
    io.err << "zorv: region: " << file << ": no site with at least 5 values, a positive mean and unequal values\n";
    return 3;
  }
  if (!r.accuracy && o.get("allow-partial").empty()) {
    io.err << "zorv: region: the accuracy section is left out: " << r.accuracyreason
           << " (--allow-partial accepts the result without it)\n";
    return 3;
  }
  return 0;
}

}  // namespace zorv::cli

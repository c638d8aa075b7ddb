// zorv nonstationary FILE --station S [--location V] [--scale V] [--covariate NAME] [--origin Y]
//   [--T LIST] [--year LIST] [--ci profile|delta] [--zeros adjust|include] [--json|--csv] [--figures DIR]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>

#include "cli/commands.hpp"
#include "cli/json.hpp"
#include "cli/output.hpp"
#include "records/read.hpp"
#include "trend/report.hpp"

namespace zorv::cli {

void nsoptions(CLI::App& app, Options& o) {
  // The parser binds each option to its element of o.own by reference. A std::map never moves its
  // elements, so earlier references stay valid while later names are inserted.
  for (const char* name : {"location", "scale", "covariate", "origin", "year", "ci"})
    app.add_option(std::string("--") + name, o.own[name]);
  addzeros(app, o);
}

namespace {

// Builds one object whose keys are the same for every model and outcome: whatever does not apply
// is written as null, so a reader need not test for missing keys.
Json nsjson(const Options& o, const trend::NsReport& r) {
  const trend::NsFit& f = r.cmp.fit;
  const bool ok = f.ok();
  Json params = Json::object(), se = Json::object();
  // A failed fit turns both numbers into NaN, which jnum writes as null.
  auto put = [&](const char* name, double v, double s) {
    params[name] = jnum(ok ? v : NaN);
    se[name] = jnum(ok ? s : NaN);
  };
  // Every parameter name always, null where the model does not fit it; sigma0 = exp(phi0).
  put("mu0", f.para(0), f.se(0));
  put("mu1", r.model.location ? f.para(1) : NaN, f.se(1));
  // The fit works on phi0, the log of the scale, so the standard error is carried over to first
  // order: se(sigma0) = exp(phi0) * se(phi0). With phi0 = 2 and se 0.1, sigma0 is 7.389 and its
  // error 0.739.
  put("sigma0", std::exp(f.para(2)), std::exp(f.para(2)) * f.se(2));
  put("phi0", f.para(2), f.se(2));
  put("phi1", r.model.scale ? f.para(3) : NaN, f.se(3));
  put("k", f.para(4), f.se(4));
  Json rows = Json::array();
  for (const auto& row : r.rows) {
    const trend::Level& z = row.level;
    Json e{{"year", row.year}, {"T", jnum(z.T)}};
    // Null in a year model, where the covariate is already given by "year".
    e["covariate_value"] = r.model.covariate != "year" ? jnum(z.c) : Json();
    e["q"] = jnum(z.q);
    e["se"] = jnum(z.se);
    e["lower"] = jnum(z.lower);
    e["upper"] = jnum(z.upper);
    e["profile_lower"] = jnum(z.plower);
    e["profile_upper"] = jnum(z.pupper);
    rows.push_back(e);
  }
  Json notes = Json::array();
  for (const auto& n : r.notes) notes.push_back(jstr(n));
  Json j = envelope(o);
  // A stationary model still holds "year" as its covariate name, hence the stationary() tests that
  // make covariate and origin null. The likelihood and comparison values are not masked when the
  // fit fails; "why" then gives the reason.
  const Json fields{{"station", jstr(r.station)},
         {"model", jstr(r.model.name())},
         {"covariate", r.model.stationary() ? Json() : jstr(r.model.covariate)},
         {"origin", r.model.stationary() || r.model.covariate != "year" ? Json() : jnum(f.origin)},
         {"shape", "k (k > 0: an upper bound; xi = -k)"},
         {"n", r.data.x.size()},
         {"zeros", r.data.zeros > 0 ? Json{{"count", r.data.zeros}, {"rule", "conditional probability adjustment"},
                                           {"p0", jnum(r.data.p0())}}
                                     : Json()},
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
  // The ordered Json appends new keys at the end, so the envelope's fields stay first and these
  // follow in the order listed above.
  for (auto it = fields.begin(); it != fields.end(); ++it) j[it.key()] = it.value();
  return j;
}

// Parameters, statistics and return levels share one table of eleven columns. Each row must fill
// all eleven cells, with empty() where a column does not apply, or later values shift under the
// wrong heading.
void nscsv(const Options& o, const trend::NsReport& r, std::ostream& out) {
  const trend::NsFit& f = r.cmp.fit;
  Csv t(out, {"kind", "name", "year", "T", "covariate", "value", "se", "lower", "upper", "profile_lower", "profile_upper"},
        o.nonfinitenull);
  auto stat = [&](const char* kind, const std::string& name, double v, double s) {
    t.text(kind).text(name).empty().empty().empty().num(v).num(s).empty().empty().empty().empty();
    t.end();
  };
  // Only parameters the model leaves free get a row, whereas the JSON names them all. The scale
  // appears here as its logarithm, without a sigma0 row.
  for (int i = 0; i < 5; ++i)
    if (f.free[i]) stat("param", trend::kParamNames[i], f.ok() ? f.para(i) : NaN, f.se(i));
  stat("stat", "nllh", f.nllh, NaN);
  stat("stat", "stationary_nllh", r.cmp.stationary.nllh, NaN);
  stat("stat", "lr_statistic", r.cmp.lr, NaN);
  stat("stat", "lr_p", r.cmp.lr_p, NaN);
  stat("stat", "aic", r.cmp.aic, NaN);
  for (const auto& row : r.rows) {
    const trend::Level& z = row.level;
    t.text("level").text("q").integer(row.year).num(z.T);
    if (r.model.covariate != "year")
      t.num(z.c);
    else
      t.empty();
    t.num(z.q).num(z.se).num(z.lower).num(z.upper).num(z.plower).num(z.pupper);
    t.end();
  }
}

}  // namespace

// Option mistakes are thrown before the data file is read, so they end the command without any
// analysis.
int nonstationary(const Options& o, Io& io) {
  const std::string& file = datafile(o);
  const std::string location = o.get("location"), scale = o.get("scale"), covariate = o.get("covariate");
  const std::string origin = o.get("origin"), years = o.get("year");
  const std::string ci = o.get("ci").empty() ? "profile" : o.get("ci");
  if (ci != "profile" && ci != "delta") throw UsageError("--ci " + ci + ": profile or delta");
  // The one covariate of the model.
  auto resolve = [&](const std::string& v) { return v == "covariate" ? covariate : v; };
  // The word "covariate" stands for the name given with --covariate: "--location covariate
  // --covariate nao" and "--location nao" both give lv = "nao".
  const std::string lv = resolve(location), sv = resolve(scale);
  // Without this check the unresolved word would become an empty text, which below means no trend,
  // and a stationary fit would be made instead.
  if ((location == "covariate" || scale == "covariate") && covariate.empty())
    throw UsageError("'covariate' needs --covariate NAME");
  if (!lv.empty() && !sv.empty() && lv != sv)
    throw UsageError("the location (" + lv + ") and the scale (" + sv + ") must follow the same covariate");
  trend::NsModel model;
  model.location = !lv.empty();
  model.scale = !sv.empty();
  // The stationary model takes "year" too, so the later comparisons with "year" treat it like a
  // year model.
  model.covariate = !lv.empty() ? lv : !sv.empty() ? sv : "year";
  if (model.stationary() && !covariate.empty())
    throw UsageError("--covariate " + covariate + " without --location or --scale: the stationary fit uses none");
  if (!origin.empty()) {
    const double y = onenumber("--origin", origin);
    if (model.covariate != "year") throw UsageError("--origin applies to year models only");
    model.origin = y;
  }
  const Vec Ts = o.periodsgiven ? o.s.retprd : Vec{2, 10, 100};
  std::vector<int> ys;
  if (!years.empty()) {
    const Vec v = parselist(years);
    if (v.empty()) throw UsageError("--year " + years + ": a list of years");
    for (double y : v) {
      // NaN fails the first test and infinities the second. The bound also keeps the cast to int
      // defined.
      if (y != std::floor(y) || std::abs(y) > 1e6) throw UsageError("--year " + years + ": whole years");
      ys.push_back(static_cast<int>(y));
    }
  }
  checkfigures(o, io);
  const records::Collection c = records::read_records(file);
  // A file with several stations, or none, is refused here rather than one being chosen unasked.
  if (o.station.empty() && c.stations.size() != 1)
    throw UsageError(file + " has " + std::to_string(c.stations.size()) + " stations: name one with --station");
  const auto picked = pickedstations(o, c, "1");
  // --station may select several, for instance with "all". The check also guarantees that
  // picked[0] exists.
  if (picked.size() != 1) throw UsageError("nonstationary fits one station at a time");
  const records::Station* st = picked[0];
  trend::NsReport r;
  try {
    r = trend::nsanalysis(*st, model, Ts, ys, ci == "profile", o.s.zeros == ZeroRule::Adjust);
  } catch (const std::invalid_argument& e) {
    // Turns a request the analysis rejects into a command-line mistake, status 2.
    throw UsageError(e.what());
  }
  // JSON wins if both formats are set. The result is written before the fit is checked, so a
  // failed fit still gives output.
  if (o.json)
    io.out << jdump(nsjson(o, r)) << "\n";
  else if (o.csv)
    nscsv(o, r, io.out);
  else
    for (const auto& l : trend::nslines(r)) io.out << l << '\n';
  // Needs a non-null io.writer whenever --figures is given.
  if (!o.figures.empty()) writepictures(o, trend::levelfigure(r), st->id + "_levels", *io.writer);
  if (!r.cmp.fit.ok()) {
    // The reason goes to err, so the JSON or CSV on out stays parseable.
    io.err << "zorv: nonstationary: station " << st->id << ": " << r.cmp.fit.why << "\n";
    return 3;
  }
  return 0;
}

}  // namespace zorv::cli

// zorv trend: Mann-Kendall, Sen's slope and Pettitt per station with years, and
// the field significance of the share of stations with a trend.
#include <CLI/CLI.hpp>
#include <cmath>

#include "cli/commands.hpp"
#include "cli/json.hpp"
#include "cli/output.hpp"
#include "records/read.hpp"
#include "trend/report.hpp"

namespace zorv::cli {

// Both settings land in o.own as text for trend() to interpret. The callback and the option hold
// references into o, so o must outlive the parsing. Without --B the entry is an empty string,
// which trend() takes as not given.
void trendoptions(CLI::App& app, Options& o) {
  app.add_flag_function("--hr", [&o](std::int64_t) { o.own["hr"] = "1"; });
  app.add_option("--B", o.own["B"]);
}

// The pointers returned point into c.stations, so c must outlive them and its vector must not be
// resized meanwhile. The fallback applies only when o.station is empty.
std::vector<const records::Station*> pickedstations(const Options& o, const records::Collection& c,
                                                    const std::string& fallback) {
  std::vector<std::string> ids;
  for (const auto& s : c.stations) ids.push_back(s.id);
  std::vector<const records::Station*> out;
  // The selected positions count from 1, so position 1 is c.stations[0].
  for (int p : selectstations(o.station.empty() ? fallback : o.station, ids, o.stationopt))
    out.push_back(&c.stations[static_cast<size_t>(p - 1)]);
  return out;
}

namespace {

Json year(int y) { return y == records::kNoYear ? Json() : Json(y); }

// A missing year and a test without a finite p become null, so "significant" has three states:
// true, false and not decided.
Json trendjson(const trend::TrendResult& r) {
  Json mk{{"S", jnum(r.mk.S)}, {"var", jnum(r.mk.var)}, {"z", jnum(r.mk.z)}, {"p", jnum(r.mk.p)},
          {"tau", jnum(r.mk.tau)}, {"tau_a", jnum(r.mk.tau_a)}, {"tie_groups", r.mk.ties}};
  mk["hamed_rao"] = std::isfinite(r.mk.hr_factor)
                        ? Json{{"factor", jnum(r.mk.hr_factor)}, {"z", jnum(r.mk.hr_z)}, {"p", jnum(r.mk.hr_p)}}
                        : Json();  // null: not asked for (--hr) or not defined
  Json notes = Json::array();
  for (const auto& n : r.notes) notes.push_back(jstr(n));
  return {{"station", jstr(r.station)},
          {"n", r.n},
          {"first_year", year(r.first_year)},
          {"last_year", year(r.last_year)},
          {"mann_kendall", mk},
          {"sen", {{"slope_per_year", jnum(r.sen.slope)}, {"lower", jnum(r.sen.lower)}, {"upper", jnum(r.sen.upper)}}},
          {"pettitt", {{"K", jnum(r.pettitt.K)}, {"year", year(r.pettitt.year)}, {"p", jnum(r.pettitt.p)}}},
          {"significant", std::isfinite(r.mk.p) ? Json(r.significant()) : Json()},
          {"unit", jstr(r.unit)},
          {"notes", notes}};
}

}  // namespace

int trend(const Options& o, Io& io) {
  const std::string& file = datafile(o);
  const bool hr = !o.get("hr").empty();
  int B = 999;
  // An empty value keeps the default of 999.
  if (const std::string b = o.get("B"); !b.empty()) {
    const double v = onenumber("--B", b);
    // 99.5 fails because its floor is 99, NaN because it never equals itself, and infinity at the
    // range test. This has to come before the cast, since converting an out-of-range double to int
    // is undefined.
    if (v != std::floor(v) || !(v >= 0 && v <= 100000)) throw UsageError("--B " + b + ": a whole number from 0 to 100000");
    B = static_cast<int>(v);
  }
  checkfigures(o, io);
  const records::Collection c = records::read_records(file);
  const auto picked = pickedstations(o, c, "all");
  std::vector<trend::TrendResult> rs;
  std::vector<trend::Series> region;
  // rs and region are filled in step, so the same index means the same station in both.
  for (const records::Station* s : picked) {
    rs.push_back(trend::trendtest(*s, hr));
    region.push_back(trend::series(*s));
  }
  // With one station field keeps its initial values, so each use of it below depends on this flag.
  const bool withfield = picked.size() > 1;
  trend::FieldSignificance field;
  // Seed 1 stands in when none was given, so the arguments do not vary between runs. The level
  // 0.05 is written out again in the JSON and must be changed in both places.
  if (withfield) field = trend::fieldsignificance(region, 0.05, B, o.seedgiven ? o.seed : 1);
  if (o.json) {
    Json j = envelope(o);
    Json arr = Json::array();
    for (const auto& r : rs) arr.push_back(trendjson(r));
    j["trend"] = arr;
    j["field_significance"] = nullptr;  // one station: no field
    if (withfield)
      j["field_significance"] = {{"stations", field.stations}, {"significant", field.significant},
                                 {"share", jnum(field.share)}, {"p", jnum(field.p)},
                                 {"B", field.B},               {"seed", field.seed},
                                 {"level", 0.05}};
    io.out << jdump(j) << "\n";
  } else if (o.csv) {
    // Cells are written by position: each row below must fill these 20 columns in this order. The
    // field significance has no column here.
    Csv t(io.out,
          {"station", "n", "first_year", "last_year", "S", "var", "z", "p", "tau", "tau_a", "sen_slope_per_year",
           "sen_lower", "sen_upper", "pettitt_K", "pettitt_year", "pettitt_p", "hr_factor", "hr_z", "hr_p",
           "significant"},
          o.nonfinitenull);
    // Either branch writes exactly one cell, so a missing year does not shift the columns after
    // it. The explicit return type keeps a reference to t where plain auto would copy it.
    auto yr = [&](int y) -> Csv& { return y == records::kNoYear ? t.empty() : t.integer(y); };
    for (const auto& r : rs) {
      t.text(r.station).integer(r.n);
      yr(r.first_year);
      yr(r.last_year);
      t.num(r.mk.S).num(r.mk.var).num(r.mk.z).num(r.mk.p).num(r.mk.tau).num(r.mk.tau_a);
      t.num(r.sen.slope).num(r.sen.lower).num(r.sen.upper).num(r.pettitt.K);
      yr(r.pettitt.year);
      t.num(r.pettitt.p).num(r.mk.hr_factor).num(r.mk.hr_z).num(r.mk.hr_p);
      // An empty cell keeps a station without a finite p apart from one tested and found not
      // significant.
      if (std::isfinite(r.mk.p))
        t.boolean(r.significant());
      else
        t.empty();
      t.end();
    }
  } else {
    // A null pointer tells trendlines that there is no field result.
    for (const auto& l : trend::trendlines(rs, withfield ? &field : nullptr)) io.out << l << '\n';
  }
  // Figures come in addition to whichever output was chosen above, and io.writer must be set
  // whenever o.figures is not empty.
  if (!o.figures.empty()) writepictures(o, trend::slopefigure(rs, c.name), "trendslopes", *io.writer);
  return 0;
}

}  // namespace zorv::cli

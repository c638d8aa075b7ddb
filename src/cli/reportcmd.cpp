// zorv report: station reports as text or JSON, and their figures.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <tbb/global_control.h>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/session.hpp"
#include "cli/batch.hpp"
#include "cli/commands.hpp"
#include "cli/json.hpp"
#include "cli/output.hpp"
#include "distributions/family.hpp"
#include "shell/cnumber.hpp"
#include "plots/timeseries.hpp"
#include "records/table.hpp"
#include "shell/station.hpp"
#include "uncertainty/intervals.hpp"

namespace zorv::cli {

namespace {

bool built(const Family& f, int m) {
  return m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

// The quantile rows; the same keys with or without intervals.
Json jquantiles(const StationResult& res) {
  Json rows = Json::array();
  const bool ci = res.ci.method != 0;
  for (const auto& q : res.quantiles)
    rows.push_back({{"T", jnum(q.T)},
                    {"P", jnum(100 / q.T)},  // exceedance probability in percent
                    {"regional", jnum(q.regional)},
                    {"at_site", jnum(q.atsite)},
                    {"observed", jnum(q.observed)},
                    {"se", q.sereason.empty() ? jnum(q.se.real()) : Json(nullptr)},
                    {"se_imaginary", q.se.imag() != 0},
                    {"se_reason", q.sereason.empty() ? Json(nullptr) : jstr(q.sereason)},
                    {"ci_lower", ci ? jnum(q.cilower) : Json(nullptr)},
                    {"ci_upper", ci ? jnum(q.ciupper) : Json(nullptr)}});
  return rows;
}

Json jstats(const StationStats& st) {
  const bool l = st.lmoments;
  auto pick = [](bool on, double v) { return on ? jnum(v) : Json(nullptr); };
  auto ratios = [&](const std::array<double, 3>& r) {
    return Json{{"cv", pick(!l, r[0])}, {"cs", pick(!l, r[1])}, {"ck", pick(!l, r[2])},
                {"l_cv", pick(l, r[0])}, {"l_cs", pick(l, r[1])}, {"l_ck", pick(l, r[2])}};
  };
  return {{"mean", jnum(st.mean)}, {"sd", pick(!l, st.sd)}, {"l2", pick(l, st.l2)},
          {"at_site", ratios(st.atsite)}, {"regional", ratios(st.regional)}};
}

Json jtests(const StationResult& res) {
  if (!res.tests || !res.tests->ran) return nullptr;
  const GofResult& g = *res.tests;
  auto one = [](double stat, double p) { return Json{{"statistic", jnum(stat)}, {"p", jnum(p)}, {"accepted", p > 0.05}}; };
  return Json{{"chi2", one(g.bb, g.chip)}, {"ks", one(g.ff1, g.klomop)}};
}

// Writes the figures of one analysis into the folder: the probability plot as
// <stem>_s<position>_<code>_<method>_plot, the region's diagrams once per method.
void writefigures(const Options& o, int sn, int d, int m, const std::vector<Figure>& figs, const FigureWriter& writer,
                  std::set<std::string>& written) {
  for (const Figure& f : figs) {
    const std::string name = f.number == 4 ? "s" + std::to_string(sn) + "_" + family(d).code + "_" + methodname(m) + "_plot"
        : f.number == kRecordFigure ? "s" + std::to_string(sn) + "_record"
        : std::string(methodname(m)) + "_diagram" + std::to_string(f.number);
    if (!written.insert(name).second) continue;
    writepictures(o, f, name, writer);
  }
}

}  // namespace

void reportoptions(CLI::App& c, Options& o) {
  c.add_option("--dist", o.dist);
  addfitoptions(c, o);
  addzeros(c, o);
  addhistory(c, o);
  addci(c, o);
}

namespace {

// One JSON object of an analysis: the same keys whether it ran or stopped.
Json janalysis(const Options& o, const StationTable& t, int sn, int d, int m, const StationResult* res,
               const std::string& error, const std::vector<std::string>& lines) {
  const size_t i = static_cast<size_t>(sn - 1);
  const std::string code = family(d).code;
  Json j = envelope(o);
  Json years = nullptr;  // null: the file has no years
  if (const std::vector<int> y = records::years_of(t, sn - 1); !y.empty()) years = y;
  j.update({{"station", jstation(t, sn - 1)}, {"position", sn}, {"n", jnum(t.nobs[i])}, {"years", years},
            {"dist", code}, {"method", methodname(m)}});
  if (res) {
    j.update({{"statistics", jstats(res->stats)},
              {"parameters", {{"names", paranames(code)}, {"at_site", jpara(code, res->spara)},
                              {"regional", jpara(code, res->rpara)}}},
              {"at_site", jvec(res->spara)}, {"regional", jvec(res->rpara)}, {"valid", res->valid},
              {"ml_stage", res->mlstage == 1 ? Json("newton") : res->mlstage == 2 ? Json("profile") : Json(nullptr)},
              {"quantiles", jquantiles(*res)}, {"tests", jtests(*res)}});
    Json ci = nullptr;
    if (res->ci.method != 0) {
      const StationCi& c = res->ci;
      const bool boot = c.method == 1;
      ci = {{"method", c.method == 2 ? "profile" : "bootstrap"}, {"level", jnum(c.level)},
            {"B", boot ? Json(c.iv.B) : Json(nullptr)}, {"seed", boot ? Json(c.seed) : Json(nullptr)},
            {"failed", boot ? Json(c.iv.failed) : Json(nullptr)}, {"note", c.iv.ok() ? Json(nullptr) : jstr(c.iv.note)}};
    }
    j["ci"] = ci;
    j["zeros"] = res->zeros > 0 ? Json{{"count", res->zeros}, {"rule", "conditional probability adjustment"},
                                       {"p0", jnum(double(res->zeros) / res->n)}}
                                 : Json(nullptr);
    j["regional_reason"] = res->regionalwhy.empty() ? Json(nullptr) : jstr(res->regionalwhy);
    j["history"] = res->history.empty() ? Json(nullptr) : jstr(res->history);
    j["error"] = nullptr;
    j["reason"] = res->valid ? Json(nullptr)
                             : jstr(res->why.empty() ? "the fit is not a valid distribution (the report says why)" : res->why);
    j["support_note"] = res->supportnote.empty() ? Json(nullptr) : jstr(res->supportnote);
  } else {
    const std::vector<double> none(paranames(code).size(), NaN);
    j.update({{"statistics", jstats({})},
              {"parameters", {{"names", paranames(code)}, {"at_site", jpara(code, none)}, {"regional", jpara(code, none)}}},
              {"at_site", jvec(none)}, {"regional", jvec(none)}, {"valid", false}, {"ml_stage", nullptr},
              {"quantiles", Json::array()}, {"tests", nullptr}, {"ci", nullptr}, {"zeros", nullptr},
              {"regional_reason", nullptr}, {"history", nullptr}, {"error", jstr(error)},
              {"reason", jstr(error)}, {"support_note", nullptr}});
  }
  if (o.withreport) j["report"] = jlines(lines);
  return j;
}

const std::vector<std::string> quantilecolumns{"station", "position", "dist", "method", "T", "P", "regional",
                                               "at_site", "observed", "se", "se_imaginary", "se_reason",
                                               "ci_lower", "ci_upper", "valid", "error"};

// The long-form quantile rows of one analysis (one row with the error when it
// stopped or has no quantile).
std::string csvanalysis(const Options& o, const StationTable& t, int sn, int d, int m, const StationResult* res,
                        const std::string& error) {
  std::ostringstream s;
  Csv csv(s, quantilecolumns, o.nonfinitenull);
  s.str("");
  auto lead = [&]() -> Csv& { return csv.text(stationtext(t, sn - 1)).integer(sn).text(family(d).code).text(methodname(m)); };
  if (!res || res->quantiles.empty()) {
    lead().empty().empty().empty().empty().empty().empty().empty().empty().empty().empty();
    csv.boolean(res && res->valid).text(error);
    csv.end();
  } else {
    const bool ci = res->ci.method != 0;
    for (const auto& q : res->quantiles) {
      lead().num(q.T).num(100 / q.T).num(q.regional).num(q.atsite).num(q.observed);
      csv.num(q.sereason.empty() ? q.se.real() : NaN).boolean(q.se.imag() != 0).text(q.sereason);
      csv.num(ci ? q.cilower : NaN).num(ci ? q.ciupper : NaN).boolean(res->valid).empty();
      csv.end();
    }
  }
  return s.str();
}

}  // namespace

int report(const Options& o, Io& io) {

  const std::string& file = datafile(o);
  checkfigures(o, io);
  if (o.s.ci.method == 1) {
    if (const std::string no = resamplesrefusal(o.s.ci.B, o.s.ci.level); !no.empty()) throw UsageError("--B: " + no);
    if (const std::string w = resampleswarning(o.s.ci.B); !w.empty()) io.err << "zorv: warning: --B: " << w << "\n";
  }
  Regions regions(std::make_shared<const StationTable>(readtable(file, io.err)));
  const StationTable& t = regions.table();

  const std::vector<int> stations = stationsof(o, t, "1");

  const std::string distlist = o.dist.empty() ? "gev" : o.dist;
  const bool alldists = distlist == "all", allmethods = o.meth == "all";
  std::vector<int> dists;
  if (alldists) {
    for (int k = 1; k <= ndist; ++k) dists.push_back(k);
  } else {
    for (const auto& c : split(distlist, ',')) dists.push_back(distnumber("--dist", c));
  }
  std::vector<int> methods;
  if (allmethods) {
    methods = {1, 2, 3};
  } else {
    for (const auto& m : split(o.meth, ',')) {
      if (m == "ml") methods.push_back(1);
      else if (m == "mom") methods.push_back(2);
      else if (m == "pwm") methods.push_back(3);
      else throw UsageError("--method: unknown method '" + m + "' (ml, mom, pwm or all)");
    }
  }

  // Combinations that cannot run: refused when asked for by name, skipped in "all".
  std::vector<std::pair<int, int>> runs;
  for (int d : dists)
    for (int m : methods) {
      const Family& f = family(d);
      if (d > 13 && m != 3) {
        if (alldists || allmethods) continue;
        throw UsageError(std::string("the Wakeby distribution ") + f.code + " is fitted by pwm only");
      }
      if (!built(f, m)) {
        if (alldists) {
          io.err << "zorv: skipped " << f.code << " with " << methodname(m) << ": not available yet\n";
          continue;
        }
        throw UsageError(std::string("distribution ") + f.code + " with " + methodname(m) + " is not available yet");
      }
      runs.push_back({d, m});
    }

  warnpositions(o, t, stations, io.err);

  int status = 0;
  std::set<std::string> written;
  // Station after station, each with every run; the figures are written by one thread.
  auto analysis = [&](size_t k) {
    const int sn = stations[k / runs.size()];
    const auto [d, m] = runs[k % runs.size()];
    BatchOutput b;
    std::ostringstream out, err;
    io.progress.update("station " + std::to_string(sn) + " (" + std::to_string(k + 1) + " of " +
                           std::to_string(stations.size() * runs.size()) + ")",
                       static_cast<double>(k) / static_cast<double>(stations.size() * runs.size()));
    {
      Settings s = o.s;
      if (o.seedgiven) s.ci.seed = o.seed;
      s.sn = sn;
      s.distno = d;
      s.method = m;
      Recorder rec;
      rec.keepfigures = !o.figures.empty();
      std::string error;
      // The diagrams are drawn as on loading, when figures are wanted.
      auto res = runstation(regions, s, o.figures.empty() ? 0 : 1, rec, error);
      if (!o.figures.empty()) writefigures(o, sn, d, m, rec.figures, *io.writer, written);
      if (!res) {
        b.status = 3;
        err << "zorv: station " << sn << ", " << family(d).code << ", " << methodname(m) << ": " << error << "\n";
      }
      const StationResult* r = res ? &*res : nullptr;
      if (o.json) out << jdump(janalysis(o, t, sn, d, m, r, error, rec.lines)) << '\n';
      else if (o.csv) out << csvanalysis(o, t, sn, d, m, r, error);
      else
        for (const auto& l : rec.lines) out << l << '\n';
    }
    b.out = out.str();
    b.err = err.str();
    return b;
  };
  if (o.csv) Csv(io.out, quantilecolumns, o.nonfinitenull);  // the header
  const size_t total = stations.size() * runs.size();
  // Memory grows with the threads times the record length: fewer threads on huge records,
  // for the intervals inside an analysis too.
  double longest = 0;
  for (int sn : stations) longest = std::max(longest, t.nobs[static_cast<size_t>(sn - 1)]);
  const int threads = memorythreads(o.figures.empty() ? o.threads : 1, longest, freememory(), io.err);
  std::optional<tbb::global_control> limit;
  if (threads > 0 && threads != o.threads) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
  runordered(total, threads, analysis, [&](BatchOutput&& b) {
    io.out << b.out;
    checkoutput(io.out);  // a failed write ends the run
    io.err << b.err;
    status = std::max(status, b.status);
  });
  return status;
}

}  // namespace zorv::cli

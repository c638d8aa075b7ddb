// zorv report: station reports as text or JSON, and their figures.
#include <algorithm>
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
#include "distributions/family.hpp"
#include "shell/cnumber.hpp"
#include "shell/station.hpp"
#include "uncertainty/intervals.hpp"

namespace zorv::cli {

namespace {

bool built(const Family& f, int m) {
  return m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

Json jquantiles(const StationResult& res) {
  Json rows = Json::array();
  for (const auto& q : res.quantiles)
    rows.push_back({{"T", jnum(q.T)},
                    {"P", jnum(q.P)},
                    {"regional", jnum(q.regional)},
                    {"at_site", jnum(q.atsite)},
                    {"observed", jnum(q.observed)},
                    {"se", jnum(q.se.real())},
                    {"se_imaginary", q.se.imag() != 0}});
  if (res.ci.method != 0)
    for (size_t k = 0; k < res.quantiles.size(); ++k)
      rows[k]["ci"] = Json::array({jnum(res.quantiles[k].cilower), jnum(res.quantiles[k].ciupper)});
  return rows;
}

Json jvec(const Vec& v) {
  Json items = Json::array();
  for (double x : v) items.push_back(jnum(x));
  return items;
}

Json jtests(const StationResult& res) {
  if (!res.tests || !res.tests->ran) return nullptr;
  const GofResult& g = *res.tests;
  auto one = [](double stat, double p) { return Json{{"statistic", jnum(stat)}, {"p", jnum(p)}, {"accepted", p > 0.05}}; };
  return Json{{"chi2", one(g.bb, g.chip)}, {"ks", one(g.ff1, g.klomop)}};
}

Json jlines(const std::vector<std::string>& lines) {
  Json items = Json::array();
  for (const auto& l : lines) items.push_back(jstr(l));
  return items;
}

// Writes the figures of one analysis into the folder: the probability plot as
// <stem>_s<position>_<code>_<method>_plot, the region's diagrams once per method.
void writefigures(const Options& o, int sn, int d, int m, const std::vector<Figure>& figs, const FigureWriter& writer,
                  std::set<std::string>& written) {
  for (const Figure& f : figs) {
    const std::string name = f.number == 4
        ? "s" + std::to_string(sn) + "_" + family(d).code + "_" + methodname(m) + "_plot"
        : std::string(methodname(m)) + "_diagram" + std::to_string(f.number);
    if (!written.insert(name).second) continue;
    writepictures(o, f, name, writer);
  }
}

}  // namespace

int report(const Options& o, Io& io) {
  const std::string& file = datafile(o);
  checkfigures(o, io);
  if (o.s.ci.method == 1) {
    if (const std::string no = resamplesrefusal(o.s.ci.B, o.s.ci.level); !no.empty()) throw UsageError("--B: " + no);
    if (const std::string w = resampleswarning(o.s.ci.B); !w.empty()) io.err << "zorv: warning: --B: " << w << "\n";
  }
  Regions regions(std::make_shared<const StationTable>(qload(file)));
  const StationTable& t = regions.table();

  std::vector<int> stations;
  if (o.station == "all") {
    for (int k = 1; k <= t.ns(); ++k) stations.push_back(k);
  } else {
    const double v = onenumber("--station", o.station);
    if (v != std::floor(v) || v < 1 || v > t.ns())
      throw UsageError("--station " + o.station + ": the file has stations 1 to " + std::to_string(t.ns()));
    stations.push_back(static_cast<int>(v));
  }

  const bool alldists = o.dist == "all", allmethods = o.meth == "all";
  std::vector<int> dists;
  if (alldists) {
    for (int k = 1; k <= ndist; ++k) dists.push_back(k);
  } else {
    for (const auto& c : split(o.dist, ',')) dists.push_back(distnumber("--dist", c));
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

  Vec dropped;
  for (double T : o.s.retprd)
    if (!(T > 1.1)) dropped.push_back(T);
  if (!dropped.empty())
    io.err << "zorv: warning: --T: return periods of 1.1 or less get no row, dropped: " << cnums(dropped) << "\n";
  warnpositions(o, t, stations, io.err);

  int status = 0;
  std::set<std::string> written;
  // Station after station, each with every run; the figures are written by one thread.
  auto analysis = [&](size_t k) {
    const int sn = stations[k / runs.size()];
    const auto [d, m] = runs[k % runs.size()];
    BatchOutput b;
    std::ostringstream out, err;
    {
      Settings s = o.s;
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
      if (!o.json) {
        for (const auto& l : rec.lines) out << l << '\n';
        b.out = out.str();
        b.err = err.str();
        return b;
      }
      Json j;
      if (!res) {
        j = {{"position", sn}, {"dist", family(d).code}, {"method", methodname(m)}, {"error", jstr(error)},
             {"report", jlines(rec.lines)}};
      } else {
        j = {{"station", jnum(res->station)}, {"position", sn}, {"n", res->n}, {"dist", jstr(res->dist)},
             {"method", methodname(m)}, {"at_site", jvec(res->spara)}, {"regional", jvec(res->rpara)},
             {"valid", res->valid}, {"reason", res->why.empty() ? Json(nullptr) : jstr(res->why)},
             {"support_note", res->supportnote.empty() ? Json(nullptr) : jstr(res->supportnote)},
             {"ml_stage", res->mlstage == 1 ? Json("newton") : res->mlstage == 2 ? Json("profile") : Json(nullptr)},
             {"quantiles", jquantiles(*res)}, {"tests", jtests(*res)},
             {"report", jlines(rec.lines)}};
        if (res->zeros > 0)
          j["zeros"] = {{"count", res->zeros}, {"rule", "conditional probability adjustment"},
                        {"p0", jnum(double(res->zeros) / res->n)}};
        j["regional_reason"] = res->regionalwhy.empty() ? Json(nullptr) : jstr(res->regionalwhy);
        if (res->ci.method != 0) {
          const StationCi& c = res->ci;
          j["ci"] = {{"method", c.method == 2 ? "profile" : "bootstrap"}, {"level", jnum(c.level)}};
          if (c.method == 1) j["ci"].update({{"B", c.iv.B}, {"seed", c.seed}, {"failed", c.iv.failed}});
          j["ci"]["note"] = c.iv.ok() ? Json(nullptr) : jstr(c.iv.note);
        }
      }
      out << jdump(j) << '\n';
    }
    b.out = out.str();
    b.err = err.str();
    return b;
  };
  runordered(stations.size() * runs.size(), o.figures.empty() ? o.threads : 1, analysis, [&](BatchOutput&& b) {
    io.out << b.out;
    io.err << b.err;
    status = std::max(status, b.status);
  });
  return status;
}

}  // namespace zorv::cli

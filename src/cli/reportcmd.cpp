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

// Method 1 is ml, 2 is mom and anything else counts as pwm, as report() numbers them; a null
// fitting function means that the distribution lacks that method.
bool built(const Family& f, int m) {
  return m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

// The quantile rows; the same keys with or without intervals.
void jquantiles(JsonOut& j, const StationResult& res) {
  j.array();
  const bool ci = res.ci.method != 0;
  for (const auto& q : res.quantiles) {
    // An empty sereason means that there is a standard error. It is kept as a complex number: the
    // real part goes out as se, and a nonzero imaginary part only sets se_imaginary.
    const bool se = q.sereason.empty();
    j.object().key("T").num(q.T).key("P").num(100 / q.T);  // exceedance probability in percent
    j.key("regional").num(q.regional).key("at_site").num(q.atsite).key("observed").num(q.observed);
    j.key("se").numor(se, q.se.real()).key("se_imaginary").boolean(q.se.imag() != 0);
    j.key("se_reason").stror(!se, q.sereason);
    j.key("ci_lower").numor(ci, q.cilower).key("ci_upper").numor(ci, q.ciupper).end();
  }
  j.end();
}

void jstats(JsonOut& j, const StationStats& st) {
  const bool l = st.lmoments;
  // The three slots hold ordinary or L-moment ratios, depending on st.lmoments. Both sets of keys
  // are written each time, and the condition passed along says which set has the values.
  auto ratios = [&](const std::array<double, 3>& r) {
    j.object().key("cv").numor(!l, r[0]).key("cs").numor(!l, r[1]).key("ck").numor(!l, r[2]);
    j.key("l_cv").numor(l, r[0]).key("l_cs").numor(l, r[1]).key("l_ck").numor(l, r[2]).end();
  };
  j.object().key("mean").num(st.mean).key("sd").numor(!l, st.sd).key("l2").numor(l, st.l2);
  j.key("at_site");
  ratios(st.atsite);
  j.key("regional");
  ratios(st.regional);
  j.end();
}

void jtests(JsonOut& j, const StationResult& res) {
  if (!res.tests || !res.tests->ran) {
    j.null();
    return;
  }
  const GofResult& g = *res.tests;
  auto one = [&](double stat, double p) {
    // Accepted at the 5 percent level: a p of 0.05 itself is refused, and so is NaN.
    j.object().key("statistic").num(stat).key("p").num(p).key("accepted").boolean(p > 0.05).end();
  };
  j.object().key("chi2");
  one(g.bb, g.chip);
  j.key("ks");
  one(g.ff1, g.klomop);
  j.end();
}

// Writes the figures of one analysis into the folder: the probability plot as
// <stem>_s<position>_<code>_<method>_plot, the region's diagrams once per method.
void writefigures(const Options& o, int sn, int d, int m, const std::vector<Figure>& figs, const FigureWriter& writer,
                  std::set<std::string>& written) {
  for (const Figure& f : figs) {
    // The name holds just what tells one figure from another: station, distribution and method for
    // the plot numbered 4, the station alone for the record, and method and figure number for the
    // diagrams.
    const std::string name = f.number == 4 ? "s" + std::to_string(sn) + "_" + family(d).code + "_" + methodname(m) + "_plot"
        : f.number == kRecordFigure ? "s" + std::to_string(sn) + "_record"
        : std::string(methodname(m)) + "_diagram" + std::to_string(f.number);
    // The set is shared by the analyses of a run, so a diagram that comes up again for the next
    // station is written once, the first time. It has no lock, so report() has to stay on one
    // thread when figures are wanted.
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

// One JSON object of an analysis, appended to out: the same keys whether it
// ran or stopped.
void janalysis(std::string& out, const Options& o, const StationTable& t, int sn, int d, int m,
               const StationResult* res, const std::string& error, const std::vector<std::string>& lines) {
  const size_t i = static_cast<size_t>(sn - 1);
  const std::string code = family(d).code;
  JsonOut j(out);
  j.object().key("schema").integer(jsonschema).key("command").str(o.command);
  j.key("file").stror(!o.files.empty(), o.files.empty() ? "" : o.files[0]).key("version").str(ZORV_VERSION);
  j.key("station").tree(jstation(t, sn - 1)).key("position").integer(sn).key("n").num(t.nobs[i]);
  j.key("years");
  if (const std::vector<int> y = records::years_of(t, sn - 1); !y.empty()) {  // null: the file has no years
    j.array();
    for (int v : y) j.integer(v);
    j.end();
  } else {
    j.null();
  }
  j.key("dist").str(code).key("method").str(methodname(m));
  const std::vector<std::string>& names = paranames(code);
  auto para = [&](const std::vector<double>& v) {
    j.object();
    // Names beyond the end of v get NaN, so a short vector still gives each parameter name.
    for (size_t k = 0; k < names.size(); ++k) j.key(names[k]).num(k < v.size() ? v[k] : NaN);
    j.end();
  };
  auto vec = [&](const std::vector<double>& v) {
    j.array();
    for (double x : v) j.num(x);
    j.end();
  };
  // Writes each set twice: by name inside the parameters object, then as plain arrays under
  // at_site and regional one level up. The end() after the second para() closes parameters, so the
  // order of calls matters.
  auto parameters = [&](const std::vector<double>& at, const std::vector<double>& reg) {
    j.key("parameters").object().key("names").array();
    for (const auto& n : names) j.str(n);
    j.end().key("at_site");
    para(at);
    j.key("regional");
    para(reg);
    j.end().key("at_site");
    vec(at);
    j.key("regional");
    vec(reg);
  };
  // The key is written here and its value by the first call of either branch, so both have to
  // begin with jstats().
  j.key("statistics");
  if (res) {
    jstats(j, res->stats);
    parameters(res->spara, res->rpara);
    j.key("valid").boolean(res->valid).key("ml_stage");
    if (res->mlstage == 1 || res->mlstage == 2) j.str(res->mlstage == 1 ? "newton" : "profile");
    else j.null();
    j.key("quantiles");
    jquantiles(j, *res);
    j.key("tests");
    jtests(j, *res);
    j.key("ci");
    if (res->ci.method != 0) {
      const StationCi& c = res->ci;
      const bool boot = c.method == 1;
      j.object().key("method").str(c.method == 2 ? "profile" : "bootstrap").key("level").num(c.level);
      j.key("B");
      boot ? j.integer(c.iv.B) : j.null();
      j.key("seed");
      boot ? j.tree(Json(c.seed)) : j.null();
      j.key("failed");
      boot ? j.integer(c.iv.failed) : j.null();
      j.key("note").stror(!c.iv.ok(), c.iv.note).end();
    } else {
      j.null();
    }
    j.key("zeros");
    // p0 is the share of zeros: a count of 5 with an n of 50 gives 0.1. The cast comes before the
    // division, so that the result is not cut to 0.
    if (res->zeros > 0)
      j.object().key("count").integer(res->zeros).key("rule").str("conditional probability adjustment")
          .key("p0").num(double(res->zeros) / res->n).end();
    else
      j.null();
    j.key("regional_reason").stror(!res->regionalwhy.empty(), res->regionalwhy);
    j.key("history").stror(!res->history.empty(), res->history).key("error").null();
    j.key("reason").stror(!res->valid, res->why.empty() ? "the fit is not a valid distribution (the report says why)"
                                                        : res->why);
    j.key("support_note").stror(!res->supportnote.empty(), res->supportnote);
  } else {
    // An analysis that stopped has to give the same keys in the same order as the branch above: a
    // key added to one belongs in the other as well. The values are NaN, null, false or an empty
    // list, and the message goes under both error and reason.
    const std::vector<double> none(names.size(), NaN);
    jstats(j, {});
    parameters(none, none);
    j.key("valid").boolean(false).key("ml_stage").null().key("quantiles").array().end();
    j.key("tests").null().key("ci").null().key("zeros").null().key("regional_reason").null();
    j.key("history").null().key("error").str(error).key("reason").str(error).key("support_note").null();
  }
  if (o.withreport) {
    j.key("report").array();
    for (const auto& l : lines) j.str(l);
    j.end();
  }
  j.end();
}

// Shared by the header that report() writes and the rows of csvanalysis(), which fill the 16 cells
// in this order; a new column needs a cell in both kinds of row.
const std::vector<std::string> quantilecolumns{"station", "position", "dist", "method", "T", "P", "regional",
                                               "at_site", "observed", "se", "se_imaginary", "se_reason",
                                               "ci_lower", "ci_upper", "valid", "error"};

// The long-form quantile rows of one analysis (one row with the error when it
// stopped or has no quantile).
std::string csvanalysis(const Options& o, const StationTable& t, int sn, int d, int m, const StationResult* res,
                        const std::string& error) {
  std::ostringstream s;
  Csv csv(s, quantilecolumns, o.nonfinitenull);
  // The constructor has just written a header into s. It is dropped because report() writes the
  // header once for the whole output; the cell count is still checked against the columns.
  s.str("");
  auto lead = [&]() -> Csv& { return csv.text(stationtext(t, sn - 1)).integer(sn).text(family(d).code).text(methodname(m)); };
  if (!res || res->quantiles.empty()) {
    // Ten empty cells from T to ci_upper follow the four of lead(); valid and error then complete
    // the 16.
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

// Turns the lists of stations, distributions and methods into one flat sequence of analyses. Names
// and combinations are checked before the first one starts. An analysis that stops leaves a
// message on stderr and a status of 3, and the others go on.
int report(const Options& o, Io& io) {

  const std::string& file = datafile(o);
  checkfigures(o, io);
  if (o.s.ci.method == 1) {
    if (const std::string no = resamplesrefusal(o.s.ci.B, o.s.ci.level); !no.empty()) throw UsageError("--B: " + no);
    if (const std::string w = resampleswarning(o.s.ci.B); !w.empty()) io.err << "zorv: warning: --B: " << w << "\n";
  }
  Regions regions(std::make_shared<const StationTable>(readtable(file, io.err)));
  // t refers to the table that regions holds, so regions has to live as long as the analyses.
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
      // Numbers above 13 are the Wakeby distributions, which need method 3. Under all they are
      // left out without a message, while a skipped fit below is told on stderr.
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
    // k counts through the runs of one station before the next: with 2 stations and 3 runs, k = 4
    // is the second station with its second run.
    const int sn = stations[k / runs.size()];
    const auto [d, m] = runs[k % runs.size()];
    BatchOutput b;
    // The output goes straight into b.out, reserved at the size of this
    // thread's last one: one allocation per analysis.
    thread_local size_t lastsize = 0;
    // The eighth on top leaves room for a slightly longer output: a last one of 8000 bytes
    // reserves 9000. The first analysis on a thread reserves nothing.
    b.out.reserve(lastsize + lastsize / 8);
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
        b.err = "zorv: station " + std::to_string(sn) + ", " + family(d).code + ", " + methodname(m) + ": " + error + "\n";
      }
      const StationResult* r = res ? &*res : nullptr;
      if (o.json) {
        janalysis(b.out, o, t, sn, d, m, r, error, rec.lines);
        b.out += '\n';
      } else if (o.csv) {
        b.out += csvanalysis(o, t, sn, d, m, r, error);
      } else {
        for (const auto& l : rec.lines) (b.out += l) += '\n';
      }
    }
    lastsize = b.out.size();
    return b;
  };
  // A temporary whose constructor writes the header line; the rows come later from csvanalysis().
  if (o.csv) Csv(io.out, quantilecolumns, o.nonfinitenull);  // the header
  const size_t total = stations.size() * runs.size();
  // Memory grows with the threads times the record length: fewer threads on huge records,
  // for the intervals inside an analysis too.
  double longest = 0;
  for (int sn : stations) longest = std::max(longest, t.nobs[static_cast<size_t>(sn - 1)]);
  // Figures force one thread because writefigures() changes the shared set of names without a
  // lock.
  const int threads = memorythreads(o.figures.empty() ? o.threads : 1, longest, freememory(), io.err);
  std::optional<tbb::global_control> limit;
  // The cap holds for TBB work inside an analysis as long as limit lives, which is to the end of
  // this function. It is set only when the thread count differs from the one asked for.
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

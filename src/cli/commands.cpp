// Option groups and helpers shared by the commands; the load command.
#include "cli/commands.hpp"

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "analysis/session.hpp"
#include "records/table.hpp"
#include "cli/json.hpp"
#include "cli/output.hpp"
#include "hypothesis/chisquare.hpp"
#include "hypothesis/wiltshire.hpp"
#include "distributions/family.hpp"
#include "shell/cnumber.hpp"
#include "uncertainty/intervals.hpp"

namespace zorv::cli {

// The callbacks of these option groups run during app.parse and write into o by reference, so o
// must outlive the parse. An option that is not given leaves its setting untouched, and a word
// outside the accepted ones throws UsageError.
void addmoments(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--moments", [&o](const std::string& v) {
    if (v == "biased") o.s.bias = 1;
    else if (v == "unbiased") o.s.bias = 2;
    else throw UsageError("--moments is biased or unbiased, not '" + v + "'");
  });
}

// Any single number is accepted for a and b, because whether they suit depends on the record
// length n, which is known only once the table is read; warnpositions makes that test.
void addposition(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--a", [&o](const std::string& v) { o.s.a = onenumber("--a", v); });
  app.add_option_function<std::string>("--b", [&o](const std::string& v) { o.s.b = onenumber("--b", v); });
}

void addfigures(CLI::App& app, Options& o) { app.add_option("--figures", o.figures); }

void addml(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--ml", [&o](const std::string& v) {
    if (v == "robust") o.s.robustml = true;
    else if (v == "newton") o.s.robustml = false;
    else throw UsageError("--ml is robust or newton, not '" + v + "'");
  });
}

void addhistory(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--history", [&o](const std::string& v) {
    if (v == "use") o.s.history = true;
    else if (v == "ignore") o.s.history = false;
    else throw UsageError("--history is use or ignore, not '" + v + "'");
  });
}

void addfitoptions(CLI::App& app, Options& o) {
  app.add_option("--method", o.meth);
  addml(app, o);
  addmoments(app, o);
  addposition(app, o);
}

void addzeros(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--zeros", [&o](const std::string& v) {
    if (v == "adjust") o.s.zeros = ZeroRule::Adjust;
    else if (v == "include") o.s.zeros = ZeroRule::Include;
    else throw UsageError("--zeros is adjust or include, not '" + v + "'");
  });
}

void addci(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--ci", [&o](const std::string& v) {
    if (v == "bootstrap") o.s.ci.method = 1;
    else if (v == "profile") o.s.ci.method = 2;
    else if (v == "none") o.s.ci.method = 0;
    else throw UsageError("--ci is bootstrap, profile or none, not '" + v + "'");
  });
  app.add_option_function<std::string>("--level", [&o](const std::string& v) {
    const double l = onenumber("--level", v);
    // Written as a negation so that NaN is refused too, since each comparison with NaN is false.
    // The ends 0 and 1 are refused as well.
    if (!(l > 0 && l < 1)) throw UsageError("--level " + v + ": the level is a fraction between 0 and 1, as 0.9");
    o.s.ci.level = l;
  });
  app.add_option_function<std::string>("--B", [&o](const std::string& v) {
    const double b = onenumber("--B", v);
    // These tests must come before the cast to int below: 2.5 fails because its floor is 2, NaN
    // because it differs from itself, and infinity by the upper bound.
    if (b != std::floor(b) || b < 1 || b > maxresamples)
      throw UsageError("--B " + v + ": a whole number of resamples, 1 to " + std::to_string(maxresamples));
    o.s.ci.B = static_cast<int>(b);
  });
}

// The numbers 1, 2 and 3 are the numbering that methodname and built in comparecmd.cpp rely on, so
// the three change together. Matching is case sensitive: ML is refused.
int methodnumber(const std::string& m) {
  if (m == "ml") return 1;
  if (m == "mom") return 2;
  if (m == "pwm") return 3;
  throw UsageError("--method: unknown method '" + m + "' (ml, mom or pwm)");
}

// The result is a 1-based place in catalogue(), found by pointer subtraction, so family() has to
// return a pointer into that same array. Aliases are resolved first: gpa is looked up as par. The
// opt argument only names the option in the error.
int distnumber(const std::string& opt, const std::string& code) {
  const std::string c = cataloguecode(code);
  const Family* f = c.empty() ? nullptr : family(c);
  if (!f) throw UsageError(opt + ": unknown distribution code '" + code + "'");
  return static_cast<int>(f - catalogue().data()) + 1;
}

// Undoes methodnumber for 1 to 3; any other number also comes out as pwm.
const char* methodname(int m) { return m == 1 ? "ml" : m == 2 ? "mom" : "pwm"; }

// A command calls this before its analysis, so that a wrong folder stops it early. Passing with
// --figures set also guarantees that io.writer is not null, which comparison relies on when it
// dereferences it.
void checkfigures(const Options& o, const Io& io) {
  if (o.figures.empty()) return;
  if (!io.writer) throw UsageError("--figures needs the desktop build of zorv");
  if (!std::filesystem::is_directory(o.figures)) throw UsageError("--figures " + o.figures + ": no such folder");
}

void writepictures(const Options& o, const Figure& f, const std::string& name, const FigureWriter& writer) {
  // For a data file data/flows.csv and the name s3_dists_ml the pictures are flows_s3_dists_ml.png
  // and flows_s3_dists_ml.svg.
  const std::string stem = std::filesystem::path(datafile(o)).stem().string();
  // A failed write is a file that could not be written: status 1.
  for (const char* ext : {".png", ".svg"}) {
    const std::string path = (std::filesystem::path(o.figures) / (stem + "_" + name + ext)).string();
    std::string reason;
    // The first failure ends the loop: the .svg is not tried after a failed .png, and a .png
    // already written stays when the .svg fails.
    if (!writer(f, path, reason)) throw std::runtime_error("cannot write " + path + ": " + reason);
  }
}

void warnpositions(const Options& o, const StationTable& t, const std::vector<int>& stations, std::ostream& err) {
  const double a = o.s.a, b = o.s.b;
  std::vector<int> outside;
  double lo = 0, hi = 0, first = 0;
  for (int sn : stations) {
    const double n = t.nobs[static_cast<size_t>(sn - 1)];
    // The position changes steadily with i, so the values at i = 1 and i = n bound the others.
    // With n = 10, a = 0, b = 1 they are 0.091 and 0.909; with b = 0 the last is 10/10 = 1 and the
    // station is reported. If n + b is 0 the quotients are infinite or NaN and fail the test as
    // well.
    const double p1 = (1 + a) / (n + b), pn = (n + a) / (n + b);
    if (p1 > 0 && p1 < 1 && pn > 0 && pn < 1) continue;
    // Only the first station outside keeps its figures for the message; later ones are merely
    // counted.
    if (outside.empty()) std::tie(first, lo, hi) = std::tuple(n, p1, pn);
    outside.push_back(sn);
  }
  if (outside.empty()) return;
  err << "zorv: warning: --a " << cnum(a) << " --b " << cnum(b)
      << " put plotting positions (i + a)/(n + b) outside (0, 1): station " << outside[0] << " (n = " << cnum(first)
      << ") has " << cnum(lo) << " to " << cnum(hi);
  if (outside.size() > 1) err << ", and " << outside.size() - 1 << " more station" << (outside.size() > 2 ? "s" : "");
  err << "; the results that use them mean nothing\n";
}

StationTable readtable(const std::string& file, std::ostream& err) {
  StationTable t = records::load_table(file);
  if (!t.unread.empty()) err << "zorv: warning: " << file << ": " << t.unread << "\n";
  return t;
}

std::string stationtext(const StationTable& t, int i) {
  // A negative i turns into a huge index here, so like one past the end it gives empty text and
  // reads nothing.
  const auto k = static_cast<size_t>(i);
  if (k < t.ids.size()) return t.ids[k];
  return k < t.site.size() ? idtext(t.site[k]) : std::string();
}

std::vector<int> stationsof(const Options& o, const StationTable& t, const std::string& fallback) {
  // The fallback counts only when --station is empty, and an empty fallback then makes
  // selectstations throw. Numeric sites are turned into text when the table has no identifiers of
  // its own, so that id: works for both kinds.
  return selectstations(o.station.empty() ? fallback : o.station, t.ids.empty() ? idtexts(t.site) : t.ids, o.stationopt);
}

int load(const Options& o, Io& io) {
  if (o.files.size() != 1) throw UsageError("load needs exactly one data file");
  const std::string& file = o.files[0];
  Recorder rec;
  // Runs for each output form: its lines are the plain output, or the report array under
  // --with-report.
  loadlines(file, rec);
  if (!o.json && !o.csv) {
    for (const auto& l : rec.lines) io.out << l << '\n';
    return 0;
  }
  // The values of the lines, from the table they were computed from.
  const StationTable t = records::load_table(file);
  const Wiltshire w = wiltshir2(t);
  if (o.csv) {
    Csv csv(io.out, {"station", "position", "n"}, o.nonfinitenull);
    // The table is indexed from 0 but positions are shown from 1, so a printed position can be
    // given back to --station.
    for (int k = 0; k < t.ns(); ++k) csv.text(stationtext(t, k)).integer(k + 1).num(t.nobs[static_cast<size_t>(k)]).end();
    return 0;
  }
  Json j = envelope(o);
  Json stations = Json::array();
  for (int k = 0; k < t.ns(); ++k)
    stations.push_back({{"station", jstation(t, k)}, {"position", k + 1}, {"n", jnum(t.nobs[static_cast<size_t>(k)])}});
  // The p value is the upper tail of chi-square with one degree of freedom fewer than sites: 12
  // sites give 11.
  j.update({{"region", jstr(t.region)},
            {"sites", t.ns()},
            {"wiltshire", {{"statistic", jnum(w.s)}, {"p", jnum(1 - chi2cdf(w.s, t.ns() - 1))}, {"cv", jnum(w.cvo)}}},
            {"stations", stations}});
  if (o.withreport) j["report"] = jlines(rec.lines);
  io.out << jdump(j) << '\n';
  return 0;
}

}  // namespace zorv::cli

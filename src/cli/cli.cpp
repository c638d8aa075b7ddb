// The batch face: the same procedures without a window.
#include "cli/cli.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "analysis/session.hpp"
#include "cli/batch.hpp"
#include "cli/json.hpp"
#include "distributions/family.hpp"

namespace zorv::cli {

namespace {

const char* usage =
    "usage: zorv                                  open the main window\n"
    "       zorv load FILE                        the lines a load appends\n"
    "       zorv report FILE [options]            station reports, as the report list shows them\n"
    "       zorv compare-dists FILE [options]     distributions fitted to one station, on one plot\n"
    "       zorv compare-sites FILE --stations S [options]   growth curves against the regional one\n"
    "       zorv fit-test FILE --stations S [options]        both goodness-of-fit tests per station\n"
    "options of report:\n"
    "  --station N|all            station position (default 1)\n"
    "  --dist CODE[,CODE...]|all  distribution codes (default gev)\n"
    "  --method ml|mom|pwm[,...]|all   (default mom)\n"
    "  --moments biased|unbiased  (default biased)\n"
    "  --a A  --b B               plotting position (i + a)/(n + b) (defaults 0, 1)\n"
    "  --T \"10 20 50 100 200\"     return periods\n"
    "  --json                     one JSON object per analysis\n"
    "  --figures DIR              also write the figures the window would draw (PNG and SVG)\n"
    "  --threads N                analyses run on N threads (default every core; output as one thread's)\n"
    "options of compare-dists:\n"
    "  --station N                station position (default 1)\n"
    "  --dists CODE[,CODE...]|all the distributions ticked, of the first 13 codes (default none:\n"
    "                             the normal distribution alone)\n"
    "  --method ml|mom|pwm (default mom), --moments, --a, --b, --figures DIR as for report\n"
    "options of compare-sites:\n"
    "  --stations N[,N...]|all    station positions\n"
    "  --dist CODE (default gev), --method ml|mom|pwm (default mom), --moments, --a, --b, --figures DIR\n"
    "options of fit-test (method of moments):\n"
    "  --stations N[,N...]|all    station positions\n"
    "  --dist CODE (default gev), --moments biased|unbiased\n"
    "The comparisons print the lines the report list would gain: notices, and the verdicts of fit-test.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records what a procedure shows.
class Recorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override { figures.push_back(f); }
  bool drawsfigures() const override { return keepfigures; }
  std::vector<std::string> lines;
  std::vector<Figure> figures;
  bool keepfigures = true;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t k = s.find(sep, start);
    parts.push_back(s.substr(start, k - start));
    if (k == std::string::npos) break;
    start = k + 1;
  }
  return parts;
}

const char* methodname(int m) { return m == 1 ? "ml" : m == 2 ? "mom" : "pwm"; }

double onenumber(const std::string& opt, const std::string& text) {
  const Vec v = parselist(text);
  if (v.size() != 1) throw UsageError(opt + " needs one number, not '" + text + "'");
  return v[0];
}

int methodnumber(const std::string& m) {
  if (m == "ml") return 1;
  if (m == "mom") return 2;
  if (m == "pwm") return 3;
  throw UsageError("--method: unknown method '" + m + "' (ml, mom or pwm)");
}

int distnumber(const std::string& opt, const std::string& code) {
  const Family* f = family(code);
  if (!f) throw UsageError(opt + ": unknown distribution code '" + code + "'");
  return static_cast<int>(f - catalogue().data()) + 1;
}

bool built(const Family& f, int m) {
  return m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

struct Request {
  std::string file;
  std::string station = "1";
  std::string dist = "gev";
  std::string meth = "mom";
  Settings s;
  bool json = false;
  std::string figures;  // folder for the figures, empty: none
  int threads = 0;      // 0: every core
};

Request parse(const std::vector<std::string>& a) {
  Request r;
  r.s.method = 2;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= a.size()) throw UsageError(o + " needs a value");
      return a[++i];
    };
    if (o == "--json") r.json = true;
    else if (o == "--station") r.station = value();
    else if (o == "--dist") r.dist = value();
    else if (o == "--method") r.meth = value();
    else if (o == "--figures") r.figures = value();
    else if (o == "--threads") {
      const double v = onenumber(o, value());
      if (v != std::floor(v) || v < 1 || v > 4096) throw UsageError("--threads needs a whole number from 1 to 4096");
      r.threads = static_cast<int>(v);
    } else if (o == "--moments") {
      const std::string& v = value();
      if (v == "biased") r.s.bias = 1;
      else if (v == "unbiased") r.s.bias = 2;
      else throw UsageError("--moments is biased or unbiased, not '" + v + "'");
    } else if (o == "--a") r.s.a = onenumber(o, value());
    else if (o == "--b") r.s.b = onenumber(o, value());
    else if (o == "--T") {
      const std::string& v = value();
      r.s.retprd = parselist(v);
      if (r.s.retprd.empty()) throw UsageError("--T: cannot read the return periods '" + v + "'");
    } else if (o.size() > 1 && o[0] == '-') throw UsageError("unknown option " + o);
    else if (r.file.empty()) r.file = o;
    else throw UsageError("unexpected argument '" + o + "'");
  }
  if (r.file.empty()) throw UsageError("report needs a data file");
  return r;
}

std::string jquantiles(const StationResult& res) {
  std::vector<std::string> rows;
  for (const auto& q : res.quantiles)
    rows.push_back(JObject()
                       .add("T", jnum(q.T))
                       .add("P", jnum(q.P))
                       .add("regional", jnum(q.regional))
                       .add("at_site", jnum(q.atsite))
                       .add("observed", jnum(q.observed))
                       .add("se", jnum(q.se.real()))
                       .add("se_imaginary", jbool(q.se.imag() != 0))
                       .str());
  return jarr(rows);
}

std::string jvec(const Vec& v) {
  std::vector<std::string> items;
  for (double x : v) items.push_back(jnum(x));
  return jarr(items);
}

std::string jtests(const StationResult& res) {
  if (!res.tests || !res.tests->ran) return "null";
  const GofResult& g = *res.tests;
  auto one = [](double stat, double p) {
    return JObject().add("statistic", jnum(stat)).add("p", jnum(p)).add("accepted", jbool(p > 0.05)).str();
  };
  return JObject().add("chi2", one(g.bb, g.chip)).add("ks", one(g.ff1, g.klomop)).str();
}

std::string jlines(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  for (const auto& l : lines) items.push_back(jstr(l));
  return jarr(items);
}

// Writes the figures of one analysis into the folder: the probability plot as
// s<position>_<code>_<method>_plot, the region's diagrams once per method.
void writefigures(const Request& r, int sn, int d, int m, const std::vector<Figure>& figs,
                  const FigureWriter& writer, std::set<std::string>& written) {
  for (const Figure& f : figs) {
    const std::string base = f.number == 4
        ? "s" + std::to_string(sn) + "_" + family(d).code + "_" + methodname(m) + "_plot"
        : std::string(methodname(m)) + "_diagram" + std::to_string(f.number);
    if (!written.insert(base).second) continue;
    for (const char* ext : {".png", ".svg"}) {
      const std::string path = r.figures + "/" + base + ext;
      std::string reason;
      if (!writer(f, path, reason)) throw std::runtime_error("cannot write " + path + ": " + reason);
    }
  }
}

int report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const FigureWriter* writer) {
  Request r = parse(args);
  if (!r.figures.empty() && !writer) throw UsageError("--figures needs the desktop build of zorv");
  if (!r.figures.empty() && !std::filesystem::is_directory(r.figures))
    throw UsageError("--figures " + r.figures + ": no such folder");
  Regions regions(std::make_shared<const StationTable>(qload(r.file)));
  const StationTable& t = regions.table();

  std::vector<int> stations;
  if (r.station == "all") {
    for (int k = 1; k <= t.ns(); ++k) stations.push_back(k);
  } else {
    const double v = onenumber("--station", r.station);
    if (v != std::floor(v) || v < 1 || v > t.ns())
      throw UsageError("--station " + r.station + ": the file has stations 1 to " + std::to_string(t.ns()));
    stations.push_back(static_cast<int>(v));
  }

  const bool alldists = r.dist == "all", allmethods = r.meth == "all";
  std::vector<int> dists;
  if (alldists) {
    for (int k = 1; k <= ndist; ++k) dists.push_back(k);
  } else {
    for (const auto& c : split(r.dist, ',')) {
      const Family* f = family(c);
      if (!f) throw UsageError("--dist: unknown distribution code '" + c + "'");
      dists.push_back(static_cast<int>(f - catalogue().data()) + 1);
    }
  }
  std::vector<int> methods;
  if (allmethods) {
    methods = {1, 2, 3};
  } else {
    for (const auto& m : split(r.meth, ',')) {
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
          err << "zorv: skipped " << f.code << " with " << methodname(m) << ": not available yet\n";
          continue;
        }
        throw UsageError(std::string("distribution ") + f.code + " with " + methodname(m) +
                         " is not available yet");
      }
      runs.push_back({d, m});
    }

  int status = 0;
  std::set<std::string> written;
  // Station after station, each with every run; figures are written by one thread.
  auto analysis = [&](size_t k) {
    const int sn = stations[k / runs.size()];
    const auto [d, m] = runs[k % runs.size()];
    BatchOutput b;
    std::ostringstream out, err;
    {
      Settings s = r.s;
      s.sn = sn;
      s.distno = d;
      s.method = m;
      Recorder rec;
      rec.keepfigures = !r.figures.empty();
      std::string error;
      // The diagrams are drawn as on loading, when figures are wanted.
      auto res = runstation(regions, s, r.figures.empty() ? 0 : 1, rec, error);
      if (!r.figures.empty()) writefigures(r, sn, d, m, rec.figures, *writer, written);
      if (!res) {
        b.status = 3;
        err << "zorv: station " << sn << ", " << family(d).code << ", " << methodname(m) << ": " << error << "\n";
      }
      if (!r.json) {
        for (const auto& l : rec.lines) out << l << '\n';
        b.out = out.str();
        b.err = err.str();
        return b;
      }
      JObject o;
      if (!res) {
        o.add("position", jnum(sn)).add("dist", jstr(family(d).code)).add("method", jstr(methodname(m)));
        o.add("error", jstr(error)).add("report", jlines(rec.lines));
      } else {
        o.add("station", jnum(res->station)).add("position", jnum(sn)).add("n", jnum(res->n));
        o.add("dist", jstr(res->dist)).add("method", jstr(methodname(m)));
        o.add("at_site", jvec(res->spara)).add("regional", jvec(res->rpara)).add("valid", jbool(res->valid));
        o.add("quantiles", jquantiles(*res)).add("tests", jtests(*res)).add("report", jlines(rec.lines));
      }
      out << o.str() << '\n';
    }
    b.out = out.str();
    b.err = err.str();
    return b;
  };
  runordered(stations.size() * runs.size(), r.figures.empty() ? r.threads : 1, analysis, [&](BatchOutput&& b) {
    out << b.out;
    err << b.err;
    status = std::max(status, b.status);
  });
  return status;
}

// Answers the choosers of a comparison as the command line asked.
class Chosen : public Recorder {
 public:
  std::vector<int> stations;
  std::vector<bool> ticked;
  std::vector<int> qvsite(const Vec&) override { return stations; }
  std::vector<bool> choicefig() override { return ticked; }
};

struct Comparison {
  std::string file;
  std::string station = "1";  // compare-dists
  std::string stations;       // compare-sites, fit-test
  std::string dists;          // compare-dists
  std::string dist = "gev";
  std::string meth = "mom";
  Settings s;
  std::string figures;
};

// The options of the three comparison commands; each takes only its own.
Comparison parsecomparison(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  const bool dists = cmd == "compare-dists", fittest = cmd == "fit-test";
  Comparison c;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= a.size()) throw UsageError(o + " needs a value");
      return a[++i];
    };
    auto refuse = [&] { throw UsageError(cmd + " takes no option " + o); };
    if (o == "--station") {
      if (!dists) refuse();
      c.station = value();
    } else if (o == "--stations") {
      if (dists) refuse();
      c.stations = value();
    } else if (o == "--dists") {
      if (!dists) refuse();
      c.dists = value();
    } else if (o == "--dist") {
      if (dists) refuse();
      c.dist = value();
    } else if (o == "--method") {
      c.meth = value();
      if (fittest && c.meth != "mom") throw UsageError("fit-test runs with the method of moments only (--method mom)");
    } else if (o == "--moments") {
      const std::string& v = value();
      if (v == "biased") c.s.bias = 1;
      else if (v == "unbiased") c.s.bias = 2;
      else throw UsageError("--moments is biased or unbiased, not '" + v + "'");
    } else if (o == "--a" || o == "--b") {
      if (fittest) refuse();
      (o == "--a" ? c.s.a : c.s.b) = onenumber(o, value());
    } else if (o == "--figures") {
      if (fittest) refuse();
      c.figures = value();
    } else if (o.size() > 1 && o[0] == '-') {
      throw UsageError("unknown option " + o);
    } else if (c.file.empty()) {
      c.file = o;
    } else {
      throw UsageError("unexpected argument '" + o + "'");
    }
  }
  if (c.file.empty()) throw UsageError(cmd + " needs a data file");
  if (!dists && c.stations.empty()) throw UsageError(cmd + " needs --stations");
  return c;
}

// Positions 1..ns from "1,3,5" (blanks or commas) or "all"; ascending without
// repeats, as the station chooser returns them.
std::vector<int> positions(const std::string& text, int ns) {
  std::vector<int> v;
  if (text == "all") {
    for (int k = 1; k <= ns; ++k) v.push_back(k);
    return v;
  }
  const Vec list = parselist(text);
  if (list.empty()) throw UsageError("--stations: cannot read the station positions '" + text + "'");
  for (double x : list) {
    if (x != std::floor(x) || x < 1 || x > ns)
      throw UsageError("--stations " + text + ": the file has stations 1 to " + std::to_string(ns));
    v.push_back(static_cast<int>(x));
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

int comparison(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const FigureWriter* writer) {
  const std::string& cmd = args[0];
  Comparison c = parsecomparison(args);
  if (!c.figures.empty() && !writer) throw UsageError("--figures needs the desktop build of zorv");
  if (!c.figures.empty() && !std::filesystem::is_directory(c.figures))
    throw UsageError("--figures " + c.figures + ": no such folder");
  Settings s = c.s;
  s.method = methodnumber(c.meth);
  const StationTable t = qload(c.file);

  Chosen fe;
  double flag = 0;
  if (cmd == "compare-dists") {
    flag = 3;
    const double v = onenumber("--station", c.station);
    if (v != std::floor(v) || v < 1 || v > t.ns())
      throw UsageError("--station " + c.station + ": the file has stations 1 to " + std::to_string(t.ns()));
    s.sn = static_cast<int>(v);
    fe.ticked.assign(nchoice, false);
    if (c.dists == "all") {
      fe.ticked.assign(nchoice, true);
    } else if (!c.dists.empty()) {
      for (const auto& code : split(c.dists, ',')) {
        const int d = distnumber("--dists", code);
        if (d > nchoice) throw UsageError("--dists: " + code + " is not offered in the distribution comparison");
        fe.ticked[static_cast<size_t>(d - 1)] = true;
      }
    }
  } else {
    flag = cmd == "compare-sites" ? 2 : 4;
    s.distno = distnumber("--dist", c.dist);
    const Family& f = family(s.distno);
    if (s.distno > nchoice && s.method != 3)
      throw UsageError(std::string("the Wakeby distribution ") + f.code + " is fitted by pwm only");
    if (!built(f, s.method) || !f.q || (flag == 4 && !f.pp))
      throw UsageError(std::string("distribution ") + f.code + " with " + methodname(s.method) +
                       " is not available yet");
    fe.stations = positions(c.stations, t.ns());
  }

  std::string error;
  const bool ok = runcomparison(t, s, flag, fe, error);
  for (const auto& l : fe.lines) out << l << '\n';
  for (const Figure& f : fe.figures) {
    if (c.figures.empty()) break;
    const std::string base = f.number == 5
        ? "s" + std::to_string(s.sn) + "_dists_" + methodname(s.method)
        : std::string("sites_") + family(s.distno).code + "_" + methodname(s.method);
    for (const char* ext : {".png", ".svg"}) {
      const std::string path = c.figures + "/" + base + ext;
      std::string reason;
      if (!(*writer)(f, path, reason)) throw std::runtime_error("cannot write " + path + ": " + reason);
    }
  }
  if (!ok) {
    err << "zorv: " << cmd << ": " << error << "\n";
    return 3;
  }
  return 0;
}

}  // namespace

bool wantsfigures(int argc, char** argv) {
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]) == "--figures") return true;
  return false;
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err, const FigureWriter* writer) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << usage;
    return args.empty() ? 2 : 0;
  }
  try {
    if (args[0] == "load") {
      if (args.size() != 2) throw UsageError("load needs exactly one data file");
      Recorder rec;
      loadlines(args[1], rec);
      for (const auto& l : rec.lines) out << l << '\n';
      return 0;
    }
    if (args[0] == "report") return report(args, out, err, writer);
    if (args[0] == "compare-dists" || args[0] == "compare-sites" || args[0] == "fit-test")
      return comparison(args, out, err, writer);
    throw UsageError("unknown command '" + args[0] + "'");
  } catch (const UsageError& e) {
    err << "zorv: " << e.what() << "\n" << "Try 'zorv --help'.\n";
    return 2;
  } catch (const LoadError& e) {
    err << "zorv: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "zorv: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace zorv::cli

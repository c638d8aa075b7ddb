// The batch face: the same procedures without a window.
#include "cli/cli.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "analysis/session.hpp"
#include "cli/json.hpp"
#include "dist/family.hpp"

namespace zorv::cli {

namespace {

const char* usage =
    "usage: zorv                          open the main window\n"
    "       zorv load FILE                the lines a load appends\n"
    "       zorv report FILE [options]    station reports, as the report list shows them\n"
    "options of report:\n"
    "  --station N|all            station position (default 1)\n"
    "  --dist CODE[,CODE...]|all  distribution codes (default gev)\n"
    "  --method ml|mom|pwm[,...]|all   (default mom)\n"
    "  --moments biased|unbiased  (default biased)\n"
    "  --a A  --b B               plotting position (i + a)/(n + b) (defaults 0, 1)\n"
    "  --T \"10 20 50 100 200\"     return periods\n"
    "  --json                     one JSON object per analysis\n"
    "  --figures DIR              also write the figures the window would draw (PNG and SVG)\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records what a procedure shows.
class Recorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override { figures.push_back(f); }
  std::vector<std::string> lines;
  std::vector<Figure> figures;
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
    else if (o == "--moments") {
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
  const StationTable t = qload(r.file);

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
  for (int sn : stations)
    for (auto [d, m] : runs) {
      Settings s = r.s;
      s.sn = sn;
      s.distno = d;
      s.method = m;
      Recorder rec;
      std::string error;
      // The diagrams are drawn as on loading, when figures are wanted.
      auto res = runstation(t, s, r.figures.empty() ? 0 : 1, rec, error);
      if (!r.figures.empty()) writefigures(r, sn, d, m, rec.figures, *writer, written);
      if (!res) {
        status = 3;
        err << "zorv: station " << sn << ", " << family(d).code << ", " << methodname(m) << ": " << error << "\n";
      }
      if (!r.json) {
        for (const auto& l : rec.lines) out << l << '\n';
        continue;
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
  return status;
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

// Option groups and helpers shared by the commands; the load command.
#include "cli/commands.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "analysis/session.hpp"
#include "distributions/family.hpp"
#include "shell/cnumber.hpp"
#include "uncertainty/intervals.hpp"

namespace zorv::cli {

void addmoments(CLI::App& app, Options& o) {
  app.add_option_function<std::string>("--moments", [&o](const std::string& v) {
    if (v == "biased") o.s.bias = 1;
    else if (v == "unbiased") o.s.bias = 2;
    else throw UsageError("--moments is biased or unbiased, not '" + v + "'");
  });
}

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
    if (!(l > 0 && l < 1)) throw UsageError("--level " + v + ": the level is a fraction between 0 and 1, as 0.9");
    o.s.ci.level = l;
  });
  app.add_option_function<std::string>("--B", [&o](const std::string& v) {
    const double b = onenumber("--B", v);
    if (b != std::floor(b) || b < 1 || b > maxresamples)
      throw UsageError("--B " + v + ": a whole number of resamples, 1 to " + std::to_string(maxresamples));
    o.s.ci.B = static_cast<int>(b);
  });
  app.add_option_function<std::string>("--seed", [&o](const std::string& v) {
    std::uint64_t seed = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seed);
    if (ec != std::errc() || p != v.data() + v.size()) throw UsageError("--seed " + v + ": a whole number from 0 to 2^64 - 1");
    o.s.ci.seed = seed;
  });
}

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

const char* methodname(int m) { return m == 1 ? "ml" : m == 2 ? "mom" : "pwm"; }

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

const std::string& datafile(const Options& o) {
  if (o.files.size() > 1) throw UsageError("unexpected argument '" + o.files[1] + "'");
  if (o.files.empty()) throw UsageError(o.command + " needs a data file");
  return o.files[0];
}

void checkfigures(const Options& o, const Io& io) {
  if (o.figures.empty()) return;
  if (!io.writer) throw UsageError("--figures needs the desktop build of zorv");
  if (!std::filesystem::is_directory(o.figures)) throw UsageError("--figures " + o.figures + ": no such folder");
}

void writepictures(const Options& o, const Figure& f, const std::string& name, const FigureWriter& writer) {
  const std::string stem = std::filesystem::path(datafile(o)).stem().string();
  for (const char* ext : {".png", ".svg"}) {
    const std::string path = (std::filesystem::path(o.figures) / (stem + "_" + name + ext)).string();
    std::string reason;
    if (!writer(f, path, reason)) throw std::runtime_error("cannot write " + path + ": " + reason);
  }
}

void warnpositions(const Options& o, const StationTable& t, const std::vector<int>& stations, std::ostream& err) {
  const double a = o.s.a, b = o.s.b;
  std::vector<int> outside;
  double lo = 0, hi = 0, first = 0;
  for (int sn : stations) {
    const double n = t.nobs[static_cast<size_t>(sn - 1)];
    const double p1 = (1 + a) / (n + b), pn = (n + a) / (n + b);
    if (p1 > 0 && p1 < 1 && pn > 0 && pn < 1) continue;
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

int load(const Options& o, Io& io) {
  if (o.files.size() != 1) throw UsageError("load needs exactly one data file");
  Recorder rec;
  loadlines(o.files[0], rec);
  for (const auto& l : rec.lines) io.out << l << '\n';
  return 0;
}

}  // namespace zorv::cli

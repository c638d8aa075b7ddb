// The command framework: parsing, the common options and their rules, help,
// the exit statuses. framework.hpp says how a command joins.
#include "cli/framework.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <fstream>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "cli/json.hpp"
#include "shell/cnumber.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

// The fallback is for a missing entry, not an empty one. Binding an option to o.own["to"], as
// convertoptions does, creates the entry, so get("to") then returns empty text when the option was
// not given.
std::string Options::get(const std::string& name, const std::string& fallback) const {
  const auto it = own.find(name);
  return it == own.end() ? fallback : it->second;
}

// Text that parselist reads as no number or as several is refused; the range is left to the
// caller.
double onenumber(const std::string& opt, const std::string& text) {
  const Vec v = parselist(text);
  if (v.size() != 1) throw UsageError(opt + " needs one number, not '" + text + "'");
  return v[0];
}

// Empty parts are kept, so n separators give n + 1 parts: a,,b gives a, an empty part and b, and
// empty text gives one empty part. Callers must skip or refuse the empty ones.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t k = s.find(sep, start);
    // At the last part k is npos, so the count is far too large and substr cuts it at the end of
    // the text.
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

std::string idtext(double id) {
  // Any whole double prints exactly with %.0f; above 2^53 every double is whole.
  if (std::isfinite(id) && id == std::trunc(id)) {
    // The largest double has 309 digits before the point, so 400 characters hold any whole value
    // with its sign. An identifier 39001.0 comes out as 39001.
    char buf[400];
    csnprintf(buf, sizeof buf, "%.0f", id);
    return buf;
  }
  return numtext(id);
}

std::vector<std::string> idtexts(const std::vector<double>& ids) {
  std::vector<std::string> v;
  for (double id : ids) v.push_back(idtext(id));
  return v;
}

namespace {

bool alldigits(const std::string& s) {
  // The character is taken as unsigned char because isdigit is undefined for negative values.
  // Empty text does not count as digits.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Digits without leading zeros ("0" stays).
std::string stripzeros(const std::string& d) {
  // 007 becomes 7 and 000 becomes 0.
  const size_t k = d.find_first_not_of('0');
  return k == std::string::npos ? "0" : d.substr(k);
}

}  // namespace

// Returns 1-based positions in the order first mentioned, each once. With the identifiers 39001,
// 39002 and 39003, the text "3 id:39001,3" gives 3 and 1. One bad part refuses the whole list.
std::vector<int> selectstations(const std::string& text, const std::vector<std::string>& ids, const std::string& opt) {
  const int ns = static_cast<int>(ids.size());
  std::string list = text;
  // White space counts as a comma, so "1 3" and "1, 3" read alike; the empty parts this makes are
  // skipped in the loop.
  std::replace_if(list.begin(), list.end(), [](unsigned char c) { return std::isspace(c); }, ',');
  std::vector<int> out;
  auto add = [&](int p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  bool any = false;
  for (const std::string& part : split(list, ',')) {
    if (part.empty()) continue;
    any = true;
    if (part == "all") {
      for (int k = 1; k <= ns; ++k) add(k);
    } else if (part.rfind("id:", 0) == 0) {
      const std::string want = part.substr(3);
      // The exact text is tried first, so where a file has both 007 and 7 each can be reached.
      // Only when that fails are digits compared without leading zeros, which lets id:0039001 find
      // 39001.
      auto it = std::find(ids.begin(), ids.end(), want);
      if (it == ids.end() && alldigits(want))  // numeric identifiers lose their leading zeros
        it = std::find_if(ids.begin(), ids.end(),
                          [&](const std::string& id) { return alldigits(id) && stripzeros(id) == stripzeros(want); });
      // An empty identifier is refused even if some station's own identifier is empty.
      if (want.empty() || it == ids.end()) throw UsageError(opt + " " + part + ": no station with the identifier '" + want + "' in the file");
      add(static_cast<int>(it - ids.begin()) + 1);
    } else {
      int p = 0;
      const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), p);
      // Separates a number outside the file from text that is no number. With 12 stations, 0, 99
      // and a number too large for int end here; 3x stops before the end of the part and falls to
      // the next test.
      if (ec == std::errc::result_out_of_range || (ec == std::errc() && end == part.data() + part.size() && (p < 1 || p > ns)))
        throw UsageError(opt + " " + text + ": the file has stations 1 to " + std::to_string(ns) +
                         " (or id:GAUGE for an identifier)");
      if (ec != std::errc() || end != part.data() + part.size())
        throw UsageError(opt + " " + text + ": cannot read the station positions '" + part +
                         "' (positions 1 to " + std::to_string(ns) + ", id:GAUGE, or all)");
      add(p);
    }
  }
  // Reached by text with nothing but separators, which would otherwise return an empty choice
  // without a word.
  if (!any) throw UsageError(opt + " '" + text + "': cannot read the station positions");
  return out;
}

std::vector<double> returnperiods(const std::string& text, std::ostream& err) {
  const Vec T = parselist(text);
  if (T.empty()) throw UsageError("--T: cannot read the return periods '" + text + "'");
  // The negated comparison below refuses NaN along with infinity and anything else above 1e9.
  for (double t : T)
    if (!(t <= 1e9))  // beyond, 1 - 1/T is too close to 1 for the quantile functions
      throw UsageError("--T " + text + ": a return period is a number of years up to 1e9, not " + cnum(t));
  Vec kept, dropped;
  // Keeps the order given. For 1.1, 2 and 100 the kept periods are 2 and 100, and 1.1 is named in
  // the warning, as the bound itself does not pass.
  for (double t : T) (t > 1.1 ? kept : dropped).push_back(t);
  if (kept.empty()) throw UsageError("--T " + text + ": no return period above 1.1, the shortest the quantile table shows");
  if (!dropped.empty())
    err << "zorv: warning: --T: return periods of 1.1 or less get no row, dropped: " << cnums(dropped) << "\n";
  return kept;
}

// Turns a code in any letter case into the catalogue's spelling: GPA gives par. An unknown code
// gives empty text, not an exception, so each caller words its own error.
std::string cataloguecode(const std::string& text) {
  const std::string c = lower(text);
  if (c == "glo") return "glg";
  if (c == "gpa") return "par";
  if (c == "gno") return "ln3";
  static const char* codes[] = {"gev", "pe3", "ln3", "glg", "ev1", "par", "wei", "nrm",
                                "exp", "log", "ln2", "gam", "lp3", "wk4", "wk5"};
  for (const char* k : codes)
    if (c == k) return c;
  return {};
}

// The reverse renaming of cataloguecode, for the five regional families only: par gives gpa, while
// ev1 gives empty text although the catalogue has it.
std::string regionalcode(const std::string& text) {
  const std::string c = lower(text);
  if (c == "glg") return "glo";
  if (c == "par") return "gpa";
  if (c == "ln3") return "gno";
  for (const char* k : {"glo", "gev", "gno", "pe3", "gpa"})
    if (c == k) return c;
  return {};
}

int memorythreads(int threads, double values, double available, std::ostream& err) {
  const int want = threads > 0 ? threads : tbb::info::default_concurrency();
  // When the free memory is unknown, as when freememory returns 0, no limit is worked out and the
  // request stands.
  if (!(available > 0)) return threads;
  // Allows 64 bytes a value plus 32 MB for each thread. With a million values that is 96 MB, so 4
  // GB free gives 2000 / 96 = 20 threads: a wish for 32 is cut to 20, a wish for 16 stays.
  const double perthread = 64 * values + 32e6;
  // Clamping before the cast keeps the value within int and leaves at least one thread, however
  // little memory is free.
  const int cap = static_cast<int>(std::clamp(std::floor(available / 2 / perthread), 1.0, 4096.0));
  // Returns the argument and not want, so that 0 keeps its meaning of every core.
  if (cap >= want) return threads;
  err << "zorv: warning: records of up to " << std::to_string(static_cast<long long>(values)) << " values: " << cap << (cap == 1 ? " thread" : " threads")
      << " in place of " << want << ", to stay within half of the free memory\n";
  return cap;
}

// Reads key, number and unit in threes until MemAvailable, whose value is in units of 1024 bytes.
// Where the file cannot be opened or read so far, the result is 0.
double freememory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  return 0;
}

namespace {

const char* commonhelp =
    "common options:\n"
    "  -h, --help                 this help\n"
    "  --json                     JSON objects, one per line (docs/json.md); --with-report adds the\n"
    "                             report lines; --nonfinite null writes infinities as null, not \"inf\"\n"
    "  --csv                      a CSV table (header line, comma separated)\n"
    "  --threads N                threads for every part of the work (0 or absent: every core)\n"
    "  --station S                a position (3), an identifier (id:39001, leading zeros kept),\n"
    "                             a comma list of both, or all\n";

const char* statushelp =
    "exit status: 0 done; 1 a file could not be read or written (the data file, a figure, the output);\n"
    "2 a mistake on the command line; 3 an analysis stopped or a part of the result was left out\n";

// The four strings are bound by reference and receive raw text; runcommand converts them after the
// parse, so they must live at least that long.
void setup(CLI::App& app, const Command& cmd, Options& o, std::string& periods, std::string& seed,
           std::string& nonfinite, std::string& threads) {
  // Removes the library's own help option, since runcommand answers -h and --help itself.
  app.set_help_flag();
  app.allow_extras();  // left-over arguments are refused in the program's words
  // These defaults apply to options added afterwards, so this must stay ahead of the first
  // add_option. A repeated option then keeps its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("file", o.files);
  const unsigned t = cmd.takes;
  if (t & Takes::station) {
    app.add_option("--station", o.station);
    // Both spellings fill the same string; runcommand notes which was used so that errors can name
    // it.
    app.add_option("--stations", o.station);
  }
  if (t & Takes::periods) app.add_option("--T", periods);
  if (t & Takes::json) {
    app.add_flag("--json", o.json);
    app.add_flag("--with-report", o.withreport);
    app.add_option("--nonfinite", nonfinite);
  }
  if (t & Takes::csv) app.add_flag("--csv", o.csv);
  if (t & Takes::threads) app.add_option("--threads", threads);
  if (t & Takes::figures) app.add_option("--figures", o.figures);
  if (t & Takes::seed) app.add_option("--seed", seed);
  // CLI11 throws when a name is added twice, so a command whose takes includes figures must not
  // call addfigures as well.
  cmd.options(app, o);
}

bool othercommandtakes(const std::string& name, const Command& self);

// True when the command takes the option and it was given.
bool given(const CLI::App& app, const std::string& name) {
  // An option the command does not have gives a null pointer, so the question can be asked for any
  // name without an exception.
  const CLI::Option* opt = app.get_option_no_throw(name);
  return opt && opt->count() > 0;
}

}  // namespace

std::string commandhelp(const Command& cmd) {
  std::string h = std::string("usage: zorv ") + cmd.name + " " + cmd.synopsis + "\n  " + cmd.summary + "\noptions of " +
                  cmd.name + ":\n" + cmd.help;
  return h + commonhelp + statushelp;
}

const Command* findcommand(const std::string& name);
const std::vector<Command>& commandtable();

namespace {
// Builds a throwaway parser for each other command through setup, so there is no second list of
// options to keep in step. It serves only to choose the wording of an error.
bool othercommandtakes(const std::string& name, const Command& self) {
  for (const Command& c : commandtable()) {
    if (&c == &self) continue;
    Options o;
    std::string a, b, d, e;
    CLI::App app;
    setup(app, c, o, a, b, d, e);
    // Drops the two leading dashes; the min keeps substr within a name shorter than that.
    for (const CLI::Option* opt : app.get_options())
      if (opt->check_lname(name.substr(std::min<size_t>(2, name.size())))) return true;
  }
  return false;
}
}  // namespace

int runcommand(const Command& cmd, int argc, char** argv, Io& io) {
  // Help is looked for before the parse, so it is shown even when the rest of the command line is
  // wrong.
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      io.out << commandhelp(cmd);
      return 0;
    }
  }
  Options o;
  o.command = cmd.name;
  o.s.method = 2;
  std::string periods, seed, nonfinite, threads;
  CLI::App app;
  setup(app, cmd, o, periods, seed, nonfinite, threads);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // ArgumentMismatch derives from ParseError, so it has to be caught first. What stands before
    // the first colon of its message is used as the option's name.
    const std::string what = e.what();
    throw UsageError(what.substr(0, what.find(':')) + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') {
      // An option known to another command is answered with "takes no option", anything else with
      // "unknown option", which helps to tell a misplaced option from a misspelt one.
      if (extra.rfind("--", 0) == 0 && othercommandtakes(extra, cmd))
        throw UsageError(std::string(cmd.name) + " takes no option " + extra);
      throw UsageError("unknown option " + extra);
    }
  }
  if (given(app, "--stations")) o.stationopt = "--stations";
  if (given(app, "--T")) {
    o.s.retprd = returnperiods(periods, io.err);
    o.periodsgiven = true;
  }
  if (given(app, "--seed")) {
    // The number must use up the whole text, so 12x is refused although 12 was read.
    const auto [p, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), o.seed);
    if (seed.empty() || ec != std::errc() || p != seed.data() + seed.size())
      throw UsageError("--seed " + seed + ": a whole number from 0 to 2^64 - 1");
    o.seedgiven = true;
  }
  if (given(app, "--threads")) {
    const double n = onenumber("--threads", threads);
    if (n != std::floor(n) || n < 0 || n > 1024)
      throw UsageError("--threads needs a whole number from 0 to 1024 (0: every core)");
    o.threads = static_cast<int>(n);
  }
  if (given(app, "--nonfinite")) {
    if (nonfinite != "null" && nonfinite != "string") throw UsageError("--nonfinite is null or string, not '" + nonfinite + "'");
    o.nonfinitenull = nonfinite == "null";
  }
  // Without this an empty --dist would pass for an absent one, and comparison would quietly use
  // gev.
  if (given(app, "--dist") && o.dist.empty()) throw UsageError("--dist: no distribution code given");
  if (o.json && o.csv) throw UsageError("--json and --csv: choose one");
  // Lets --with-report through with --csv, which the next test then refuses; --nonfinite is good
  // with either form.
  if ((o.withreport || given(app, "--nonfinite")) && !o.json && !o.csv)
    throw UsageError(std::string(o.withreport ? "--with-report" : "--nonfinite") + " goes with --json" +
                     (o.withreport ? "" : " or --csv"));
  if (o.withreport && !o.json) throw UsageError("--with-report goes with --json");
  if (given(app, "--table") && !o.csv) throw UsageError("--table goes with --csv");
  // Has to come before cmd.run, where the output is written; the Csv tables are handed the same
  // choice directly.
  setnonfinitenull(o.nonfinitenull);
  // One thread means one thread everywhere: intervals and simulations included.
  std::unique_ptr<tbb::global_control> limit;
  // The limit holds only while the object lives, so it is declared outside this if and lasts until
  // the command has returned. With 0 threads none is made and TBB keeps its own default.
  if (o.threads > 0)
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<size_t>(o.threads));
  const int status = cmd.run(o, io);
  io.progress.done();
  return status;
}

}  // namespace zorv::cli

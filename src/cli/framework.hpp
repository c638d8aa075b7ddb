// The command framework of the batch face: one parser, one help layout, one
// set of common options and one exit-status rule for every command.
//
// Adding a command (say `zorv trend`):
//   1. In your own file (src/cli/trendcmd.cpp) write
//        void trendoptions(CLI::App& app, Options& o);   // the command's own options (may be empty)
//        int trend(const Options& o, Io& io);             // runs it; returns 0 or 3
//      and declare both in cli/commands.hpp.
//   2. Add one row to the table `commands` in src/cli/cli.cpp:
//        {"trend", "FILE [options]", "Mann-Kendall, Sen slope and Pettitt per station",
//         Takes::station | Takes::json | Takes::csv | Takes::threads, trendoptions, trend,
//         "  --window N   ...\n"},     // the help lines of the command's own options
//      and its entry to the manual page (packaging/zorv.1.in; tests/cli/test_manpage.cpp checks).
//   3. In run(): datafile(o) is the one data file; selectstations(o, ids) turns
//      --station into positions; o.s.retprd holds checked return periods; o.threads
//      is the thread count (0: every core; it is also the process-wide limit).
//      Write JSON with envelope(o) + your fields, one jdump(...) line per object
//      (cli/json.hpp), CSV through Csv (cli/output.hpp), text lines as they are.
//      Write only through io.out: the framework checks every write and the final
//      flush and close ("zorv: cannot write the output: REASON", status 1).
//      A long loop calls io.progress.update(label, fraction).
//   4. Append the command's JSON section to docs/json.md and its object to
//      docs/zorv.schema.json (one entry under "oneOf" keyed by "command"), and its
//      CSV table to docs/json.md; tests/cli/check_output.py validates real output.
//
// Exit statuses: 0 done; 1 a file could not be read or written (the data
// file, a figure, the output); 2 a mistake on the command line (UsageError);
// 3 an analysis stopped or a part of the result was left out.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/settings.hpp"
#include "cli/cli.hpp"
#include "cli/output.hpp"

namespace CLI {
class App;
}

namespace zorv::cli {

// A mistake on the command line: a message and status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The common options a command takes, besides --help/-h (every command).
namespace Takes {
inline constexpr unsigned station = 1;    // --station S (one or many, see selectstations)
inline constexpr unsigned periods = 2;    // --T "..." with the return-period rule
inline constexpr unsigned json = 4;       // --json, --with-report, --nonfinite
inline constexpr unsigned csv = 8;        // --csv
inline constexpr unsigned threads = 16;   // --threads N
inline constexpr unsigned figures = 32;   // --figures DIR
inline constexpr unsigned seed = 64;      // --seed S (a whole number 0 .. 2^64 - 1)
}  // namespace Takes

// What the command line asked for. Numbers are kept as text and read after
// parsing (parselist), so every message names the option and its text.
struct Options {
  std::string command;
  std::vector<std::string> files;  // positional arguments
  std::string station;             // --station text; empty: the command's default
  std::string stationopt = "--station";  // as spelled (--stations is the same option)
  std::string dist;                // --dist text; empty: the command's default
  std::string dists;               // compare-dists
  std::string meth = "mom";
  bool json = false, csv = false;
  bool withreport = false;  // --with-report: the report lines in the JSON
  bool nonfinitenull = false;
  bool periodsgiven = false;  // --T was given (s.retprd holds it)
  bool seedgiven = false;
  std::uint64_t seed = 0;
  std::string figures;  // folder for the figures, empty: none
  Settings s;           // moments, a, b, T, intervals
  int threads = 0;      // 0 every core
  // The texts of a command's own options, by name without dashes
  // (app.add_option("--nsim", o.own["nsim"]) in its options function).
  std::map<std::string, std::string> own;
  std::string get(const std::string& name, const std::string& fallback = "") const;
};

// Where a command writes.
struct Io {
  std::ostream& out;  // checked: see output.hpp
  std::ostream& err;
  const FigureWriter* writer;  // null: built without the window
  ProgressBar& progress;
};

// One command: a row of the table in cli.cpp.
struct Command {
  const char* name;
  const char* synopsis;  // after "zorv NAME ": "FILE [options]"
  const char* summary;   // one line
  unsigned takes;        // Takes bits
  void (*options)(CLI::App&, Options&);
  int (*run)(const Options&, Io&);
  const char* help;  // the help lines of its own options
};

// The station selection of --station: positions (3), gauge identifiers
// (id:39001; the text after "id:" is compared as it is, leading zeros kept, and
// also by number where the identifiers are numbers), comma lists of both, and
// "all". Returns positions (1-based) in the order given, repeats once. The
// identifiers are the file's, as text.
std::vector<int> selectstations(const std::string& text, const std::vector<std::string>& ids,
                                 const std::string& opt = "--station");
// The identifier of a station file's site as text: exact digits for whole numbers.
std::string idtext(double id);
std::vector<std::string> idtexts(const std::vector<double>& ids);

// The return-period rule of every command: a list of numbers (blanks or commas),
// each at most 1e9 (NaN refused too); those of 1.1 or less get no row (a notice
// on err); none left above 1.1 is refused.
std::vector<double> returnperiods(const std::string& text, std::ostream& err);

// Family codes: the program's catalogue codes, and the regional toolkit's for
// the same families (glo = glg, gpa = par, gno = ln3), in either case.
// catalogue code of a text ("GLO" -> "glg"), or empty.
std::string cataloguecode(const std::string& text);
// regional code of a text ("glg" -> "glo"), or empty when not one of glo gev gno pe3 gpa.
std::string regionalcode(const std::string& text);

// Threads for analyses of records of up to `values` values: `threads` (0 every
// core), or fewer where each would not fit in half of `available` bytes (an
// analysis holds a few copies of its record, about 64 bytes a value, with room
// to spare), with a notice on err. freememory(): MemAvailable, 0 when unknown.
int memorythreads(int threads, double values, double available, std::ostream& err);
double freememory();

// Helpers of the commands.
double onenumber(const std::string& opt, const std::string& text);
std::vector<std::string> split(const std::string& s, char sep);
// The one data file of a command, or a UsageError that names the command.
const std::string& datafile(const Options& o);

// Parses and runs: argv[0] is the command name. Returns the exit status.
int runcommand(const Command& cmd, int argc, char** argv, Io& io);
// The help text of one command, and of the program.
std::string commandhelp(const Command& cmd);

}  // namespace zorv::cli

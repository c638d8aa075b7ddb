// The commands of the batch face, and the options they share.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/frontend.hpp"
#include "analysis/settings.hpp"
#include "cli/cli.hpp"
#include "shell/station.hpp"

namespace CLI {
class App;
}

namespace zorv::cli {

// A mistake on the command line: a message and status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the command line asked for. Numbers are kept as text and read after
// parsing (parselist), so every message names the option and its text.
struct Options {
  std::string command;
  std::vector<std::string> files;  // positional arguments
  std::string station = "1";       // report, compare-dists
  std::string stations;            // compare-sites, fit-test
  std::string dist = "gev";
  std::string dists;               // compare-dists
  std::string meth = "mom";
  bool json = false;
  std::string figures;  // folder for the figures, empty: none
  Settings s;           // moments, a, b, T, intervals
  int threads = 0;      // report: analyses in parallel, 0 every core
};

// Where a command writes.
struct Io {
  std::ostream& out;
  std::ostream& err;
  const FigureWriter* writer;  // null: built without the window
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

// Option groups several commands take; each binds into o.
void addmoments(CLI::App& app, Options& o);
void addposition(CLI::App& app, Options& o);  // --a, --b
void addfigures(CLI::App& app, Options& o);
void addml(CLI::App& app, Options& o);  // --ml robust|newton
void addzeros(CLI::App& app, Options& o);  // --zeros adjust|include
// --ci bootstrap|profile|none, --level, --B, --seed: the intervals of the station report.
void addci(CLI::App& app, Options& o);

// Helpers of the commands.
double onenumber(const std::string& opt, const std::string& text);
int methodnumber(const std::string& m);
int distnumber(const std::string& opt, const std::string& code);
const char* methodname(int m);
std::vector<std::string> split(const std::string& s, char sep);
// The one data file of a command, or a UsageError that names the command.
const std::string& datafile(const Options& o);
// Refuses --figures without a writer or without the folder.
void checkfigures(const Options& o, const Io& io);
// Writes <folder>/<data file stem>_<name>.png and .svg, each whole; throws when one cannot be written.
void writepictures(const Options& o, const Figure& f, const std::string& name, const FigureWriter& writer);

// Says on err when the plotting positions (i + a)/(n + b) of a station in use
// leave (0, 1): the fits and plots that use them then mean nothing.
void warnpositions(const Options& o, const StationTable& t, const std::vector<int>& stations, std::ostream& err);

// The commands.
int load(const Options& o, Io& io);
int report(const Options& o, Io& io);
int comparison(const Options& o, Io& io);  // compare-dists, compare-sites, fit-test

}  // namespace zorv::cli

// The commands of the batch face, and the options they share.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/frontend.hpp"
#include "analysis/settings.hpp"
#include "cli/cli.hpp"
#include "cli/framework.hpp"
#include "records/record.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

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
void addfitoptions(CLI::App& app, Options& o);  // --method, --ml, --moments, --a, --b
void addzeros(CLI::App& app, Options& o);  // --zeros adjust|include
void addhistory(CLI::App& app, Options& o);  // --history use|ignore
// --ci bootstrap|profile|none, --level, --B, --seed: the intervals of the station report.
void addci(CLI::App& app, Options& o);

// Helpers of the commands.
int methodnumber(const std::string& m);
int distnumber(const std::string& opt, const std::string& code);
const char* methodname(int m);
// Refuses --figures without a writer or without the folder.
void checkfigures(const Options& o, const Io& io);
// Writes <folder>/<data file stem>_<name>.png and .svg, each whole; throws when one cannot be written.
void writepictures(const Options& o, const Figure& f, const std::string& name, const FigureWriter& writer);

// Says on err when the plotting positions (i + a)/(n + b) of a station in use
// leave (0, 1): the fits and plots that use them then mean nothing.
void warnpositions(const Options& o, const StationTable& t, const std::vector<int>& stations, std::ostream& err);

// The data file as a table; what a station file holds after its last
// station (never read) is said on err.
StationTable readtable(const std::string& file, std::ostream& err);

// Station i's identifier as text (0-based): a record file's own text, else idtext.
std::string stationtext(const StationTable& t, int i);

// The positions of --station in the table (default: the text given).
std::vector<int> stationsof(const Options& o, const StationTable& t, const std::string& fallback);

// The commands and their own options (rows of the table in cli.cpp).
void reportoptions(CLI::App& app, Options& o);
void distsoptions(CLI::App& app, Options& o);
void sitesoptions(CLI::App& app, Options& o);
void fittestoptions(CLI::App& app, Options& o);
void regionoptions(CLI::App& app, Options& o);
void b17coptions(CLI::App& app, Options& o);
int load(const Options& o, Io& io);
int report(const Options& o, Io& io);
int comparison(const Options& o, Io& io);  // compare-dists, compare-sites, fit-test
int region(const Options& o, Io& io);
void trendoptions(CLI::App& app, Options& o);
void nsoptions(CLI::App& app, Options& o);
int trend(const Options& o, Io& io);
int nonstationary(const Options& o, Io& io);
// The stations of --station in a record collection (fallback when none is given).
std::vector<const records::Station*> pickedstations(const Options& o, const records::Collection& c,
                                                    const std::string& fallback);
int b17c(const Options& o, Io& io);
void convertoptions(CLI::App& app, Options& o);
int convert(const Options& o, Io& io);

}  // namespace zorv::cli

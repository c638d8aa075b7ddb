// The batch face: the table of commands, the program's help and the exit
// statuses. framework.hpp says how a command joins the table.
#include "cli/cli.hpp"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/framework.hpp"
#include "cli/output.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

using namespace Takes;

// Every command: name, synopsis, summary, the common options it takes, its own
// options, its run function and the help lines of its own options.
const std::vector<Command>& commandtable() {
  // Built on the first call and kept until the program ends, so references and pointers into it
  // stay valid. The order counts: the help lists the commands in it, and programhelp takes the
  // common options text from the first entry. The names joined with | form the set of common
  // options a command takes; convert passes 0 for none. compare-dists, compare-sites and fit-test
  // share one run function, comparison. Each help text must end in a newline, because programhelp
  // puts the next heading straight after it.
  static const std::vector<Command> commands{
      {"load", "FILE [options]", "the lines a load appends (file, region, sites, Wiltshire statistic)",
       json | csv, [](CLI::App&, Options&) {}, load, "  (only the common options --json and --csv)\n"},
      {"report", "FILE [options]", "station reports, as the report list shows them",
       station | periods | json | csv | threads | figures | seed, reportoptions, report,
       "  --station S                the stations (default 1)\n"
       "  --dist CODE[,CODE...]|all  distribution codes (default gev; glo, gpa, gno are read as glg, par, ln3)\n"
       "  --method ml|mom|pwm[,...]|all   (default mom)\n"
       "  --moments biased|unbiased  (default biased)\n"
       "  --ml robust|newton         ML: a profile-likelihood search where the Newton iteration fails\n"
       "                             (robust, the default), or the Newton iteration alone\n"
       "  --zeros adjust|include     zero flows: conditional probability adjustment (default) or fitted as values\n"
       "  --history use|ignore       ML: the record's historical and censored values in the likelihood (default use)\n"
       "  --a A  --b B               plotting position (i + a)/(n + b) (defaults 0, 1)\n"
       "  --T \"10 20 50 100 200\"     return periods (above 1, at most 1e9; 1.1 or less get no row)\n"
       "  --figures DIR              also write the figures the window would draw (PNG and SVG)\n"
       "  --ci bootstrap|profile     confidence intervals of the at-site quantiles (default none;\n"
       "                             profile: ML fits only), two more columns and \"ci\" in the JSON\n"
       "  --level L  --B B  --seed S level (default 0.9), resamples (default 1000) and seed of --ci\n"
       "  --csv                      the quantile table in long form, one row per station, distribution,\n"
       "                             method and return period\n"},
      {"compare-dists", "FILE [options]", "distributions fitted to one station, on one plot, and their fit table",
       station | json | csv | threads | figures, distsoptions, comparison,
       "  --station S                one station (default 1)\n"
       "  --dists CODE[,CODE...]|all the distributions ticked, of the first 13 codes (default none:\n"
       "                             the normal distribution alone)\n"
       "  --method ml|mom|pwm (default mom), --ml, --moments, --zeros, --a, --b, --figures DIR as for report\n"
       "  --json, --csv              the fit table\n"},
      {"compare-sites", "FILE --station S [options]", "growth curves against the regional one",
       station | json | csv | threads | figures, sitesoptions, comparison,
       "  --station S                the stations (--stations is the same)\n"
       "  --dist CODE (default gev), --method ml|mom|pwm (default mom), --ml, --moments, --zeros,\n"
       "                             --a, --b, --figures DIR\n"
       "  --json, --csv              the growth curves at the probabilities of the plot\n"},
      {"fit-test", "FILE --station S [options]", "both goodness-of-fit tests per station (method of moments)",
       station | json | csv | threads, fittestoptions, comparison,
       "  --station S                the stations (--stations is the same)\n"
       "  --dist CODE (default gev), --moments biased|unbiased, --zeros adjust|include\n"
       "  --json, --csv              one verdict per station\n"},
      {"region", "FILE [options]", "regional L-moment analysis (discordancy, heterogeneity, goodness of fit, growth curve and its accuracy)",
       periods | json | csv | threads | figures | seed, regionoptions, region,
       "  --nsim N                   simulated regions for H/Z and for the accuracy (default 1000)\n"
       "  --seed S                   seed of the simulations (default 20260415)\n"
       "  --dist glo|gev|gno|pe3|gpa growth curve family (default: the accepted one of smallest |Z|;\n"
       "                             glg, par, ln3 are read as glo, gpa, gno)\n"
       "  --T \"10 20 50 100 200\"     return periods\n"
       "  --rho R                    intersite correlation of the accuracy simulation, in [0, 1) (default 0)\n"
       "  --allow-partial            status 0 when the accuracy section is left out (too many values)\n"
       "  --figures DIR              also write the L-moment ratio diagram (PNG and SVG)\n"
       "  --csv [--table sites|growth|quantiles|z]   the site table (default), the growth curve,\n"
       "                             every site's quantiles, or the goodness-of-fit measures\n"},
      {"trend", "FILE [options]", "Mann-Kendall, Sen's slope and Pettitt's change point per station with years",
       station | json | csv | figures | seed, trendoptions, trend,
       "  --station S                the stations (default all)\n"
       "  --hr                       also the Hamed-Rao correction for serial correlation\n"
       "  --B N  --seed S            permutations (default 999) and seed (default 1) of the field significance\n"
       "  --figures DIR              also write the chart of Sen's slope per station (PNG and SVG)\n"},
      {"nonstationary", "FILE [--station S] [options]", "GEV with a location and/or log-scale linear in the year or a covariate",
       station | periods | json | csv | figures, nsoptions, nonstationary,
       "  --station S                the station (needed when the file has several)\n"
       "  --location V  --scale V    V: year, covariate (the one of --covariate) or a covariate column;\n"
       "                             neither: the stationary fit\n"
       "  --covariate NAME           the covariate column\n"
       "  --origin Y                 year models: t = year - Y (default the first year)\n"
       "  --T \"2 10 100\"             return periods of the effective levels (the default)\n"
       "  --year LIST                years of the level table besides the first and the last\n"
       "  --ci profile|delta         profile-likelihood intervals beside the delta-method ones (default), or not\n"
       "  --zeros adjust|include     zero flows: a point mass of share p0 (default) or fitted as values\n"
       "  --figures DIR              also write the record with the effective levels (PNG and SVG)\n"},
      {"b17c", "FILE [options]", "Bulletin 17C: log-Pearson III by EMA with historical and censored values, low outliers, weighted skew, 90% limits",
       station | json | csv | figures, b17coptions, b17c,
       "  --station S                the stations (default all)\n"
       "  --regional-skew G --skew-mse M   regional skew and its mean square error (weighted skew)\n"
       "  --skew station|weighted|regional the skew used (default weighted with --regional-skew, else station)\n"
       "  --low-outlier auto|none|VALUE    the Multiple Grubbs-Beck test (default), none, or a threshold flow\n"
       "  --dist lp3|pe3             log-Pearson III (default) or Pearson III of the flows\n"
       "  --skew-guard               a negative skew may not put the upper bound below the largest flow\n"
       "  --plotting-a A             plotting-position constant a in [0, 0.5) (default 0, Weibull)\n"
       "  --figures DIR              the probability plots (PNG and SVG)\n"
       "  --csv                      the frequency table, one row per station and AEP\n"},
      {"convert", "IN OUT [--to csv|station]", "a record file in the CSV form (with OUT's _thresholds.csv) or as a station file",
       0, convertoptions, convert,
       "  --to csv|station           the form written (default: station for OUT ending in .dat, else csv)\n"},
  };
  return commands;
}

// Compares the whole name, so abbreviations do not match. The pointer refers to the static table
// and must not be freed; nullptr means no such command, which run turns into a usage error and
// iscommand into false.
const Command* findcommand(const std::string& name) {
  for (const Command& c : commandtable())
    if (name == c.name) return &c;
  return nullptr;
}

namespace {

// Goes through the table twice, first for the usage lines and then for the option texts, so that
// the short list of commands stands together at the top. A new table entry appears in both places
// without a change here.
std::string programhelp() {
  std::string h =
      "usage: zorv                                  open the main window\n"
      "       zorv FILE                             open the main window with FILE loaded\n";
  for (const Command& c : commandtable()) {
    std::string line = std::string("       zorv ") + c.name + " " + c.synopsis;
    // The command name starts after 12 characters ("zorv " behind seven spaces), so 13 spaces set
    // the summary one column to its right.
    h += line + "\n" + std::string(13, ' ') + c.summary + "\n";
  }
  h += "       zorv COMMAND --help                   the options of one command\n"
       "       zorv --version                        the version\n";
  for (const Command& c : commandtable()) h += std::string("options of ") + c.name + ":\n" + c.help;
  // The common options are printed once, cut from the help of the first command. The table may
  // therefore not be empty, and commandhelp must keep the words "common options:": without them
  // find returns npos and substr throws out_of_range.
  const std::string one = commandhelp(commandtable()[0]);
  h += one.substr(one.find("common options:"));
  return h;
}

}  // namespace

// help is added by hand because run answers it itself and it has no table entry. The flags --help
// and --version are not commands here, although run accepts them in the same position.
bool iscommand(const std::string& name) { return name == "help" || findcommand(name) != nullptr; }

// Looks at the raw arguments without the option parser, so it can be asked before a command is
// chosen or its options are read. The scan starts at 1 to skip the program name.
bool wantsfigures(int argc, char** argv) {
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]) == "--figures") return true;
  return false;
}

// Turns the outcome of a command into an exit status. Commands report trouble by throwing: a
// UsageError gives 2 and a hint at the help, another std::exception gives 1. Without an exception
// the command's own status is returned, such as the 3 of b17c for a station it could not analyse.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, const FigureWriter* writer) {
  // argv[1] is read only when it exists; with no argument first is empty and the next test
  // returns.
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc < 2) {  // only a build without the window gets here
    err << "zorv: this build has no window; see zorv --help for the command line\n";
    return 2;
  }
  // isatty asks about the process's standard error, which says nothing about another stream passed
  // as err, such as a string stream. The address comparison comes first, so the bar's flag is true
  // only when err really is std::cerr and that is a terminal. The bar is declared outside the try
  // because both handlers use it.
  ProgressBar bar(err, &err == &std::cerr && ::isatty(STDERR_FILENO));
  Io io{out, err, writer, bar};
  // Stays 0 for the help and the version, which run no command.
  int status = 0;
  try {
    // The built-in words are tested before the table, so a command named help could never be
    // reached.
    if (first == "--help" || first == "-h" || first == "help") {
      out << programhelp();
    } else if (first == "--version") {
      out << "zorv " << ZORV_VERSION << "\n";
    } else if (const Command* c = findcommand(first)) {
      // Dropping the program name puts the command name in its place: for "zorv b17c a.csv" the
      // count goes from 3 to 2 and argv[0] becomes "b17c".
      status = runcommand(*c, argc - 1, argv + 1, io);
    } else {
      // Thrown rather than printed here, so that an unknown command shares the message form and
      // status 2 of the other usage errors.
      throw UsageError("unknown command '" + first + "'");
    }
    // Inside the try on purpose: if finishing the output throws, the run ends with status 1 even
    // though the command itself returned 0. It also runs after a command that returned a nonzero
    // status, since that is not an exception.
    finishoutput(out);
  } catch (const UsageError& e) {
    // The bar writes to the same stream as the message, so it is ended first.
    bar.done();
    err << "zorv: " << e.what() << "\n" << "Try 'zorv --help'.\n";
    return 2;
  } catch (const std::exception& e) {  // LoadError, OutputError, a figure not written
    // As above, the bar ends before the message. No help hint follows, since the command line
    // itself was understood.
    bar.done();
    err << "zorv: " << e.what() << "\n";
    return 1;
  }
  return status;
}

}  // namespace zorv::cli

// The batch face: the same procedures without a window. Options are parsed
// with CLI11; each command lists its options in the table below.
#include "cli/cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/region.hpp"
#include "shell/station.hpp"

namespace zorv::cli {

namespace {

const char* usage =
    "usage: zorv                                  open the main window\n"
    "       zorv load FILE                        the lines a load appends\n"
    "       zorv report FILE [options]            station reports, as the report list shows them\n"
    "       zorv compare-dists FILE [options]     distributions fitted to one station, on one plot\n"
    "       zorv compare-sites FILE --stations S [options]   growth curves against the regional one\n"
    "       zorv fit-test FILE --stations S [options]        both goodness-of-fit tests per station\n"
    "       zorv --version                        the version\n"
    "options of report:\n"
    "  --station N|all            station position (default 1)\n"
    "  --dist CODE[,CODE...]|all  distribution codes (default gev)\n"
    "  --method ml|mom|pwm[,...]|all   (default mom)\n"
    "  --moments biased|unbiased  (default biased)\n"
    "  --ml robust|newton         ML: a profile-likelihood search where the Newton iteration fails\n"
    "                             (robust, the default), or the Newton iteration alone\n"
    "  --zeros adjust|include     zero flows: conditional probability adjustment (default) or fitted as values\n"
    "  --a A  --b B               plotting position (i + a)/(n + b) (defaults 0, 1)\n"
    "  --T \"10 20 50 100 200\"     return periods\n"
    "  --json                     one JSON object per analysis\n"
    "  --figures DIR              also write the figures the window would draw (PNG and SVG)\n"
    "  --ci bootstrap|profile     confidence intervals of the at-site quantiles (default none;\n"
    "                             profile: ML fits only), two more columns and \"ci\" in the JSON\n"
    "  --level L  --B B  --seed S level (default 0.9), resamples (default 1000) and seed of --ci\n"
    "  --threads N                analyses run on N threads (default every core; output as one thread's)\n"
    "options of compare-dists:\n"
    "  --station N                station position (default 1)\n"
    "  --dists CODE[,CODE...]|all the distributions ticked, of the first 13 codes (default none:\n"
    "                             the normal distribution alone)\n"
    "  --method ml|mom|pwm (default mom), --ml, --moments, --a, --b, --figures DIR as for report\n"
    "  --json                     the fit table as one JSON object\n"
    "options of compare-sites:\n"
    "  --stations N[,N...]|all    station positions\n"
    "  --dist CODE (default gev), --method ml|mom|pwm (default mom), --ml, --moments, --a, --b,\n"
    "                             --figures DIR\n"
    "options of fit-test (method of moments):\n"
    "  --stations N[,N...]|all    station positions\n"
    "  --dist CODE (default gev), --moments biased|unbiased\n"
    "The comparisons print the lines the report list would gain: notices, the fit table of\n"
    "compare-dists, and the verdicts of fit-test.\n";

struct Command {
  const char* name;
  void (*options)(CLI::App&, Options&);
  int (*run)(const Options&, Io&);
};

// Every command and the options it takes. A new command or option is one entry
// or one line here (its text in the usage above).
const Command commands[] = {
    {"load", [](CLI::App&, Options&) {}, load},
    {"report",
     [](CLI::App& c, Options& o) {
       c.add_option("--station", o.station);
       c.add_option("--dist", o.dist);
       c.add_option("--method", o.meth);
       addml(c, o);
       addzeros(c, o);
       addmoments(c, o);
       addposition(c, o);
       c.add_option_function<std::string>("--T", [&o](const std::string& v) {
         o.s.retprd = parselist(v);
         if (o.s.retprd.empty()) throw UsageError("--T: cannot read the return periods '" + v + "'");
         if (std::none_of(o.s.retprd.begin(), o.s.retprd.end(), [](double T) { return T > 1.1; }))
           throw UsageError("--T " + v + ": no return period above 1.1, the shortest the quantile table shows");
       });
       c.add_flag("--json", o.json);
       addfigures(c, o);
       addci(c, o);
       c.add_option_function<std::string>("--threads", [&o](const std::string& v) {
         const double n = onenumber("--threads", v);
         if (n != std::floor(n) || n < 1 || n > 4096) throw UsageError("--threads needs a whole number from 1 to 4096");
         o.threads = static_cast<int>(n);
       });
     },
     report},
    {"compare-dists",
     [](CLI::App& c, Options& o) {
       c.add_option("--station", o.station);
       c.add_option("--dists", o.dists);
       c.add_option("--method", o.meth);
       addml(c, o);
       addmoments(c, o);
       addposition(c, o);
       addfigures(c, o);
       c.add_flag("--json", o.json);
     },
     comparison},
    {"compare-sites",
     [](CLI::App& c, Options& o) {
       c.add_option("--stations", o.stations);
       c.add_option("--dist", o.dist);
       c.add_option("--method", o.meth);
       addml(c, o);
       addmoments(c, o);
       addposition(c, o);
       addfigures(c, o);
     },
     comparison},
    {"fit-test",
     [](CLI::App& c, Options& o) {
       c.add_option("--stations", o.stations);
       c.add_option("--dist", o.dist);
       c.add_option_function<std::string>("--method", [&o](const std::string& v) {
         if (v != "mom") throw UsageError("fit-test runs with the method of moments only (--method mom)");
         o.meth = v;
       });
       addmoments(c, o);
     },
     comparison},
};

// A parser for one command; every option takes the last value given.
void setup(CLI::App& app, const Command& cmd, Options& o) {
  app.set_help_flag();
  app.allow_extras();  // left-over arguments are refused below, in the program's words
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("file", o.files);
  cmd.options(app, o);
}

// True when another command takes this option.
bool othercommandtakes(const std::string& name, const Command& self) {
  for (const Command& c : commands) {
    if (&c == &self) continue;
    Options o;
    CLI::App app;
    setup(app, c, o);
    for (const CLI::Option* opt : app.get_options())
      if (opt->check_lname(name.substr(std::min<size_t>(2, name.size())))) return true;
  }
  return false;
}

int parseandrun(const Command& cmd, int argc, char** argv, Io& io) {
  Options o;
  o.command = cmd.name;
  o.s.method = 2;
  CLI::App app;
  setup(app, cmd, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    throw UsageError(what.substr(0, what.find(':')) + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') {
      if (extra.rfind("--", 0) == 0 && othercommandtakes(extra, cmd))
        throw UsageError(std::string(cmd.name) + " takes no option " + extra);
      throw UsageError("unknown option " + extra);
    }
  }
  return cmd.run(o, io);
}

}  // namespace

bool wantsfigures(int argc, char** argv) {
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]) == "--figures") return true;
  return false;
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err, const FigureWriter* writer) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc < 2) {  // only a build without the window gets here
    err << "zorv: this build has no window; see zorv --help for the command line\n";
    return 2;
  }
  if (first == "--help" || first == "-h" || first == "help") {
    out << usage << regionusage;
    return 0;
  }
  if (first == "--version") {
    out << "zorv " << ZORV_VERSION << "\n";
    return 0;
  }
  Io io{out, err, writer};
  try {
    if (first == "region") return regioncommand({argv + 1, argv + argc}, out, err, writer);
    for (const Command& c : commands)
      if (first == c.name) return parseandrun(c, argc - 1, argv + 1, io);
    throw UsageError("unknown command '" + first + "'");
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

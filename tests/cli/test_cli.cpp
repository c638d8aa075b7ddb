// End-to-end checks of the command-line program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run.hpp"

namespace {

// Writes text to a folder of this process and returns its path. Binary mode keeps NUL bytes and
// line ends as given, and the stream, a temporary, is closed before the path is handed on. A
// second call with the same name replaces the file.
fs::path writefile(const std::string& name, const std::string& text) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_cli_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << text;
  return dir / name;
}

// A minimal JSON checker: true when s is one complete JSON value.
struct Json {
  // Only a reference: the text has to outlive the checker, as it does in validjson().
  const std::string& s;
  size_t i = 0;
  // The cast matters because isspace() is undefined for negative values, which a plain char can
  // hold in UTF-8 text.
  void ws() { while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i; }
  // Moves on only after a full match. On a mismatch i stays put, which lets value() try one word
  // after the other at the same place.
  bool lit(const char* w) {
    const size_t n = std::strlen(w);
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  }
  // Needs no length check at the start, as s[s.size()] is a NUL and so not a quote.
  bool str() {
    if (s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      // Unsigned, or the bytes of UTF-8 letters would be negative and be refused below as control
      // characters.
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') { ++i; return true; }
      if (c < 0x20) return false;
      // Skips the escaped character, so that \" does not end the string. Which letter follows the
      // backslash is not checked.
      if (c == '\\') ++i;
    }
    return false;
  }
  // Takes the longest run of number characters, such as 1.5e-3, without checking their order. nan
  // and inf have no place in the set, so a report that prints them is not valid.
  bool num() {
    const size_t b = i;
    while (i < s.size() && std::strchr("+-0123456789.eE", s[i])) ++i;
    return i > b;
  }
  // Recursive descent: reads one value from i on, calling itself for the members of objects and
  // arrays, and leaves i just behind it.
  bool value() {
    ws();
    if (i >= s.size()) return false;
    bool ok;
    if (s[i] == '{') {
      ++i; ws();
      if (s[i] == '}') { ++i; return true; }
      // One round for each "key": value pair. The ++i in the condition steps over the comma and is
      // never 0, so the comma alone decides; after it a new key must follow, which refuses
      // {"a":1,}.
      do { ws(); ok = str(); ws(); if (!ok || s[i++] != ':' || !value()) return false; ws(); } while (s[i] == ',' && ++i);
      return s[i++] == '}';
    }
    if (s[i] == '[') {
      ++i; ws();
      if (s[i] == ']') { ++i; return true; }
      // After a comma value() must succeed again, so [1,] is refused too.
      do { if (!value()) return false; ws(); } while (s[i] == ',' && ++i);
      return s[i++] == ']';
    }
    if (s[i] == '"') return str();
    return lit("true") || lit("false") || lit("null") || num();
  }
  // The comma operator skips trailing blanks before the end is compared, so "{} {}" fails although
  // it starts with a full value.
  bool whole() { return value() && (ws(), i == s.size()); }
};

bool validjson(const std::string& line) { return Json{line}.whole(); }

}  // namespace

// Pins the seven lines of a load. rfind(text, 0) == 0 means that the line starts with text; what
// follows is left open where the value is not the point here.
TEST(CliLoad, PrintsTheLoadLines) {
  const Result r = zorv("load " + example("us_tx_hill_country.dat"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = r.lines();
  ASSERT_EQ(l.size(), 7u) << r.out;
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], std::string(94, '+'));
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "Data File: us_tx_hill_country.dat");
  EXPECT_EQ(l[4].rfind("Region Name: USA Texas Hill Country", 0), 0u);
  EXPECT_EQ(l[5], "Number of sites: 3");
  EXPECT_EQ(l[6].rfind("Wiltshire Chi-square Statistic ", 0), 0u);
  EXPECT_NE(l[6].find(", p-value = "), std::string::npos);
}

// Hand computation: jackknife Cv variances, V, cvo and s; with two degrees of
// freedom p = exp(-s/2). Station 3 has two values, so its jackknife Cvs are 0.
TEST(CliLoad, WiltshireLineAgreesWithAHandComputation) {
  // Three stations leave two degrees of freedom, so the printed pair can be checked by itself:
  // exp(-4.52 / 2) = 0.104.
  const auto f = writefile("three.dat", "Three stations\n3\n1 3 10 12 14\n2 4 20 25 31 35\n3 2 5 9\n");
  const Result r = zorv("load " + f.string());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = r.lines();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[4], "Region Name: Three stations");
  EXPECT_EQ(l[6], "Wiltshire Chi-square Statistic   4.52, p-value = 0.104");
}

TEST(CliLoad, EverySharedFileLoads) {
  const fs::path dir(ZORV_SHARED_DATA);
  if (!fs::exists(dir)) GTEST_SKIP() << "sweep skipped: no shared data at " << dir;
  // Goes into the subfolders as well, unlike the sweep of the reports further down, which stays in
  // the top folder.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".dat") continue;
    const Result r = zorv("load " + e.path().string());
    ASSERT_EQ(r.status, 0) << e.path() << r.err;
    const auto l = r.lines();
    ASSERT_EQ(l.size(), 7u) << e.path();
    // The line shows the bare file name, not the path it was given.
    EXPECT_EQ(l[3], "Data File: " + e.path().filename().string());
    EXPECT_EQ(l[6].rfind("Wiltshire Chi-square Statistic ", 0), 0u);
  }
}

// A station count one short: the last station is never read, and every
// command says so (the load in its lines, the others on stderr).
TEST(CliLoad, TextAfterTheLastStationIsNamed) {
  const auto f = writefile("oneshort.dat", "Region\n1\n1001 3 120 98 143\n1002 2 55 61\n").string();
  const std::string note = "Line 4: the text after the last station's values is not read (the file announces 1 station on line 2)";
  const Result load = zorv("load " + f);
  ASSERT_EQ(load.status, 0) << load.err;
  // The usual seven lines and the note as the eighth. The load itself succeeds: unread text is
  // worth a warning, not an error.
  ASSERT_EQ(load.lines().size(), 8u) << load.out;
  EXPECT_EQ(load.lines()[7], note);
  for (const std::string cmd : {"report ", "region --nsim 20 ", "fit-test --station all "}) {
    const Result r = zorv(cmd + f);
    EXPECT_NE(r.err.find("zorv: warning: " + f + ": " + note), std::string::npos) << cmd << r.err;
  }
  // The counterpart: a file whose station count fits gives no warning at all.
  EXPECT_EQ(zorv("report " + example("us_tx_hill_country.dat")).err, "");
}

// Each file breaks one rule of the format: counts that are absent, zero, negative, fractional,
// huge or larger than the values that follow, and values that are no finite numbers. Nothing may
// reach stdout, and the message must carry the program's name.
TEST(CliLoad, MalformedFilesFailWithAMessage) {
  struct Case { const char* name; std::string text; };
  // binary.dat is given with its length of 16, as a plain literal would end at the NUL and leave
  // just "Reg".
  const Case cases[] = {
      {"empty.dat", ""},
      {"short.dat", "Region\n2\n1001 3 120 98 143\n1002 4 55 61\n"},
      {"word.dat", "Region\n1\n1001 3 120 abc 143\n"},
      {"zero.dat", "Region\n0\n"},
      {"negative.dat", "Region\n-2\n"},
      {"fraction.dat", "Region\n1.5\n1001 1 3\n"},
      {"huge.dat", "Region\n1000000000000\n1001 2 3 4\n"},
      {"nolength.dat", "Region\n1\n1001 0\n"},
      {"inf.dat", "Region\n1\n1001 2 3 inf\n"},
      {"binary.dat", std::string("Reg\0ion\n1\n1 1 1\n", 16)},
  };
  for (const auto& c : cases) {
    const Result r = zorv("load " + writefile(c.name, c.text).string());
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find("zorv: "), std::string::npos) << c.name << ": " << r.err;
  }
  const Result missing = zorv("load /nonexistent/x.dat");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("x.dat"), std::string::npos);
}

TEST(CliReport, BadOptionsAreRefused) {
  const std::string f = example("us_tx_hill_country.dat");
  // The file has three stations counted from 1, so both 4 and 0 are out of range. The quotes
  // around ten years are for the shell, which then passes one argument.
  const char* bad[] = {"--dist xyz", "--station 4", "--station 0", "--station two", "--T 'ten years'",
                       "--dist wk4 --method ml", "--dist wk5 --method mom", "--method best", "--moments odd",
                       "--a", "--frobnicate", "--b 1,2",
                       "--csv --table growth"};  // report has one table: --table must not be ignored
  for (const char* o : bad) {
    const Result r = zorv("report " + f + " " + o);
    EXPECT_NE(r.status, 0) << o;
    EXPECT_EQ(r.out, "") << o;
    EXPECT_NE(r.err.find("zorv: "), std::string::npos) << o;
  }
  EXPECT_NE(zorv("report").status, 0);
  EXPECT_NE(zorv("frobnicate").status, 0);
}

// The layout is part of what users rely on, so headings are compared character by character,
// blanks and spelling included, and the rows of figures by their start.
TEST(CliReport, Ev1StationReportLineForLine) {
  const Result r = zorv("report " + example("us_tx_hill_country.dat") + " --station 2 --dist ev1 --method mom");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = r.lines();
  ASSERT_GT(l.size(), 20u) << r.out;
  EXPECT_EQ(l[0], std::string(92, '-'));
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "Station: 8167000");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4].rfind("N = 69, Mean = ", 0), 0u);
  EXPECT_EQ(l[6].rfind("At-site : Cv = ", 0), 0u);
  EXPECT_EQ(l[7].rfind("Regional: Cv = ", 0), 0u);
  EXPECT_EQ(l[10], "                  EV1 Distribution, MOM Method ");
  EXPECT_EQ(l[12], " Parameter        u             alpha ");
  EXPECT_EQ(l[14].rfind(" At-Site ", 0), 0u);
  EXPECT_EQ(l[15].rfind(" Regional ", 0), 0u);
  EXPECT_EQ(l[18], "                      Quantile Estimation ");
  EXPECT_EQ(l[20], "     T      P          Regional      At-site     Obs.(approx.)      SE ");
  // P is the exceedance probability in percent, 100 / T: 10.00 for 10 years and 0.50 for 200.
  EXPECT_EQ(l[22].rfind("  10.00    10.00 ", 0), 0u);
  EXPECT_EQ(l[26].rfind(" 200.00     0.50 ", 0), 0u);
  EXPECT_EQ(l[28], " Test            Statistic Value           p-value                Decision");
  EXPECT_EQ(l[30].rfind("Chi-Square  ", 0), 0u);
  EXPECT_EQ(l[31].rfind("Klomogorov-Smirnov   ", 0), 0u);
  EXPECT_EQ(l.size(), 32u);
}

// Runs the 12 combinations of two distributions, three methods and two kinds of moments, each once
// as text and once as JSON, and looks for the text in the JSON.
TEST(CliReport, JsonCarriesTheSameReport) {
  const std::string f = example("us_tx_hill_country.dat");
  for (const char* dist : {"ev1", "exp"})
    for (const char* m : {"ml", "mom", "pwm"})
      for (const char* mo : {"biased", "unbiased"}) {
        const std::string opts = std::string(" --station 1 --dist ") + dist + " --method " + m + " --moments " + mo;
        const Result text = zorv("report " + f + opts);
        const Result json = zorv("report " + f + opts + " --json --with-report");
        ASSERT_EQ(text.status, 0) << opts << text.err;
        ASSERT_EQ(json.status, 0) << opts << json.err;
        const auto jl = json.lines();
        ASSERT_EQ(jl.size(), 1u) << opts;
        EXPECT_TRUE(validjson(jl[0])) << jl[0];
        // Every report line appears, in order, in the JSON report array.
        std::string want = "\"report\":[";
        const auto tl = text.lines();
        // Joins the lines as JSON strings without escaping, which holds as long as no report line
        // contains a quote or a backslash. The bracket added in the search makes sure that no line
        // follows the last one.
        for (size_t k = 0; k < tl.size(); ++k) want += (k ? ",\"" : "\"") + tl[k] + "\"";
        EXPECT_NE(jl[0].find(want + "]"), std::string::npos) << opts;
        EXPECT_NE(jl[0].find("\"valid\":true"), std::string::npos) << opts;
        EXPECT_NE(jl[0].find(std::string("\"dist\":\"") + dist + "\""), std::string::npos);
      }
}

// Every shared data file, every station, distribution and method: no crash,
// and every line of stdout is one valid JSON object.
TEST(CliReport, AllAnalysesOverTheSharedData) {
  const fs::path dir(ZORV_SHARED_DATA);
  if (!fs::exists(dir)) GTEST_SKIP() << "sweep skipped: no shared data at " << dir;
  for (const auto& e : fs::directory_iterator(dir)) {  // scale/ is for the benchmarks
    if (e.path().extension() != ".dat") continue;
    const Result r = zorv("report " + e.path().string() + " --station all --dist all --method all --json");
    // Status 3 is expected for some files, since with every distribution and method a few fits may
    // stop. The message is cut to 500 characters to keep a failure readable.
    EXPECT_TRUE(r.status == 0 || r.status == 3) << e.path() << " status " << r.status << "\n" << r.err.substr(0, 500);
    const auto lines = r.lines();
    EXPECT_FALSE(lines.empty()) << e.path();
    for (const auto& l : lines) {
      ASSERT_TRUE(validjson(l)) << e.path() << ": " << l.substr(0, 300);
    }
  }
}

TEST(CliReport, FiguresAreWrittenToTheFolder) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_figs_" + std::to_string(::getpid()));
  // Files left by an earlier run with the same process number would otherwise pass for figures of
  // this one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Result r = zorv("report " + example("us_tx_hill_country.dat") +
                        " --station 2 --dist ev1 --method mom,ml --figures " + dir.string());
  // A build without the window cannot draw and refuses the option; that is a skip, while other
  // errors still fail below.
  if (r.status == 2 && r.err.find("desktop build") != std::string::npos) GTEST_SKIP() << "built without the window";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One plot for each method, but the two diagrams for the moments only.
  for (const char* name : {"us_tx_hill_country_s2_ev1_mom_plot", "us_tx_hill_country_s2_ev1_ml_plot",
                           "us_tx_hill_country_mom_diagram2", "us_tx_hill_country_mom_diagram3"}) {
    const std::string png = slurp(dir / (std::string(name) + ".png"));
    ASSERT_GT(png.size(), 8u) << name;
    // A PNG file starts with a fixed eight-byte signature whose bytes 1 to 3 spell PNG.
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    EXPECT_NE(slurp(dir / (std::string(name) + ".svg")).find("<svg"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "us_tx_hill_country_ml_diagram2.png"));  // no diagrams under ML
  // The folder has to exist already: it is not created, and the message names it.
  const Result bad = zorv("report " + example("us_tx_hill_country.dat") + " --figures /nonexistent/dir");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("/nonexistent/dir"), std::string::npos);
}

// Degenerate records (one value, two equal values, all zeros, negative flows,
// overflow, subnormal values, heavy ties) through every command: no crash, no
// hang; analyses end in a table, "invalid parameters" or a stop line (status 3).
TEST(CliRobustness, DegenerateRecordsThroughEveryCommand) {
  // The sizes are chosen for double arithmetic: the square of 1e300 overflows and the square of
  // 1e-300 becomes 0, so variances and higher moments break down even though every value is
  // finite.
  const std::pair<const char*, const char*> files[] = {
      {"deg_short.dat", "short records\n3\n1 1 5\n2 2 3 3\n3 3 0 0 0\n"},
      {"deg_neg.dat", "negative and huge\n2\n1 5 -5 -3 -1 0 2\n2 4 1e300 -1e300 1e300 2\n"},
      {"deg_tiny.dat", "tiny\n2\n1 6 1e-300 2e-300 3e-300 5e-300 1e-299 4e-300\n2 5 1 1 1 1 1\n"},
      {"deg_ties.dat", "ties\n2\n1 12 5 5 5 5 6 6 6 6 7 7 7 100000\n2 8 1 2 3 4 5 6 7 8\n"},
  };
  for (const auto& [name, text] : files) {
    const std::string f = writefile(name, text).string();
    const Result all = zorv("report " + f + " --station all --dist all --method all --json");
    // A crash cannot pass: it shows as -1 or as the shell's 128 plus the signal number, neither of
    // which is 0 or 3.
    EXPECT_TRUE(all.status == 0 || all.status == 3) << name << " " << all.status << all.err;
    for (const auto& l : all.lines()) EXPECT_TRUE(validjson(l)) << name << ": " << l.substr(0, 200);
    // The other commands go by plain text, so only their exit status is checked.
    for (const std::string& cmd : {"compare-dists " + f + " --station 1 --dists gev,pe3,ln3,glg,ev1,par,wei,nrm",
                                  "compare-sites " + f + " --stations 1,2 --dist gev --method pwm",
                                  "fit-test " + f + " --stations all --dist gev"}) {
      const Result r = zorv(cmd);
      EXPECT_TRUE(r.status == 0 || r.status == 3) << cmd << " " << r.status << r.err;
    }
  }
}

// Without arguments and without a display: one line that points to the
// command line and a plain exit status, not the toolkit's abort.
TEST(CliStart, NoDisplayGivesOneLineAndAStatus) {
  // The first case names no display at all, the second one a display number that should have no
  // server behind it. QT_QPA_PLATFORM is removed in both, or a test machine's setting could let
  // the window start.
  for (const char* env : {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:97531"}) {
    SCOPED_TRACE(env);
    const fs::path e = fs::temp_directory_path() / ("zorv_nodisplay_" + std::to_string(::getpid()));
    // Calls the shell directly instead of zorv(), because the env prefix has to stand before the
    // program's name.
    const int w = std::system((std::string(env) + " " + ZORV_BIN + " 2>" + e.string() + " </dev/null >/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(w)) << "ended by a signal";
    EXPECT_NE(WEXITSTATUS(w), 0);
    const std::string err = slurp(e);
    EXPECT_NE(err.find("zorv --help"), std::string::npos) << err;
    fs::remove(e);
  }
}

// The parser's refusals in the program's words, and values that look like options.
TEST(CliOptions, RefusalsNameTheOption) {
  // The whole of stderr is compared, so a refusal is exactly one message and the pointer to the
  // help, without a further warning.
  const std::string f = example("us_tx_hill_country.dat");
  const std::pair<std::string, const char*> cases[] = {
      {"report " + f + " --a", "zorv: --a needs a value\n"},
      {"report " + f + " --frobnicate", "zorv: unknown option --frobnicate\n"},
      {"report " + f + " extra", "zorv: unexpected argument 'extra'\n"},
      {"report", "zorv: report needs a data file\n"},
      {"compare-dists " + f + " --dist gev", "zorv: compare-dists takes no option --dist\n"},
      {"fit-test " + f + " --stations 1 --a 1", "zorv: fit-test takes no option --a\n"},
      {"fit-test " + f + " --stations 1 --method pwm",
       "zorv: fit-test runs with the method of moments only (--method mom)\n"},
      {"compare-sites " + f, "zorv: compare-sites needs --station\n"},
      {"load " + f + " " + f, "zorv: load needs exactly one data file\n"},
      {"frobnicate", "zorv: unknown command 'frobnicate'\n"},
  };
  for (const auto& [args, message] : cases) {
    const Result r = zorv(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err, std::string(message) + "Try 'zorv --help'.\n") << args;
  }
  // A negative number is a value; the last of a repeated option holds.
  const Result neg = zorv("report " + f + " --a -0.44 --b 0.12 --station 3 --station 2 --dist ev1");
  // The same options in another order and with a single --station: of 3 and then 2 the last must
  // hold, and -0.44 must not be taken for an option.
  const Result want = zorv("report " + f + " --station 2 --a -0.44 --dist ev1 --b 0.12");
  ASSERT_EQ(neg.status, 0) << neg.err;
  EXPECT_EQ(neg.out, want.out);
  // Shows that --a and --b have an effect; if both were ignored, the comparison above would pass
  // as well.
  EXPECT_NE(neg.out, zorv("report " + f + " --station 2 --dist ev1").out);
}

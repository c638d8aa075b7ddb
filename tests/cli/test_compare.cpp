// End-to-end checks of the comparison commands of the command-line program.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "run.hpp"

// The selection is out of order and names station 1 twice. Three stations must come back in
// ascending position, each as a blank line and a verdict line, hence 6 lines.
TEST(CliCompare, FitTestOneVerdictPerStationAscending) {
  const Result r = zorv("fit-test " + example("us_mi_southwest.dat") + " --stations 5,1,3,1 --dist ev1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto l = r.lines();
  ASSERT_EQ(l.size(), 6u) << r.out;
  const char* ids[] = {"4096400", "4096515", "4096900"};
  // regex_match must cover the whole line, so stray text before or after the verdict fails the
  // test as well.
  const std::regex verdict("  site: [0-9]+ EV1    distribution (Accepted|Rejected) at 95% level");
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(l[2 * k], "");
    EXPECT_TRUE(std::regex_match(l[2 * k + 1], verdict)) << l[2 * k + 1];
    // The prefix "  site: " takes 8 characters, so the seven-digit identifier starts at offset 8.
    EXPECT_EQ(l[2 * k + 1].substr(8, 7), ids[k]);
  }
  // Chi-square rejects station 1 although Kolmogorov-Smirnov accepts it.
  EXPECT_EQ(l[1], "  site: 4096400 EV1    distribution Rejected at 95% level");
}

// Up to the fit table, standard output may hold blank lines and starred notices but no other text.
TEST(CliCompare, ComparisonsPrintOnlyNotices) {
  for (const std::string& args :
       {"compare-dists " + example("us_tx_hill_country.dat") + " --station 2 --dists all",
        "compare-dists " + example("us_tx_hill_country.dat") + " --method ml",
        "compare-sites " + example("us_tx_hill_country.dat") + " --stations all --method pwm"}) {
    const Result r = zorv(args);
    ASSERT_EQ(r.status, 0) << args << r.err;
    // The distribution comparison ends with its fit table.
    bool table = false;
    // Once the table title is seen the flag stays set, so the lines from there on are not held to
    // the notice rule.
    for (const auto& line : r.lines()) {
      table = table || line.find("Fit Table: Station") != std::string::npos;
      if (!table) {
        EXPECT_TRUE(line.empty() || line.rfind(" ***", 0) == 0 || line.rfind("***NOTE", 0) == 0) << args << ": " << line;
      }
    }
    // This works in both directions: compare-dists must reach its table, and compare-sites must
    // not print one.
    EXPECT_EQ(table, args.rfind("compare-dists", 0) == 0) << args;
  }
}

TEST(CliCompare, FiguresOfWindowsFiveAndSix) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  // Clearing it first means the files found later come from these two runs.
  const fs::path dir = fs::temp_directory_path() / ("zorv_cmpfigs_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Result a = zorv("compare-dists " + example("us_tx_hill_country.dat") +
                        " --station 2 --dists gev,ev1,exp --figures " + dir.string());
  // Status 2 together with this message means the program was built without drawing support, which
  // is no failure. Any other non-zero status goes on to the assertion below.
  if (a.status == 2 && a.err.find("desktop build") != std::string::npos) GTEST_SKIP() << "built without the window";
  ASSERT_EQ(a.status, 0) << a.err;
  const Result b = zorv("compare-sites " + example("us_tx_hill_country.dat") +
                        " --stations 1,2 --method pwm --figures " + dir.string());
  ASSERT_EQ(b.status, 0) << b.err;
  // The first run gives no method and the second no distribution, yet both file names carry one:
  // mom and gev are the defaults, spelled out in the name.
  for (const char* name : {"us_tx_hill_country_s2_dists_mom", "us_tx_hill_country_sites_gev_pwm"}) {
    const std::string png = slurp(dir / (std::string(name) + ".png"));
    // A PNG file opens with an 8-byte signature whose bytes 1 to 3 are the letters PNG. The size
    // is asserted first because substr throws when its start lies past the end.
    ASSERT_GT(png.size(), 8u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    EXPECT_NE(slurp(dir / (std::string(name) + ".svg")).find("<svg"), std::string::npos) << name;
  }
  fs::remove_all(dir);
}

TEST(CliCompare, BadRequestsAreRefusedWithAReason) {
  const std::string f = example("us_tx_hill_country.dat");
  struct Case {
    std::string args, says;
  };
  // Each case pairs a command line with a fragment of the reason it must give. The fragment is
  // searched for anywhere in the message, so the wording around it can change without touching the
  // test.
  const Case cases[] = {
      {"compare-sites " + f, "needs --station"},
      {"fit-test " + f + " --stations 0", "--stations 0: the file has stations 1 to"},
      {"fit-test " + f + " --stations 1.5", "--stations 1.5"},
      {"compare-sites " + f + " --stations x", "cannot read the station positions"},
      {"compare-sites " + f + " --stations 1 --dist xyz", "unknown distribution code 'xyz'"},
      {"compare-sites " + f + " --stations 1 --dist wk4 --method mom", "fitted by pwm only"},
      {"compare-dists " + f + " --dists gev,wk5", "wk5 is not offered"},
      {"compare-dists " + f + " --station 99", "--station 99"},
      {"compare-dists " + f + " --dist gev", "takes no option --dist"},
      {"fit-test " + f + " --stations 1 --method ml", "method of moments only"},
      {"fit-test " + f + " --stations 1 --a 0.3", "takes no option --a"},
      {"compare-sites " + f + " --stations 1 --method lmom", "unknown method 'lmom'"},
      {"compare-dists", "needs a data file"},
  };
  for (const Case& c : cases) {
    const Result r = zorv(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " said: " << r.err;
    // A refused request must leave standard output empty, so a script reading it gets no partial
    // result.
    EXPECT_EQ(r.out, "") << c.args;
  }
  // A well-formed request for a file that is not there ends with status 1, while the misused
  // options above end with 2. The message has to name the path.
  const Result gone = zorv("fit-test /nonexistent/file.dat --stations 1");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("/nonexistent/file.dat"), std::string::npos);
}

// Zero flows: adjusted for by default (ln2 fits the non-zero flows); fitted
// as values with --zeros include, where a fit they stop says so in its row.
TEST(CliCompare, ZeroFlowsAdjustedForOrNamedWhereTheyStopAFit) {
  const fs::path f = fs::temp_directory_path() / ("zorv_compare_zeros_" + std::to_string(::getpid()) + ".dat");
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // program reads it. The data are a title, the number of stations, then an identifier, a count of
  // 10 and ten flows, two of them zero.
  std::ofstream(f) << "Zeros\n1\n1 10 0 14 0 22 9 31 17 12 25 19\n";
  const Result a = zorv("compare-dists " + f.string() + " --dists ln2,nrm --method ml --json");
  const Result r = zorv("compare-dists " + f.string() + " --dists ln2,nrm --method ml --zeros include --json");
  // Both runs need the file, so it goes after the second one, and before the assertions so that a
  // failed one does not leave it behind.
  fs::remove(f);
  ASSERT_EQ(a.status, 0) << a.err;
  for (const auto& row : nlohmann::json::parse(a.out)["fits"]) EXPECT_TRUE(row["valid"].get<bool>()) << row;
  // A distribution that cannot be fitted does not fail the command: the status stays 0 and the
  // trouble is told in that distribution's own row.
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  for (const auto& row : j["fits"]) {
    if (row["dist"] == "ln2") {
      EXPECT_FALSE(row["valid"].get<bool>());
      EXPECT_NE(row["reason"].get<std::string>().find("(the record holds 2 zero flows, fitted here as values)"),
                std::string::npos) << row["reason"];
    } else {
      EXPECT_TRUE(row["valid"].get<bool>()) << row;  // the normal takes a zero as a value
    }
  }
}

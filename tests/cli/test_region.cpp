// zorv region end to end: every data file, the JSON object, reproducibility
// and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run.hpp"

namespace {

using nlohmann::json;

// Writes text unchanged under a per-process folder and returns its path. The ofstream is a
// temporary, so it is flushed and closed at the end of its statement, before any zorv run reads
// the file. Reusing a name replaces the earlier file.
fs::path regionfile(const std::string& name, const std::string& text) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_region_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << text;
  return dir / name;
}

// The JSON object's shape and the invariants any region satisfies.
void checkobject(const json& j, size_t stations, const std::string& what) {
  // An ASSERT that fails below leaves only this function, and the caller's loop goes on to the
  // next file. The trace names the data file in each failure message.
  SCOPED_TRACE(what);
  for (const char* k : {"region", "nsim", "seed", "sites", "regional", "kappa", "V", "H", "Z", "growth"})
    ASSERT_TRUE(j.contains(k)) << k;
  // A station is either analysed or listed as excluded, so one that is dropped silently breaks
  // this sum.
  EXPECT_EQ(j["sites"].size() + j["excluded"].size(), stations);
  double sumD = 0;
  for (const auto& s : j["sites"]) {
    for (const char* k : {"station", "position", "n", "mean", "l_cv", "t3", "t4", "t5", "discordancy", "discordant"})
      ASSERT_TRUE(s.contains(k)) << k;
    EXPECT_GE(s["n"].get<int>(), 5);
    EXPECT_GT(s["l_cv"].get<double>(), 0);
    // Discordancies average 1 over a region, so N sites sum to N. A null counts as 1 to keep that
    // total.
    sumD += s["discordancy"].is_null() ? 1 : s["discordancy"].get<double>();
  }
  // The discordancy inverts a 3 by 3 matrix built from the sites' deviations about their mean.
  // Those deviations sum to zero, so three sites or fewer give a singular matrix and the identity
  // is tested from four up.
  if (j["sites"].size() >= 4) {
    EXPECT_NEAR(sumD, static_cast<double>(j["sites"].size()), 1e-6);
  }
  for (const char* d : {"glo", "gev", "gno", "pe3", "gpa"}) {
    ASSERT_TRUE(j["Z"].contains(d)) << d;
    for (const char* k : {"t4", "Z", "accepted"}) ASSERT_TRUE(j["Z"][d].contains(k));
  }
  EXPECT_EQ(j["V"].size(), 3u);
  if (j["sites"].size() < 2) {
    for (const auto& h : j["H"]) EXPECT_TRUE(h.is_null());  // one site: no heterogeneity to measure
  }
  EXPECT_EQ(j["H"].size(), 3u);
  const auto& g = j["growth"];
  for (const char* k : {"dist", "para", "quantiles"}) ASSERT_TRUE(g.contains(k)) << k;
  for (const auto& q : g["quantiles"]) {
    for (const char* k : {"T", "growth", "rmse", "lower", "upper"}) ASSERT_TRUE(q.contains(k)) << k;
    // The bounds need not bracket the estimate: in a large region the
    // estimator's bias can exceed its spread.
    if (q["lower"].is_number()) {
      EXPECT_LE(q["lower"].get<double>(), q["upper"].get<double>());
    }
  }
}

// Runs each data file through the JSON and the text report. The first run that fails ends the
// whole sweep, because ASSERT returns from here.
void sweep(const fs::path& dir) {
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".dat") continue;
    // hostile/ holds single records on which fits went wrong, not regions.
    if (e.path().parent_path().filename() == "hostile") continue;
    ++files;
    const Result r = zorv("region " + e.path().string() + " --nsim 40 --json");
    ASSERT_EQ(r.status, 0) << e.path() << r.err;
    const json j = json::parse(r.out);
    // The expected station count is read from the file itself, independently of the program: the
    // first line is the region name, the next number the count. For a file starting "Mixed", then
    // 4, ns is 4.
    std::ifstream f(e.path());
    std::string name;
    std::getline(f, name);
    size_t ns = 0;
    f >> ns;
    checkobject(j, ns, e.path().filename().string());
    const Result text = zorv("region " + e.path().string() + " --nsim 20 --T \"2 100\"");
    ASSERT_EQ(text.status, 0) << e.path() << text.err;
    EXPECT_NE(text.out.find("Heterogeneity"), std::string::npos);
  }
  // Without this, a folder holding no usable .dat file would pass with nothing tested.
  EXPECT_GT(files, 0);
}

}  // namespace

TEST(CliRegion, EveryTestDataFile) { sweep(ZORV_TEST_DATA); }

TEST(CliRegion, EverySharedDataFile) {
  const fs::path dir(ZORV_SHARED_DATA);
  // The directory iterator in sweep throws on a missing folder, so its absence is turned into a
  // skip first.
  if (!fs::exists(dir)) GTEST_SKIP() << "sweep skipped: no shared data at " << dir;
  sweep(dir);
}

// The simulations must not depend on how they are shared among threads, so the reports of one and
// four threads are compared as whole texts. A different seed must then change the report.
TEST(CliRegion, ReportAndJsonAgreeAndRepeatWhateverTheThreads) {
  const std::string f = example("us_mi_southwest.dat");
  const Result one = zorv("region " + f + " --nsim 200 --threads 1 --rho 0.3");
  const Result many = zorv("region " + f + " --nsim 200 --threads 4 --rho 0.3");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, many.out);
  EXPECT_NE(zorv("region " + f + " --nsim 200 --seed 5 --rho 0.3").out, one.out);
  // The distribution name is accepted in either case. The JSON gives it back in lower case, the
  // text report in capitals.
  const Result pe3 = zorv("region " + f + " --nsim 50 --dist PE3 --json");
  const json j = json::parse(pe3.out);
  EXPECT_EQ(j["growth"]["dist"], "pe3");
  EXPECT_EQ(j["nsim"], 50);
  // No --seed is passed, so this pins the default, on which repeatable reports rest.
  EXPECT_EQ(j["seed"], 20260415u);
  EXPECT_EQ(j["growth"]["quantiles"].size(), 5u);  // the program's return periods
  EXPECT_EQ(j["sites"].size(), 42u);
  EXPECT_NE(zorv("region " + f + " --nsim 50 --dist pe3").out.find("Growth curve: PE3 (chosen)"), std::string::npos);
}

TEST(CliRegion, SitesThatCannotBeUsedAreListedAndBadInputRefused) {
  // Each row is a station number, a count and that many values. Station 2 has 3 values and station
  // 3 has five equal ones, so both are excluded, in file order. Stations 1 and 4 remain, enough
  // for status 0.
  const fs::path mixed = regionfile("mixed.dat",
                                    "Mixed\n4\n1 6 10 12 14 11 19 13\n2 3 5 6 7\n3 5 4 4 4 4 4\n4 7 20 25 31 35 22 28 40\n");
  const Result r = zorv("region " + mixed.string() + " --nsim 20 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["excluded"].size(), 2u);
  EXPECT_EQ(j["excluded"][0]["reason"], "fewer than 5 values");
  EXPECT_EQ(j["excluded"][1]["reason"], "all values equal");

  const fs::path none = regionfile("none.dat", "None\n1\n1 3 5 6 7\n");
  const Result n = zorv("region " + none.string());
  EXPECT_EQ(n.status, 3);  // the file was read; nothing in it could be analysed
  EXPECT_NE(n.err.find("no site"), std::string::npos);

  const std::string f = example("us_mi_southwest.dat");
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"--nsim 1", 2, "simulations"},       {"--dist wak", 2, "unknown distribution"},
      {"--rho 1", 2, "correlation"},        {"--rho -0.1", 2, "correlation"},
      {"--T abc", 2, "cannot read the return periods"},   {"--T \"10 2e9\"", 2, "return period"},
      {"--threads -1", 2, "threads"},       {"--nsim ten", 2, "nsim"},
      {"--colour red", 2, "colour"},        {"--figures /nonexistent/dir", 2, "no such folder"},
  };
  // A refusal must exit with its status, name the cause on stderr and print nothing on stdout, so
  // a script never takes a partial report for a result.
  for (const Case& c : cases) {
    const Result e = zorv("region " + f + " " + c.args);
    EXPECT_EQ(e.status, c.status) << c.args;
    EXPECT_NE(e.err.find(c.says), std::string::npos) << c.args << ": " << e.err;
    EXPECT_TRUE(e.out.empty()) << c.args;
  }
  // A file that cannot be read gives 1, apart from 2 for bad arguments and 3 for data that cannot
  // be analysed.
  EXPECT_EQ(zorv("region /nonexistent.dat").status, 1);
  // Work beyond the bound is refused up front: 25 sites of 1000 values, a million simulations.
  std::string big = "Big\n25\n";
  // The values run from 100 to 196 and vary within each station, so none is excluded as constant.
  // The request comes to 25 x 1000 x 1,000,000 = 2.5e10 simulated values.
  for (int s = 1; s <= 25; ++s) {
    big += std::to_string(s) + " 1000";
    for (int i = 1; i <= 1000; ++i) big += " " + std::to_string(100 + (i * 37 + s * 11) % 97);
    big += "\n";
  }
  const Result toomuch = zorv("region " + regionfile("big.dat", big).string() + " --nsim 1000000");
  EXPECT_EQ(toomuch.status, 2);
  EXPECT_NE(toomuch.err.find("use fewer"), std::string::npos) << toomuch.err;
  EXPECT_EQ(zorv("region").status, 2);
  const Result help = zorv("region --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--nsim"), std::string::npos);
  EXPECT_NE(zorv("--help").out.find("zorv region FILE"), std::string::npos);
}

TEST(CliRegion, FiguresWriteTheDiagram) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_region_fig_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Result r = zorv("region " + example("us_mi_southwest.dat") + " --nsim 20 --figures " + dir.string());
  // The status is asserted first because file_size throws when the file is not there, which would
  // hide the program's own message.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fs::file_size(dir / "us_mi_southwest_lmomdiagram.png"), 1000u);
  EXPECT_GT(fs::file_size(dir / "us_mi_southwest_lmomdiagram.svg"), 1000u);
}

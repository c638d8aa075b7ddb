// End-to-end: --ci on report, the fit table of compare-dists as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "run.hpp"

using nlohmann::json;

// Covers report without --ci, with the bootstrap and with the profile method. Without --ci the
// interval fields are present but null, so a reader finds the same keys either way.
TEST(CliCi, BootstrapIntervalsInTheTextAndTheJson) {
  const std::string f = example("us_mi_southwest.dat");
  const Result off = zorv("report " + f + " --json");
  ASSERT_EQ(off.status, 0) << off.err;
  const json plain = json::parse(off.out);
  EXPECT_TRUE(plain["ci"].is_null());
  EXPECT_TRUE(plain["quantiles"][0]["ci_lower"].is_null());

  const Result on = zorv("report " + f + " --ci bootstrap --B 300 --level 0.8 --seed 7 --json");
  ASSERT_EQ(on.status, 0) << on.err;
  const json j = json::parse(on.out);
  EXPECT_EQ(j["ci"]["method"], "bootstrap");
  EXPECT_EQ(j["ci"]["B"], 300);
  EXPECT_EQ(j["ci"]["seed"], 7);
  EXPECT_TRUE(j["ci"]["note"].is_null());
  // Strictly below: an interval of zero width at any return period fails.
  for (const auto& q : j["quantiles"]) {
    EXPECT_LT(q["ci_lower"].get<double>(), q["ci_upper"].get<double>());
  }
  // The same seed gives the same text.
  const Result text = zorv("report " + f + " --ci bootstrap --B 300 --level 0.8 --seed 7");
  // The level is given as a fraction and shown as a percentage, 0.8 as 80%.
  EXPECT_NE(text.out.find("80% lower     80% upper"), std::string::npos);
  EXPECT_EQ(zorv("report " + f + " --ci bootstrap --B 300 --level 0.8 --seed 7").out, text.out);

  const Result profile = zorv("report " + f + " --method ml --ci profile --json");
  ASSERT_EQ(profile.status, 0) << profile.err;
  EXPECT_EQ(json::parse(profile.out)["ci"]["method"], "profile");
}

// The level is a fraction, so 90 is refused and 0.9 would be the way to write it. B must be a
// whole number from 1 up to a limit that 100001 exceeds.
TEST(CliCi, BadIntervalOptionsAreRefused) {
  const std::string f = example("us_mi_southwest.dat");
  for (const char* bad : {"--ci jackknife", "--level 90", "--level 0", "--B 0", "--B 2.5", "--B 100001", "--seed -1", "--seed x"}) {
    const Result r = zorv("report " + f + " " + bad);
    EXPECT_EQ(r.status, 2) << bad;
    // Cuts the case at its first space, so "--ci jackknife" must be answered by a message that
    // names --ci.
    EXPECT_NE(r.err.find(std::string(bad).substr(0, std::string(bad).find(' '))), std::string::npos) << bad << r.err;
  }
}

// The same rule as the window's: too few resamples for the level are
// refused before anything runs, fewer than 1000 are warned about.
TEST(CliCi, TooFewResamplesAreRefusedAndFewAreWarnedAbout) {
  const std::string f = example("us_mi_southwest.dat");
  const Result one = zorv("report " + f + " --ci bootstrap --B 1");
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.out, "");
  EXPECT_NE(one.err.find("--B: 1 resample cannot give a 90% interval: at least 19 are needed"), std::string::npos) << one.err;
  // The least B puts one resample in each tail: (B + 1)(1 - level) / 2 = 1 gives 19 for 90% and 39
  // for 95%. So 38 is refused here and 39 below runs with a warning.
  EXPECT_EQ(zorv("report " + f + " --ci bootstrap --B 38 --level 0.95").status, 2);
  const Result few = zorv("report " + f + " --ci bootstrap --B 39 --level 0.95 --json");
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_NE(few.err.find("zorv: warning: --B: with 39 resamples"), std::string::npos) << few.err;
  // From 1000 resamples on the warning is gone, and stderr is empty.
  EXPECT_EQ(zorv("report " + f + " --ci bootstrap --B 1000").err, "");
  EXPECT_EQ(zorv("report " + f + " --ci profile --B 1").status, 0);  // B is the bootstrap's only
}

TEST(CliCi, CompareDistsJsonHoldsTheFitTable) {
  const Result r = zorv("compare-dists " + example("us_mi_southwest.dat") + " --station 2 --dists gev,pe3,ev1 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  // No --method was given; moments are the default.
  EXPECT_EQ(j["method"], "mom");
  ASSERT_EQ(j["fits"].size(), 3u);
  int best = 0;
  for (const auto& fit : j["fits"]) {
    for (const char* key : {"dist", "para", "loglik", "aic", "bic", "ad", "ppcc", "lmom_distance", "valid"})
      EXPECT_TRUE(fit.contains(key)) << key;
    // Adds the flags as 0 or 1; the sum must be 1, so exactly one fit is marked, and below it must
    // be the first row.
    best += fit["best"].get<bool>();
  }
  EXPECT_EQ(best, 1);
  EXPECT_TRUE(j["fits"][0]["best"].get<bool>());
}

TEST(CliCi, CompareDistsJsonKeepsTheRowOfAFitThatStopped) {
  // The gamma ML fit has no solution for a record with a zero fitted as a value.
  const fs::path f = fs::temp_directory_path() / ("zorv_ci_zero_" + std::to_string(::getpid()) + ".dat");
  // A title, the number of stations, then the id, the count and the values: five flows, the first
  // of them 0.
  std::ofstream(f) << "Zero\n1\n101 5 0 10 20 30 40\n";
  const Result r = zorv("compare-dists " + f.string() + " --method ml --dists gam,nrm --zeros include --json");
  // Removed before the assertions, since a failed ASSERT leaves the test at once.
  fs::remove(f);
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["fits"].size(), 2u);
  // gam is asked for first but comes second: the fit that stopped stands behind the valid one, and
  // the command still ends with status 0.
  const json& gam = j["fits"][1];
  EXPECT_EQ(gam["dist"], "gam");
  EXPECT_FALSE(gam["valid"].get<bool>());
  EXPECT_EQ(gam["reason"], "No solution ");
  EXPECT_TRUE(j["fits"][0]["best"].get<bool>());
}

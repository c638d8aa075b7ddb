// zorv b17c as a user runs it: the report, JSON and CSV of a worked example,
// the options and the exit statuses.
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

#include "run.hpp"

namespace {

// Path of a record in the test data, not in the examples folder that example() serves.
std::string record(const char* name) { return std::string(ZORV_TEST_DATA) + "/records/" + name; }

// A low-outlier threshold fixed by hand must win over the test: 782 sets 30 flows aside, while the
// test's own count of 38 is still reported beside it.
TEST(B17cCommand, JsonHasTheFieldsAndValues) {
  const Result r = zorv("b17c " + record("b17c_ex2_orestimba.csv") + " --low-outlier 782 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto s = nlohmann::json::parse(r.out);  // one object per station
  EXPECT_EQ(s["schema"], 1);
  EXPECT_EQ(s["command"], "b17c");
  EXPECT_EQ(s["station"], "11274500");
  EXPECT_NEAR(s["moments"]["mean"].get<double>(), 3.022663041, 1e-5);
  EXPECT_NEAR(s["moments"]["skew_station"].get<double>(), -0.929108050, 1e-5);
  // No --regional-skew was given, so the field is there but null.
  EXPECT_TRUE(s["moments"]["skew_regional"].is_null());
  EXPECT_EQ(s["low_outliers"]["threshold"], 782);
  EXPECT_EQ(s["low_outliers"]["count"], 30);
  EXPECT_EQ(s["low_outliers"]["tests"].size(), 41u);
  // The array counts from 0 and ranks from 1, so rank 38 sits at index 37.
  EXPECT_EQ(s["low_outliers"]["tests"][37]["rank"], 38);
  for (const char* k : {"flow", "omega", "p"}) EXPECT_TRUE(s["low_outliers"]["tests"][0].contains(k)) << k;
  ASSERT_EQ(s["quantiles"].size(), 15u);
  // Index 12 of the 15 quantiles is the exceedance probability 0.01, the 100-year flow. The
  // estimate has to lie strictly inside its own interval.
  const auto& q01 = s["quantiles"][12];
  EXPECT_EQ(q01["aep"], 0.01);
  EXPECT_NEAR(q01["q"].get<double>(), 13824, 1);
  EXPECT_LT(q01["lower"].get<double>(), 13824);
  EXPECT_GT(q01["upper"].get<double>(), 13824);
  // The test as written is still reported, and its closeness to alpha said.
  EXPECT_EQ(s["low_outliers"]["test_count"], 38);
  EXPECT_NE(s["warnings"].dump().find("rank 38"), std::string::npos);
}

// Three runs: the text report with a historical interval, the CSV of a station picked by its id,
// and the JSON of the weighted skew.
TEST(B17cCommand, ReportCsvAndWeightedSkew) {
  const Result t = zorv("b17c " + record("b17c_ex4_arkansas.csv"));
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("840 years with information (n), 81 exact values"), std::string::npos);
  EXPECT_NE(t.out.find("Interval 1921: 80000 to 103000 (historical)"), std::string::npos);
  EXPECT_NE(t.out.find("39780"), std::string::npos);

  const Result c = zorv("b17c " + record("b17c_ex1_moose.csv") + " --station id:01134500 --regional-skew 0.44 --skew-mse 0.078 --csv");
  ASSERT_EQ(c.status, 0) << c.err;
  const auto lines = c.lines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "station,aep,return_period,q,lower,upper,var_log");
  EXPECT_EQ(lines[13].rfind("01134500,0.01,100,", 0), 0u) << lines[13];
  const Result w = zorv("b17c " + record("b17c_ex1_moose.csv") + " --regional-skew 0.44 --skew-mse 0.078 --json");
  const auto j = nlohmann::json::parse(w.out)["moments"];
  EXPECT_NEAR(j["skew_weighted"].get<double>(), 0.421117, 1e-6);
  // No --skew option is given: with a regional skew and its mean square error at hand, the
  // weighted skew is the one used.
  EXPECT_EQ(j["skew_used"], j["skew_weighted"]);
  EXPECT_EQ(j["skew_regional"], 0.44);
}

TEST(B17cCommand, PlottingPositionConstant) {
  // American River with a = 0.4: the published positions of the 1862 interval and of 1905.
  const Result r = zorv("b17c " + record("b17c_ex7_american.csv") + " --plotting-a 0.4 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto s = nlohmann::json::parse(r.out);
  std::map<int, double> pp;
  // Keyed by year, so the checks do not depend on the order of the array. A year that is absent
  // reads as 0 from the map and fails the comparison.
  for (const auto& p : s["plotting_positions"]) pp[p["year"].get<int>()] = p["aep"].get<double>();
  EXPECT_NEAR(pp[1862], 0.0142509977, 1e-10);
  EXPECT_NEAR(pp[1905], 0.7398080948, 1e-10);
}

// Status 2 stands for options that are refused, 1 for a file that cannot be read. The range of
// --plotting-a is half open, so 0.5 itself is refused.
TEST(B17cCommand, BadInputGetsAClearMessageAndStatus) {
  const std::string f = record("b17c_ex1_moose.csv");
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"b17c " + f + " --low-outlier -3", 2, "positive flow"},
      {"b17c " + f + " --low-outlier lots", 2, "--low-outlier needs one number"},
      {"b17c " + f + " --regional-skew 0.4", 2, "mean square error"},
      {"b17c " + f + " --skew regional", 2, "needs --regional-skew"},
      {"b17c " + f + " --station 999", 2, "the file has stations 1 to 1"},
      {"b17c " + f + " --json --csv", 2, "choose one"},
      {"b17c " + f + " --dist gev", 2, "lp3 or pe3"},
      {"b17c " + f + " --plotting-a 0.5", 2, "[0, 0.5)"},
      {"b17c /nonexistent/file.csv", 1, "file.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = zorv(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The message goes to stderr alone; a program reading stdout must not get part of a report.
    EXPECT_TRUE(r.out.empty());
  }
}

// Every record of ../shared/data/records: status 0 or 3, one valid object per
// station, and a failed fit says why.
TEST(B17cCommand, EverySharedRecord) {
  const fs::path dir = fs::path(ZORV_SHARED_DATA) / "records";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is not there: the sweep did not run";
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Thresholds, published values and notes lie among the records; they are passed over by name
    // and not counted.
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.find("_thresholds") != std::string::npos || name.find("published") != std::string::npos ||
        name.ends_with(".md"))
      continue;
    ++files;
    const Result r = zorv("b17c " + e.path().string() + " --json");
    SCOPED_TRACE(name);
    // Status 3 is allowed because a fit may fail on a real record; the object of that station must
    // then give a reason in words.
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
    for (const std::string& l : r.lines()) {
      const auto j = nlohmann::json::parse(l);
      if (j["ok"] == false) {
        EXPECT_TRUE(j["reason"].is_string());
      } else {
        EXPECT_EQ(j["quantiles"].size(), 15u);
      }
    }
  }
  // Keeps the sweep from passing on a folder that is there but holds hardly any records.
  EXPECT_GT(files, 5);
}

}  // namespace

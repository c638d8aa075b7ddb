// zorv trend and zorv nonstationary as a user runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run.hpp"

namespace {

std::string rec(const char* name) { return std::string(ZORV_TEST_DATA) + "/records/" + name; }

TEST(CliTrend, JsonCsvAndTextOfTheSameTests) {
  // One station checked value by value. The numbers pinned here are results for this record, so a
  // change in the statistics shows up as a mismatch.
  const Result j = zorv("trend " + rec("portw_tmx1.csv") + " --hr --json");
  ASSERT_EQ(j.status, 0) << j.err;
  const auto o = nlohmann::json::parse(j.out);
  EXPECT_EQ(o["schema"], 1);
  const auto& t = o["trend"].at(0);
  EXPECT_EQ(t["station"], "port_jervis");
  // n counts values, not calendar years: 1927 to 1995 spans 69 years, and one of them has no
  // value.
  EXPECT_EQ(t["n"], 68);
  EXPECT_EQ(t["first_year"], 1927);
  EXPECT_EQ(t["last_year"], 1995);
  EXPECT_EQ(t["mann_kendall"]["S"], -66);
  for (const char* k : {"var", "z", "p", "tau"}) EXPECT_TRUE(t["mann_kendall"][k].is_number()) << k;
  // The Hamed-Rao factor multiplies the variance of S, so 1 means no correction for serial
  // correlation in this record.
  EXPECT_EQ(t["mann_kendall"]["hamed_rao"]["factor"], 1);
  // The Sen slope is the median of the pairwise slopes. It can be exactly 0 while S is negative,
  // so neither sign may be inferred from the other.
  EXPECT_EQ(t["sen"]["slope_per_year"], 0);
  EXPECT_TRUE(t["sen"]["lower"].is_number() && t["sen"]["upper"].is_number());
  EXPECT_EQ(t["pettitt"]["K"], 291);
  EXPECT_EQ(t["pettitt"]["year"], 1954);
  EXPECT_TRUE(o["field_significance"].is_null());  // one station

  const Result c = zorv("trend " + rec("uk_thames_amax.csv") + " --csv");
  ASSERT_EQ(c.status, 0) << c.err;
  const auto lines = c.lines();
  ASSERT_EQ(lines.size(), 43u);  // header and 42 stations
  // rfind with position 0 tests for a prefix only, so columns may be added after these without
  // breaking the test.
  EXPECT_EQ(lines[0].rfind("station,n,first_year,last_year,S,var,z,p,tau,", 0), 0u);
  EXPECT_EQ(lines[1].rfind("39001,141,1883,2024,1006,", 0), 0u) << lines[1];

  // The same B and seed must give the same field significance on a second run.
  const Result a = zorv("trend " + rec("uk_thames_amax.csv") + " --json --B 99 --seed 5");
  const Result b = zorv("trend " + rec("uk_thames_amax.csv") + " --json --B 99 --seed 5");
  ASSERT_EQ(a.status, 0) << a.err;
  const auto fa = nlohmann::json::parse(a.out)["field_significance"];
  EXPECT_EQ(fa["B"], 99);
  EXPECT_EQ(fa["stations"], 42);
  EXPECT_EQ(fa, nlohmann::json::parse(b.out)["field_significance"]);
  // The id: form selects by station identifier, and the summary counts only the two selected
  // stations, not all 42.
  const Result text = zorv("trend " + rec("uk_thames_amax.csv") + " --station id:39001,id:39003");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Stations with a trend at the 5% level: 1 of 2"), std::string::npos) << text.out;
}

TEST(CliNonstationary, JsonFieldsAndTheTable) {
  const Result j = zorv("nonstationary " + rec("fremantle.csv") + " --location year --origin 1896 --T 10,100 --json");
  ASSERT_EQ(j.status, 0) << j.err;
  const auto o = nlohmann::json::parse(j.out);
  EXPECT_EQ(o["schema"], 1);
  EXPECT_EQ(o["station"], "fremantle");
  EXPECT_EQ(o["model"], "gev(mu~year)");
  for (const char* k : {"mu0", "mu1", "sigma0", "k"}) {
    EXPECT_TRUE(o["params"][k].is_number()) << k;
    EXPECT_TRUE(o["se"][k].is_number()) << k;
  }
  // Only the location varies here, so phi1, the scale's trend, is null. The key stays in the
  // object, and a reader need not test for its presence.
  EXPECT_TRUE(o["params"]["phi1"].is_null() && o["se"]["phi1"].is_null());
  EXPECT_NEAR(o["params"]["mu1"].get<double>(), 0.00203198, 1e-5);
  EXPECT_NEAR(o["nllh"].get<double>(), -49.91281, 1e-5);
  EXPECT_NEAR(o["stationary_nllh"].get<double>(), -43.56663, 1e-5);
  // The statistic is twice the gain in log-likelihood over the stationary fit: 2 x (49.91281 -
  // 43.56663) = 12.69236, within the tolerance.
  EXPECT_NEAR(o["lr_statistic"].get<double>(), 12.69237, 1e-4);
  EXPECT_TRUE(o["lr_p"].is_number() && o["aic"].is_number());
  const auto& rl = o["return_levels"];
  // The year changes fastest in this list: the first two entries are the first and last years,
  // 1897 and 1989.
  ASSERT_EQ(rl.size(), 4u);  // 2 periods at the first and last years
  EXPECT_EQ(rl[0]["year"], 1897);
  EXPECT_EQ(rl[1]["year"], 1989);
  for (const auto& r : rl) {
    EXPECT_LT(r["lower"].get<double>(), r["q"].get<double>());
    EXPECT_LT(r["q"].get<double>(), r["upper"].get<double>());
    EXPECT_LT(r["profile_lower"].get<double>(), r["q"].get<double>());
  }
  // The rising location shows in the effective levels.
  EXPECT_GT(rl[1]["q"].get<double>(), rl[0]["q"].get<double>());

  // Without --location the fit is the stationary model itself, so there is nothing to compare it
  // with and the likelihood ratio is null.
  const Result st = zorv("nonstationary " + rec("portpirie.csv") + " --json");
  ASSERT_EQ(st.status, 0) << st.err;
  const auto s = nlohmann::json::parse(st.out);
  EXPECT_EQ(s["model"], "gev");
  EXPECT_TRUE(s["lr_statistic"].is_null());
  EXPECT_TRUE(s["params"]["mu1"].is_null());

  const Result t = zorv("nonstationary " + rec("portw_tmx1.csv") + " --location covariate --covariate AOindex --T 100");
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("not a T-year event"), std::string::npos);
  // With --scale year the scale has a trend too, so the CSV must hold a phi1 row. The header is
  // compared whole because readers of the CSV depend on its column order.
  const Result c = zorv("nonstationary " + rec("portw_tmx1.csv") + " --location year --scale year --csv");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.lines().at(0), "kind,name,year,T,covariate,value,se,lower,upper,profile_lower,profile_upper");
  EXPECT_NE(c.out.find("param,phi1,"), std::string::npos);
}

TEST(CliNonstationary, MistakesAndFailedFits) {
  struct Case {
    std::string args, says;
    int status;
  };
  // Each message must help the user on: the unknown covariate SOI, for example, is answered with
  // AOindex, the one this file does have. Bad requests exit with 2, an unreadable file with 1.
  const std::vector<Case> cases = {
      {"nonstationary " + rec("uk_thames_amax.csv") + " --location year", "name one with --station", 2},
      {"nonstationary " + rec("portw_tmx1.csv") + " --location covariate --covariate SOI", "AOindex", 2},
      {"nonstationary " + rec("portw_tmx1.csv") + " --location year --scale AOindex", "same covariate", 2},
      {"nonstationary " + rec("portw_tmx1.csv") + " --T 0.5", "--T", 2},
      {"nonstationary " + rec("portw_tmx1.csv") + " --station id:nowhere", "no station with the identifier 'nowhere'", 2},
      {"trend " + rec("portw_tmx1.csv") + " --json --csv", "choose one", 2},
      {"trend " + rec("no_such_file.csv"), "no_such_file", 1},
  };
  for (const Case& c : cases) {
    const Result r = zorv(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
  }
  // A record too short to fit: the reason, status 3 (the analysis stopped), and the JSON still whole.
  const fs::path dir = fs::temp_directory_path() / ("zorv_ns_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The inner block closes the stream before zorv runs; otherwise the text could still be in the
    // buffer. Three values cannot support the four parameters mu0, mu1, sigma0 and k.
    std::ofstream f(dir / "short.csv");
    f << "station,year,flow,code\nA,2000,5,\nA,2001,7,\nA,2003,6,\n";
  }
  const Result r = zorv("nonstationary " + (dir / "short.csv").string() + " --location year --json");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("too few values"), std::string::npos) << r.err;
  // parse throws on truncated text, so this line also checks that the object is complete after a
  // failed fit.
  EXPECT_TRUE(nlohmann::json::parse(r.out)["params"]["mu0"].is_null());
}

TEST(CliTrend, FiguresOfBothCommands) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_trend_fig_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Result a = zorv("trend " + rec("uk_thames_amax.csv") + " --B 0 --figures " + dir.string());
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_GT(fs::file_size(dir / "uk_thames_amax_trendslopes.png"), 1000u);
  // The figure name joins the file's stem and the station identifier, which are both fremantle
  // here.
  const Result b = zorv("nonstationary " + rec("fremantle.csv") + " --location year --figures " + dir.string());
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_GT(fs::file_size(dir / "fremantle_fremantle_levels.svg"), 1000u);
}

}  // namespace

namespace {

// The station report's pre-check line: only where the record has years.
TEST(CliTrend, PreCheckLineInTheStationReport) {
  const Result r = zorv("report " + rec("uk_thames_amax.csv") + " --station 3");
  ASSERT_EQ(r.status, 0) << r.err;
  // The newlines at both ends pin the complete line, with nothing before or after it. The p-value
  // 0.016 is below 0.05, hence the words in brackets; the slope is per decade, ten times the
  // yearly figure.
  EXPECT_NE(r.out.find("\nMann-Kendall: p = 0.016, Sen slope +0.697 per decade (trend at the 5% level)\n"),
            std::string::npos)
      << r.out;
  // Rows of a .dat file hold a station, a count and values but no years, so the report must leave
  // the line out and still succeed.
  const Result d = zorv("report " + std::string(ZORV_TEST_DATA) + "/uk_thames.dat --station 3");
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out.find("Mann-Kendall"), std::string::npos);
}

}  // namespace

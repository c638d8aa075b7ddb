// read_records: the format by content, lists of files, the station file, and
// every file of the record collection.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "records/read.hpp"

using namespace zorv::records;
namespace fs = std::filesystem;

namespace {

const std::string kDir = std::string(ZORV_TEST_DATA) + "/records/";

std::string error_of(const std::string& path) {
  try {
    read_records(path);
  } catch (const zorv::LoadError& e) {
    return e.what();
  }
  return "";
}

// Every record file of a folder (thresholds files read with their main file).
std::vector<fs::path> record_files(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.ends_with(".md") || name.ends_with("_thresholds.csv")) continue;
    out.push_back(e.path());
  }
  return out;
}

}  // namespace

TEST(RecordsRead, FormatByContent) {
  const struct { const char* text; const char* format; } cases[] = {
      {"station,year,flow,code\na,1,2,\n", "csv"},
      {"Station , Year,flow,code\n", "csv"},
      {"station,start_year,end_year,lower,upper\n", "thresholds"},
      {"example,station,name\nex1,0,x\n", "csv"},  // a CSV that is not a record: its reader says why
      {"Thames, UK\n1\n1 2 3 4\n", "station"},     // a region name with a comma
      {"# c\nagency_cd\tsite_no\tpeak_dt\tpeak_va\n", "rdb"},
      {"agency_cd\tsite_no\tpeak_dt\tpeak_va\n", "rdb"},
      {"# region\n2\t1001\t1\t5\n1002 1 6\n", "station"},  // a region name with # and tabs
      {"Z01        USGS\nN01             X\n", "watstore"},
      {"301             19500101   1000\n", "watstore"},
      {"3 stations\n3\n", "station"},
      {"Region\n2\n1 1 5\n2 1 6\n", "station"},
      {"", "station"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect(c.text), c.format) << c.text;
}

TEST(RecordsRead, EveryRecordFileReads) {
  size_t files = 0;
  for (const auto& p : record_files(kDir)) {
    const std::string name = p.filename().string();
    if (name == "b17c_published.csv") {
      EXPECT_NE(error_of(p.string()).find("header: the column \"year\" is missing"), std::string::npos);
      continue;
    }
    ++files;
    const std::string e = error_of(p.string());
    EXPECT_EQ(e, "") << p;
    if (!e.empty()) continue;
    for (const auto& s : read_records(p.string()).stations) {
      EXPECT_FALSE(s.obs.empty()) << p << " " << s.id;
      EXPECT_TRUE(s.years_known);
      for (size_t k = 1; k < s.obs.size(); ++k) EXPECT_LT(s.obs[k - 1].year, s.obs[k].year) << p << " " << s.id;
    }
  }
  EXPECT_GT(files, 0u);
}

TEST(RecordsRead, SharedCollectionSweep) {
  const fs::path shared = fs::path(ZORV_SHARED_DATA) / "records";
  if (!fs::is_directory(shared)) GTEST_SKIP() << shared << " is not there; the sweep reads the copies only";
  for (const auto& p : record_files(shared))
    if (p.filename() != "b17c_published.csv") {
      EXPECT_EQ(error_of(p.string()), "") << p;
    }
}

TEST(RecordsRead, ListOfFilesAndStationFile) {
  const Collection c = read_records(kDir + "michigan_three.list");
  EXPECT_EQ(c.format, "list");
  ASSERT_EQ(c.stations.size(), 3u);
  EXPECT_EQ(c.stations[0].id, "04097500");
  EXPECT_EQ(c.stations[2].id, "04154500");
  EXPECT_EQ(c.stations[2].name, "CHIPPEWA RIVER AT MERIDIAN ROAD NEAR MIDLAND, MI");

  // The same file twice: a station in two files is an error, not a silent pick.
  const std::string one = kDir + "usgs_watstore/pk04097500.txt";
  EXPECT_NE(error_of(kDir + "b17c_ex3_back_creek_thresholds.csv").find("this is a thresholds file"),
            std::string::npos);
  try {
    read_records(std::vector<std::string>{one, one});
    ADD_FAILURE() << "a station twice read";
  } catch (const zorv::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("station 04097500 is in both"), std::string::npos) << e.what();
  }

  // The station file: years unknown, identifiers as text, values in file order.
  const Collection f = read_records(std::string(ZORV_TEST_DATA) + "/france_ardeche.dat");
  EXPECT_EQ(f.format, "station");
  ASSERT_EQ(f.stations.size(), 5u);
  const Station& s = f.stations[0];
  EXPECT_EQ(s.id, "1");
  EXPECT_FALSE(s.years_known);
  EXPECT_EQ(s.obs.size(), 43u);
  EXPECT_EQ(s.obs[0].value, 3160);
  EXPECT_EQ(s.obs[1].value, 1930);
  EXPECT_EQ(s.obs[0].year, kNoYear);
  EXPECT_EQ(systematic(s).values.size(), 43u);
  EXPECT_EQ(systematic(s).summary(), "");

  // Its errors keep the station loader's words, after the file name.
  const std::string e = error_of(kDir + "../SOURCES.md");
  EXPECT_NE(e.find("SOURCES.md: line 3: number of stations \"Copies,\" is not a number"), std::string::npos) << e;
}

TEST(RecordsRead, SystematicValuesAreTheStationFilesOfTheSameSource) {
  // The station files were made from the same sources: the systematic record
  // of each CSV station is the station file's record, value for value.
  const struct { const char* csv; const char* dat; } pairs[] = {
      {"ardeche_saint_martin.csv", "france_ardeche.dat"},
      {"salt_river_09498500.csv", "us_09498500_salt.dat"},
      {"uk_thames_amax.csv", "uk_thames.dat"},
  };
  for (const auto& p : pairs) {
    const Collection c = read_records(kDir + p.csv);
    const Collection d = read_records(std::string(ZORV_TEST_DATA) + "/" + p.dat);
    for (const auto& s : c.stations) {
      const Station* t = nullptr;
      for (const auto& u : d.stations)
        if (std::stod(u.id) == std::stod(s.id)) t = &u;
      ASSERT_NE(t, nullptr) << p.csv << " " << s.id;
      std::vector<double> want;
      for (const auto& o : t->obs) want.push_back(o.value);
      EXPECT_EQ(systematic(s).values, want) << p.csv << " " << s.id;
    }
  }
}

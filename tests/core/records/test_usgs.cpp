// The USGS peak readers against the CSV forms made independently from the same
// native files, and on small fixtures for the format corners.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "records/read.hpp"

using namespace zorv::records;

namespace {

// The path ends in a slash because the tests append file names to it directly.
const std::string kDir = std::string(ZORV_TEST_DATA) + "/records/";

// Every observation of every station the same in both collections (the CSV
// holds the native file's codes, dates and "highest since" years).
void expect_same(const Collection& native, const Collection& csv) {
  // An ASSERT in this helper returns from the helper only, not from the test that called it. It
  // stops the loops from indexing past the shorter side, but the caller carries on after a
  // mismatch.
  ASSERT_EQ(native.stations.size(), csv.stations.size());
  for (size_t i = 0; i < csv.stations.size(); ++i) {
    // Stations are paired by position, not looked up by id, so both collections must list them in
    // the same order.
    const Station& a = native.stations[i];
    const Station& b = csv.stations[i];
    EXPECT_EQ(a.id, b.id);
    ASSERT_EQ(a.obs.size(), b.obs.size()) << a.id;
    for (size_t k = 0; k < a.obs.size(); ++k) {
      const Observation& x = a.obs[k];
      const Observation& y = b.obs[k];
      // The label takes the year from the CSV side, so a failure in any field, the year included,
      // names the CSV row to look at.
      const std::string at = a.id + " " + std::to_string(y.year);
      EXPECT_EQ(x.year, y.year) << at;
      EXPECT_EQ(x.kind, y.kind) << at;
      // The values and bounds must be equal to the last digit. A NaN is unequal even to itself, so
      // a record holding one in these three fields would fail here although both sides agree.
      EXPECT_EQ(x.value, y.value) << at;
      EXPECT_EQ(x.low, y.low) << at;
      EXPECT_EQ(x.high, y.high) << at;
      EXPECT_EQ(x.codes, y.codes) << at;
      EXPECT_EQ(x.date, y.date) << at;
      EXPECT_EQ(x.year_last_peak, y.year_last_peak) << at;
    }
  }
}

// Gives the message of the LoadError that the text provokes, or an empty string when it is read
// without one. Any other exception passes through and fails the test.
std::string error_of(const std::string& text, bool rdb) {
  try {
    // The collection is thrown away, since only the exception matters here.
    rdb ? read_rdb(text, "t") : read_watstore(text, "t");
  } catch (const zorv::LoadError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(RecordsUsgs, WatstoreFilesMatchTheirCsvForm) {
  // The CSV lists the stations in this order.
  const char* order[] = {"04097500", "04151500", "04154500", "04156000", "04157000", "04039500",
                         "04062200", "04058100", "04174500", "04131500", "04169500", "04115000",
                         "04128990", "04129000", "04119000", "04122200"};
  std::vector<std::string> paths;
  // The paths follow the station order of the CSV, because expect_same pairs the stations by
  // position.
  for (const char* id : order) paths.push_back(kDir + "usgs_watstore/pk" + id + ".txt");
  // The list of paths gives one collection, with one station per file in the order of the list.
  const Collection native = read_records(paths);
  expect_same(native, read_records(kDir + "usgs_watstore_mi.csv"));
  // The station name and the unit are tested here because expect_same does not compare them.
  EXPECT_EQ(native.stations[0].name, "ST. JOSEPH RIVER AT THREE RIVERS, MI");
  EXPECT_EQ(native.stations[0].unit, "cfs");
  for (const auto& p : paths) EXPECT_EQ(detect(zorv::qread(p)), "watstore") << p;
}

TEST(RecordsUsgs, RdbFileMatchesItsCsvForm) {
  const Collection native = read_records(kDir + "usgs_rdb/peak_03335500.rdb");
  EXPECT_EQ(native.format, "rdb");
  expect_same(native, read_records(kDir + "usgs_rdb_03335500.csv"));
  // The test goes on even if expect_same has stopped at an ASSERT, so at(0) is used: it throws on
  // an empty collection where [0] would be undefined.
  const Station& s = native.stations.at(0);
  EXPECT_EQ(s.name, "WABASH RIVER AT LAFAYETTE, IN");
  // The record has 116 observations and as many systematic values, so no year is left out.
  EXPECT_EQ(s.obs.size(), 116u);
  EXPECT_EQ(systematic(s).values.size(), 116u);  // codes 2 and 5 are kept
}

TEST(RecordsUsgs, RdbCorners) {
  // Two stations, no format line, codes joined or comma-separated, Bd, an
  // unknown day and month, a blank discharge, a short row, October's water year.
  const Collection c = read_rdb(
      "# comment\n"
      "# Sites in this file include:\n"
      "#  USGS 01 FIRST RIVER\n"
      "#  USGS 02 SECOND CREEK, XX\n"
      "#\n"
      "agency_cd\tsite_no\tpeak_dt\tpeak_va\tpeak_cd\tyear_last_pk\n"
      "USGS\t01\t1950-10-03\t100\t2,5\t1900\n"
      "USGS\t02\t1951-03-00\t200\t7Bd\n"
      "USGS\t01\t1952-00-00\t300\t4\t\n"
      "USGS\t02\t1953-02-02\t\t\t\n",
      "t");
  // The rows of the two stations alternate in the text, yet each station must come out once, with
  // its own rows gathered in order. The indexing below depends on this count.
  ASSERT_EQ(c.stations.size(), 2u);
  const Station& a = c.stations[0];
  EXPECT_EQ(a.name, "FIRST RIVER");
  // A water year starts in October and bears the number of the year it ends in, so the peak of
  // 1950-10-03 belongs to 1951. The date itself keeps the calendar year.
  EXPECT_EQ(a.obs[0].year, 1951);
  EXPECT_EQ(a.obs[0].date, "1950-10-03");
  EXPECT_EQ(a.obs[0].codes, (std::vector<std::string>{"2", "5"}));
  EXPECT_EQ(a.obs[0].year_last_peak, 1900);
  // With month and day both 00 only the year is known: it is taken as it stands, and the date is
  // left empty.
  EXPECT_EQ(a.obs[1].year, 1952);
  EXPECT_EQ(a.obs[1].date, "");
  // Code 4 turns the discharge of 300 into an upper limit, hence Below.
  EXPECT_EQ(a.obs[1].kind, Kind::Below);
  const Station& b = c.stations[1];
  EXPECT_EQ(b.name, "SECOND CREEK, XX");
  // Day 00 drops the day but keeps the month. This row also has five fields under a header of six,
  // which is accepted.
  EXPECT_EQ(b.obs[0].date, "1951-03");
  // The codes \"7Bd\" have no comma between them and must still be split in two.
  EXPECT_EQ(b.obs[0].codes, (std::vector<std::string>{"7", "Bd"}));
  // A blank discharge does not drop the row: the year stays in the record as Missing.
  EXPECT_EQ(b.obs[1].kind, Kind::Missing);
  // Station 02 loses both its years: 1953 has no value, and 1951 is a historic peak by its code 7.
  EXPECT_EQ(systematic(b).summary(), "1 year without a value and 1 historic peak left out of the systematic record");
}

TEST(RecordsUsgs, WatstoreCorners) {
  // A date with a blank day and one with only a year, code 8, a short card,
  // two stations in one file.
  const Collection c = read_watstore(
      "Z01                             USGS\n"
      "N01             ONE RIVER\n"
      "301             19491103   1000 8\n"
      "301             1951       2000\n"
      "302             195204      300\n",
      "t");
  // The station number on each card decides where it belongs, so the change from 01 to 02 starts a
  // second station without a header card of its own.
  ASSERT_EQ(c.stations.size(), 2u);
  const Station& a = c.stations[0];
  EXPECT_EQ(a.name, "ONE RIVER");
  ASSERT_EQ(a.obs.size(), 2u);
  // November 1949 falls in water year 1950.
  EXPECT_EQ(a.obs[0].year, 1950);
  // Code 8 makes the discharge a lower limit: the kind is Above and the 1000 is found in low.
  EXPECT_EQ(a.obs[0].kind, Kind::Above);
  EXPECT_EQ(a.obs[0].low, 1000);
  EXPECT_EQ(a.obs[1].date, "");
  // A date with only a year cannot be shifted to a water year, so 1951 stays 1951.
  EXPECT_EQ(a.obs[1].year, 1951);
  EXPECT_EQ(c.stations[1].obs[0].date, "1952-04");
}

TEST(RecordsUsgs, Errors) {
  const std::string rh = "agency_cd\tsite_no\tpeak_dt\tpeak_va\tpeak_cd\n";
  // Each message is only a part of the text expected, so a case can leave out the line number or
  // the end of the sentence. The flag rdb chooses the reader.
  const struct { std::string text; bool rdb; std::string message; } cases[] = {
      {"# only comments\n", true, "no header line"},
      {"agency_cd\tsite_no\tpeak_va\n", true, "header: the column \"peak_dt\" is missing"},
      {rh + "USGS\t01\t1950-13-01\t1\t\n", true, "line 2: field peak_dt: \"1950-13-01\" is not a date YYYY-MM-DD"},
      {rh + "USGS\t01\t1950-01-01\tabc\t\n", true, "line 2: field peak_va: \"abc\" is not a number"},
      {rh + "USGS\t01\t1950-01-01\t-5\t\n", true, "field peak_va: \"-5\" is negative"},
      {rh + "USGS\t01\t1950-01-01\t5\t2,\xc3\xa9\n", true, "field peak_cd"},
      {rh + "USGS\t01\t1950-01-01\t5\t\t\t\n", true, "7 fields where the header has 5"},
      {rh + "USGS\t01\t1950-01-01\t5\t\nUSGS\t01\t1950-02-01\t6\t\n", true, "year 1950 occurs twice (lines 2 and 3)"},
      {rh, true, "holds no peak"},
      {"301             19500101   1000\nX01\n", false, "line 2: card type \"X\" is not one of"},
      {"3               19500101   1000\n", false, "line 1: columns 2-16: the station number is blank"},
      {"301             19500101   1x00\n", false, "field discharge (columns 25-31): \"1x00\" is not a number"},
      {"301             1950 101   1000\n", false, "date (columns 17-24): \"1950 101\" is not a date YYYYMMDD"},
      // The last card of a cut file: "   1000" read as 100.
      {"301             19500101   1000\n301             19510101   100", false,
       "line 2: field discharge (columns 25-31): the card ends at column 30"},
      {"Z01\n", false, "holds no peak"},
  };
  for (const auto& c : cases) {
    const std::string e = error_of(c.text, c.rdb);
    // A text that is read without an error gives an empty string, in which no message is found, so
    // a missing error fails the case too.
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << " -> " << e;
  }
}

// The CSV form, its thresholds file and the systematic rule, on the copies of
// the real records in tests/data/records and on small fixtures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "records/read.hpp"

using namespace zorv::records;

namespace {

// The std::string around the macro makes the + a string concatenation; the trailing slash lets
// each test append a bare file name.
const std::string kDir = std::string(ZORV_TEST_DATA) + "/records/";

// Returns a reference into the collection, so the caller keeps the Collection in a named variable
// for as long as it uses the station. An unknown id throws, which fails the test at once instead
// of handing back a null to check.
const Station& station(const Collection& c, const std::string& id) {
  for (const auto& s : c.stations)
    if (s.id == id) return s;
  throw std::runtime_error("no station " + id);
}

// Finds a row by its year, not its position, so a check does not depend on how many rows precede
// it. The reference points into s.obs and lives no longer than the station.
const Observation& in_year(const Station& s, int year) {
  for (const auto& o : s.obs)
    if (o.year == year) return o;
  throw std::runtime_error("no year " + std::to_string(year));
}

// The message of the LoadError that reading the text throws, or "" when it reads.
std::string error_of(const std::string& text, const std::string& thresholds = "") {
  // Catches LoadError alone: an exception of any other type leaves the helper and fails the
  // calling test.
  try {
    read_csv(text, thresholds, "t");
  } catch (const zorv::LoadError& e) {
    return e.what();
  }
  // No expected message can be found in an empty string, so a faulty text that reads without
  // complaint fails the Errors test.
  return "";
}

}  // namespace

// Follows one station from its rows and perception thresholds to the systematic record: 85 rows,
// of which 4 are historical and 81 remain.
TEST(RecordsCsv, ArkansasHistoricalIntervalsAndThresholds) {
  const Collection c = read_records(kDir + "b17c_ex4_arkansas.csv");
  ASSERT_EQ(c.stations.size(), 1u);
  const Station& s = c.stations[0];
  EXPECT_EQ(s.id, "07099500");
  EXPECT_EQ(s.obs.size(), 85u);
  // The four historical floods: code 7, intervals from the source.
  const struct { int year; double low, high, value; } hist[] = {
      {1864, 41000, 60000, 50500}, {1893, 20000, 25000, 22500}, {1894, 35000, 40000, 37500}, {1921, 80000, 103000, NAN}};
  for (const auto& h : hist) {
    const Observation& o = in_year(s, h.year);
    EXPECT_EQ(o.kind, Kind::Interval) << h.year;
    EXPECT_TRUE(o.has("7")) << h.year;
    EXPECT_EQ(o.low, h.low);
    EXPECT_EQ(o.high, h.high);
    // NAN in the table means that no point value is checked for that year. It needs this guard
    // because NAN compares unequal even to itself, so an EXPECT_EQ on it would fail whatever was
    // read.
    if (!std::isnan(h.value)) {
      EXPECT_EQ(o.value, h.value);
    }
  }
  // Just the main CSV was named above; the periods come from the thresholds file read along with
  // it. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(s.thresholds.size(), 4u);
  EXPECT_EQ(s.thresholds[0].start_year, 1165);
  EXPECT_EQ(s.thresholds[0].end_year, 1858);
  EXPECT_EQ(s.thresholds[0].lower, 150000);
  EXPECT_TRUE(std::isinf(s.thresholds[0].upper));
  EXPECT_EQ(s.thresholds[3].start_year, 1977);
  EXPECT_EQ(s.thresholds[3].lower, 20000);

  const Systematic sys = systematic(s);
  EXPECT_EQ(sys.values.size(), 81u);  // 1895-1976 without 1921
  EXPECT_EQ(sys.years.front(), 1895);
  EXPECT_EQ(sys.years.back(), 1976);
  EXPECT_EQ(sys.values.front(), 6100);
  EXPECT_EQ(sys.summary(), "4 historic peaks left out of the systematic record");
  // index leads from a systematic value back to its row in obs, and the two positions differ by
  // the rows left out before it. Three historical rows precede 1895, so value 0 is row 3; after
  // 1921 the offset grows to 4, so the value of 1922, number 26, is row 30.
  for (size_t i = 0; i < sys.values.size(); ++i) EXPECT_EQ(s.obs[sys.index[i]].value, sys.values[i]);
}

TEST(RecordsCsv, MichiganCodesThroughTheRule) {
  // Counts from the file's code column: 24 rows with 7, 3 with 3, 2 with 4, of 1001.
  const Collection c = read_records(kDir + "usgs_watstore_mi.csv");
  EXPECT_EQ(c.stations.size(), 16u);
  size_t rows = 0, kept = 0;
  for (const auto& s : c.stations) {
    rows += s.obs.size();
    kept += systematic(s).values.size();
  }
  EXPECT_EQ(rows, 1001u);
  // 1001 - 24 - 3 - 2 = 972. Plain subtraction works because no row is counted under two of these
  // codes and nothing else removes a row; a change to the rule that drops or keeps one more peak
  // shows up here.
  EXPECT_EQ(kept, 1001u - 24 - 3 - 2);

  const Station& rainy = station(c, "04131500");
  const Observation& lt = in_year(rainy, 1981);
  // A less-than peak is held as a range from 0 up to its stated bound, here 250.
  EXPECT_EQ(lt.kind, Kind::Below);
  EXPECT_EQ(lt.low, 0);
  EXPECT_EQ(lt.high, 250);
  EXPECT_TRUE(lt.has("B"));
  EXPECT_EQ(systematic(rainy).summary(), "1 less-than value left out of the systematic record");

  const Station& maple = station(c, "04115000");
  EXPECT_EQ(in_year(maple, 1986).value, 8770);
  EXPECT_EQ(systematic(maple).summary(), "1 dam-failure peak left out of the systematic record");

  const Station& joseph = station(c, "04097500");
  EXPECT_EQ(in_year(joseph, 1950).year_last_peak, 1918);
  EXPECT_EQ(in_year(joseph, 1950).date, "1950-04-27");
  EXPECT_EQ(systematic(joseph).summary(), "3 historic peaks left out of the systematic record");

  // Huron at Ann Arbor: 1902 is "2;7", kept out as historic though also an estimate.
  const Station& huron = station(c, "04174500");
  // reason runs parallel to obs, not to values: a row that was left out still has its entry, and
  // an empty string marks a row that was kept.
  const Systematic hs = systematic(huron);
  EXPECT_EQ(hs.reason.at(0), "historic peak");  // 1902
  EXPECT_EQ(hs.reason.at(1), "");               // 1904, code 2 alone
}

TEST(RecordsCsv, ArdecheHistoricalFloodsAndCovariates) {
  const Collection a = read_records(kDir + "ardeche_saint_martin.csv");
  const Station& s = a.stations.at(0);
  EXPECT_EQ(s.id, "1");
  EXPECT_EQ(s.thresholds.size(), 4u);
  const Systematic sys = systematic(s);
  // The 43 values kept and the 32 historic peaks in the summary together account for 75 rows.
  EXPECT_EQ(sys.values.size(), 43u);
  EXPECT_EQ(sys.years.front(), 1963);
  EXPECT_EQ(sys.summary(), "32 historic peaks left out of the systematic record");

  const Collection f = read_records(kDir + "fremantle.csv");
  const Station& fr = f.stations.at(0);
  // A column outside the known set becomes a covariate under its header name. Each row's
  // covariates follow the order of covariate_names, so at(0) below is the SOI value.
  ASSERT_EQ(fr.covariate_names, std::vector<std::string>{"SOI"});
  EXPECT_EQ(fr.obs.size(), 86u);
  EXPECT_EQ(in_year(fr, 1897).value, 1.58);
  EXPECT_EQ(in_year(fr, 1897).covariates.at(0), -0.67);
}

// A value stays systematic unless its code, its kind or its absence rules it out. A flow of 0 is a
// value, while an empty flow is a year without one. With "3;7" the historic reason wins although 3
// is written first.
TEST(RecordsCsv, SystematicRuleByCode) {
  // One row per case: the code column and what the rule does with it.
  const struct { const char* row; const char* reason; } cases[] = {
      {"a,2000,10,", ""},           {"a,2000,10,1", ""},
      {"a,2000,10,2", ""},          {"a,2000,10,5", ""},
      {"a,2000,10,6", ""},          {"a,2000,10,9", ""},
      {"a,2000,10,A", ""},          {"a,2000,10,Bd", ""},
      {"a,2000,10,C;E;F;R", ""},    {"a,2000,0,", ""},
      {"a,2000,10,7", "historic peak"},
      {"a,2000,10,3", "dam-failure peak"},
      {"a,2000,10,4", "less-than value"},
      {"a,2000,10,8", "greater-than value"},
      {"a,2000,10,O", "opportunistic peak"},
      {"a,2000,,", "year without a value"},
      {"a,2000,10,3;7", "historic peak"},
  };
  // Each case gets a collection of its own, so reason.at(0) is the verdict on that row. Put
  // together they would be refused, as they all share station a and year 2000.
  for (const auto& c : cases) {
    const Collection col = read_csv(std::string("station,year,flow,code\n") + c.row + "\n", "", "t");
    EXPECT_EQ(systematic(col.stations.at(0)).reason.at(0), c.reason) << c.row;
  }
  // Code 8 without an interval column reads as greater than, code 4 as less than.
  const Collection g = read_csv("station,year,flow,code\na,2000,10,8\na,2001,5,4\n", "", "t");
  EXPECT_EQ(g.stations[0].obs[0].kind, Kind::Above);
  // The stated flow of 10 becomes the lower end of the range, and the upper end is open.
  EXPECT_EQ(g.stations[0].obs[0].low, 10);
  EXPECT_TRUE(std::isinf(g.stations[0].obs[0].high));
  EXPECT_EQ(g.stations[0].obs[1].kind, Kind::Below);
}

TEST(RecordsCsv, IntervalKindsAndSummary) {
  const Collection c = read_csv(
      "station,year,flow,code,flow_low,flow_high\n"
      "x,1990,,,5,9\n"      // interval, no point value
      "x,1991,,,0,9\n"      // less than 9
      "x,1992,12,,12,inf\n" // greater than 12
      "x,1993,4,,4,4\n"     // exact
      "x,1994,,7,100,200\n"
      "x,1995,,7,100,200\n"
      "x,1996,50,3,,\n",
      "", "t");
  // The kind follows from the two bounds: 0 below gives Below, inf above gives Above, equal bounds
  // give Exact, and other pairs give Interval.
  const Station& s = c.stations[0];
  EXPECT_EQ(s.obs[0].kind, Kind::Interval);
  EXPECT_EQ(s.obs[1].kind, Kind::Below);
  EXPECT_EQ(s.obs[2].kind, Kind::Above);
  EXPECT_EQ(s.obs[3].kind, Kind::Exact);
  const Systematic sys = systematic(s);
  EXPECT_EQ(sys.values, std::vector<double>{4});
  // Each row counts under one reason. 1994 and 1995 have intervals too, but code 7 comes first, so
  // there are 2 historic peaks and 1 interval value, not 3. With the others that makes 6 of the 7
  // rows, leaving 1993. The parts keep a fixed order, with "and" before the last.
  EXPECT_EQ(sys.summary(),
            "2 historic peaks, 1 dam-failure peak, 1 less-than value, 1 greater-than value and 1 interval value left "
            "out of the systematic record");
}

TEST(RecordsCsv, LayoutCorners) {
  // Columns by name in any order, quotes, spaces, CRLF, a BOM, blank lines,
  // rows out of year order and stations interleaved.
  const Collection c = read_csv(
      "\xEF\xBB\xBF" "code,year,station,flow,date,year_last_pk,T\r\n"
      "\"7;B\", 1905 ,\"01134500\",300,1905-03,1890,1.5\r\n"
      "\r\n"
      ",1901,01134500,0,1900-10-02,,\r\n"
      ",1901,02,7,,,2\r\n",
      "", "t");
  // Stations come in the order of their first row, and the identifier stays text, so the leading
  // zeros survive with or without quotes.
  ASSERT_EQ(c.stations.size(), 2u);
  const Station& s = c.stations[0];
  EXPECT_EQ(s.id, "01134500");
  ASSERT_EQ(s.obs.size(), 2u);
  // Rows are sorted by year within the station: 1901 stands after 1905 in the text but comes first
  // here. Its year is taken from the year column, although its date falls in 1900.
  EXPECT_EQ(s.obs[0].year, 1901);
  EXPECT_EQ(s.obs[0].value, 0);
  // An empty covariate cell reads as NaN, so it can't be mistaken for a measured 0.
  EXPECT_TRUE(std::isnan(s.obs[0].covariates[0]));
  EXPECT_EQ(s.obs[1].codes, (std::vector<std::string>{"7", "B"}));
  EXPECT_EQ(s.obs[1].date, "1905-03");
  EXPECT_EQ(s.obs[1].year_last_peak, 1890);
  EXPECT_EQ(s.covariate_names, std::vector<std::string>{"T"});
  EXPECT_EQ(c.stations[1].obs[0].covariates[0], 2);
}

TEST(RecordsCsv, Errors) {
  const std::string h = "station,year,flow,code\n";
  const struct { std::string text, thresholds, message; } cases[] = {
      {"station,year,flow\na,1,2\n", "", "line 1: header: the column \"code\" is missing"},
      {"station,year,flow,code,flow_low\n", "", "flow_low and flow_high come together"},
      {"station,year,flow,code,year\n", "", "column \"year\" occurs twice"},
      {h, "", "a header and no rows"},
      {h + "a,1990,12x,\n", "", "line 2: field flow: \"12x\" is not a number"},
      {h + "a,19.5,1,\n", "", "line 2: field year: \"19.5\" is not a whole year"},
      {h + "a,1990,inf,\n", "", "field flow: \"inf\" is not a finite number"},
      {h + "a,1990,1\n", "", "line 2: 3 fields where the header has 4"},
      {h + ",1990,1,\n", "", "line 2: field station is empty"},
      {h + "a,1990,1,\na,1990,2,\n", "", "line 3: station a: year 1990 occurs twice (lines 2 and 3)"},
      {h + "a,1990,\"1,\n", "", "line 2: field 3: a quote is not closed"},
      {"station,year,flow,code,flow_low,flow_high\na,1990,1,,2,3\n", "", "field flow: \"1\" is outside [flow_low"},
      {"station,year,flow,code,flow_low,flow_high\na,1990,,,3,2\n", "", "flow_low \"3\" is above flow_high \"2\""},
      {"station,year,flow,code,flow_low,flow_high\na,1990,,,3,\n", "", "given together or not at all"},
      {"station,year,flow,code,date\na,1990,1,,1990-02-30\n", "", "field date: \"1990-02-30\" is not a date"},
      {h + "a,1990,1,\n", "station,start_year,end_year,lower,upper\nb,1,2,3,inf\n",
       "thresholds file: line 2: field station: \"b\" has no row in the main file"},
      {h + "a,1990,1,\n", "station,start_year,end_year,lower,upper\na,5,2,3,inf\n", "end_year 2 is before start_year 5"},
      {h + "a,1990,1,\n", "station,start_year,end_year,lower,upper\na,1,5,3,inf\na,5,9,3,inf\n",
       "thresholds file: line 3: station a: the period 5-9 overlaps 1-5"},
      {h + "a,1990,1,\n", "station,start_year,end_year,lower,upper\na,1,5,3,2\n", "field upper: \"2\" is not above"},
      {h + "a,1990,1,\x01\n", "", "line 2: not a text file (byte 0x01)"},
  };
  for (const auto& c : cases) {
    const std::string e = error_of(c.text, c.thresholds);
    // The expected text is searched for inside the message, so a case may give just the part that
    // matters and leave out what stands before or after it.
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << " -> " << e;
  }
}

TEST(RecordsCsv, ValuesOfHistoricalPeriodsAreNotSystematic) {
  // Back Creek: 1936 is the only row of 1932-38 (threshold 21000), recorded
  // because it was large; the gauged years around it stay.
  const Collection bc = read_records(kDir + "b17c_ex3_back_creek.csv");
  const Station& back = bc.stations.at(0);
  const Systematic b = systematic(back);
  // One row fewer than obs: the rule drops 1936 for lying in a period with years that have no row,
  // though its value itself is known.
  EXPECT_EQ(b.values.size(), back.obs.size() - 1);
  EXPECT_EQ(std::count(b.years.begin(), b.years.end(), 1936), 0);
  EXPECT_EQ(b.summary(), "1 peak of a historical period left out of the systematic record");
  // Bear Creek: crest-stage thresholds over 1965-2014 with a peak in every
  // year censor nothing: all 50 stay.
  const Collection br = read_records(kDir + "b17c_ex5_bear_creek.csv");
  const Station& bear = br.stations.at(0);
  EXPECT_EQ(systematic(bear).values.size(), 50u);
  EXPECT_EQ(systematic(bear).summary(), "");

  // None of these rows has a code, so any row dropped below is dropped because of the thresholds
  // alone.
  const std::string rows = "station,year,flow,code\na,1990,5,\na,1991,6,\na,1992,7,\n";
  const struct { const char* thresholds; size_t kept; } cases[] = {
      {"a,1990,1992,4,inf\n", 3},  // every year has a row
      {"a,1990,1993,4,inf\n", 0},  // 1993 has none: all of 1990-92 are historical
      {"a,1989,1990,4,inf\n", 2},  // 1989 has none: 1990 only
      {"a,1993,1999,4,inf\n", 3},  // covers no row
  };
  // A period is judged as a whole: one year without a row makes its other rows historical. For
  // 1990-1993 the missing 1993 removes all three rows; for 1989-1990 just 1990 goes, leaving 2.
  // The flows 5, 6 and 7 are all above the lower limit of 4, so their size does not decide the
  // result.
  for (const auto& c : cases) {
    const Collection col = read_csv(rows, std::string("station,start_year,end_year,lower,upper\n") + c.thresholds, "t");
    EXPECT_EQ(systematic(col.stations[0]).values.size(), c.kept) << c.thresholds;
  }
}

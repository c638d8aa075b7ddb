// The station data file loader: format, malformed files, files on disk, the real data sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "shell/station.hpp"

namespace fs = std::filesystem;
using zorv::LoadError;
using zorv::qload;
using zorv::qload_text;
using zorv::StationTable;

namespace {

using namespace std::string_literals;

// Feeds station files, as text and from disk, to the loader and checks the StationTable or the
// LoadError that comes back. Well-formed variants are compared with the table of one small
// example, kExample, through this helper; malformed text goes through load_error, which turns the
// exception into a string to search. Files for the disk tests live in a TempDir that is removed
// when the test ends. The last tests load the real data sets and compare their totals with known
// counts. The dimensions are asserted first because Eigen needs equal sizes to compare two
// matrices.
void expect_same_table(const StationTable& a, const StationTable& b) {
  EXPECT_EQ(a.region, b.region);
  EXPECT_EQ(a.site, b.site);
  EXPECT_EQ(a.nobs, b.nobs);
  ASSERT_EQ(a.obs.rows(), b.obs.rows());
  ASSERT_EQ(a.obs.cols(), b.obs.cols());
  EXPECT_TRUE(a.obs == b.obs);
}

// The message of the LoadError that loading text raises ("" if it loads).
std::string load_error(std::string_view text) {
  try {
    // Only a LoadError becomes a message; an exception of another type leaves this function and
    // fails the test.
    qload_text(text);
  } catch (const LoadError& e) {
    return e.what();
  }
  return "";
}

// Owns a scratch folder for the length of one test. The name carries the process id, so test
// programs running side by side do not share it, but two objects alive in one process would, and
// the first to go would delete the other's files.
class TempDir {
 public:
  TempDir() : dir_(fs::temp_directory_path() / ("zorv_loader_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~TempDir() {
    // The error code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path p = dir_ / name;
    // Binary mode keeps CR and LF bytes as given. The unnamed stream is closed at the end of this
    // statement, so the bytes are in the file before the caller gets the path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

const std::string kExample = "Example region\n2\n1001 3 120 98 143\n1002 2 55 61\n";

}  // namespace

// ---------------------------------------------------------------- well-formed files

TEST(LoaderFormat, TwoStationExampleGivesTheFourResults) {
  const StationTable t = qload_text(kExample);
  EXPECT_EQ(t.region, "Example region");
  EXPECT_EQ(t.ns(), 2);
  EXPECT_EQ(t.site, (zorv::Vec{1001, 1002}));
  EXPECT_EQ(t.nobs, (zorv::Vec{3, 2}));
  zorv::Matrix obs(3, 2);
  // Eigen's comma form fills row by row, while stations are columns: 120, 98, 143 is the first
  // station, and the final 0 pads the second.
  obs << 120, 55, 98, 61, 143, 0;
  EXPECT_TRUE(t.obs == obs) << t.obs;
  EXPECT_EQ(t.record(0), (zorv::Vec{120, 98, 143}));
  EXPECT_EQ(t.record(1), (zorv::Vec{55, 61}));
}

TEST(LoaderFormat, RegionLineIsTakenWhole) {
  // The numbers inside the region line must not be taken for the station count, and the blanks at
  // both ends are kept.
  const StationTable t = qload_text("  Region 42 of 7  basins 3 1 \n1\n5 1 9\n");
  EXPECT_EQ(t.region, "  Region 42 of 7  basins 3 1 ");
  EXPECT_EQ(t.site, (zorv::Vec{5}));
  EXPECT_EQ(t.nobs, (zorv::Vec{1}));
  // An empty region line is a region name too.
  EXPECT_EQ(qload_text("\n1\n5 1 9\n").region, "");
}

// Line breaks carry no meaning after line 1: every layout gives the example's table.
TEST(LoaderFormat, LayoutOfTheNumbersDoesNotMatter) {
  const StationTable ref = qload_text(kExample);
  // The byte order mark is a separate literal because the E of Example is a hexadecimal digit and
  // would otherwise be read as part of the last escape.
  const std::vector<std::pair<std::string, std::string>> layouts = {
      {"values across lines", "Example region\n2\n1001 3\n120\n98\n143\n1002\n2 55\n61\n"},
      {"stations on one line", "Example region\n2 1001 3 120 98 143 1002 2 55 61"},
      {"blank lines", "Example region\n\n\n2\n\n1001 3 120 98 143\n\n\n1002 2 55 61\n\n"},
      {"tabs and runs of blanks", "Example region\n\t2\t\n1001\t\t3  120 \t98\v143\f1002 2 55 61\n"},
      {"CRLF line ends", "Example region\r\n2\r\n1001 3 120 98 143\r\n1002 2 55 61\r\n"},
      {"lone CR line ends", "Example region\r2\r1001 3 120 98 143\r1002 2 55 61\r"},
      {"byte order mark", "\xEF\xBB\xBF" "Example region\n2\n1001 3 120 98 143\n1002 2 55 61\n"},
      {"counts written as decimals", "Example region\n2.0\n1001 3e0 120 98 143\n1002.0 2 55 61\n"},
  };
  for (const auto& [name, text] : layouts) {
    SCOPED_TRACE(name);
    expect_same_table(qload_text(text), ref);
  }
}

TEST(LoaderFormat, UnequalRecordsArePaddedWithZerosBelow) {
  const StationTable t = qload_text("R\n2\n1 3 1.5 2.5 3.5\n2 5 10 20 30 40 50\n");
  ASSERT_EQ(t.obs.rows(), 5);
  ASSERT_EQ(t.obs.cols(), 2);
  EXPECT_EQ(t.nobs, (zorv::Vec{3, 5}));
  // The padding is visible in obs, but record() stops at nobs and leaves it out.
  EXPECT_EQ(t.obs(3, 0), 0.0);
  EXPECT_EQ(t.obs(4, 0), 0.0);
  EXPECT_EQ(t.obs(4, 1), 50.0);
  EXPECT_EQ(t.record(0), (zorv::Vec{1.5, 2.5, 3.5}));
  EXPECT_EQ(t.record(1), (zorv::Vec{10, 20, 30, 40, 50}));
}

TEST(LoaderFormat, ZeroInsideARecordIsAValue) {
  // The announced count alone sets a record's length. The two zeros that end the first record look
  // just like padding, yet nobs stays 4.
  const StationTable t = qload_text("R\n2\n1 4 0 7 0 0\n2 2 3 0\n");
  EXPECT_EQ(t.nobs, (zorv::Vec{4, 2}));
  EXPECT_EQ(t.record(0), (zorv::Vec{0, 7, 0, 0}));
  EXPECT_EQ(t.record(1), (zorv::Vec{3, 0}));
}

TEST(LoaderFormat, AnythingAfterTheLastStationIsNeverReadButNoted) {
  const StationTable ref = qload_text(kExample);
  EXPECT_EQ(ref.unread, "");
  EXPECT_EQ(qload_text(kExample + " \n\t\r\n").unread, "");  // white space is nothing
  // These tails would be errors inside the station data. The s suffix keeps the NUL in the last
  // one, where a plain literal would end at it.
  for (const std::string& tail : {"1003 4 1 2"s, "trailing words, even 12abc"s, "inf nan -1 0"s, "\x01\x02"s,
                                  "binary\0tail"s}) {
    SCOPED_TRACE(tail);
    const StationTable t = qload_text(kExample + "\n" + tail);
    expect_same_table(t, ref);
    // A station count one short loses a station: the load says so.
    EXPECT_EQ(t.unread, "Line 6: the text after the last station's values is not read (the file announces 2 stations on line 2)");
  }
  EXPECT_EQ(qload_text("R\n\n 1\n1 2 3 4 5\n").unread, "Line 4: the text after the last station's values is not read (the file announces 1 station on line 3)");
}

TEST(LoaderFormat, DecimalNumberForms) {
  // Forms at the edges of the grammar: a leading plus, a missing digit on either side of the
  // point, leading zeros that do not mean octal, and a value close to the largest double.
  const std::vector<std::pair<std::string, double>> cases = {
      {"120", 120},     {"98.5", 98.5}, {"1.2e3", 1200}, {"1.2E3", 1200}, {"+5", 5},    {".5", 0.5},
      {"5.", 5},        {"-3.25", -3.25}, {"2e-3", 0.002}, {"007", 7},    {"1e308", 1e308},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    const StationTable t = qload_text("R\n1\n1 1 " + text + "\n");
    EXPECT_EQ(t.record(0), (zorv::Vec{value}));
  }
  // Identifiers may be large (8-digit gauge codes) and are kept exactly.
  EXPECT_EQ(qload_text("R\n1\n34879500 1 1\n").site, (zorv::Vec{34879500}));
}

TEST(LoaderFormat, RecordOutsideTheTableThrows) {
  const StationTable t = qload_text(kExample);
  // The example has stations 0 and 1, so 2 is the first index past the end.
  EXPECT_THROW(t.record(2), std::out_of_range);
  EXPECT_THROW(t.record(-1), std::out_of_range);
  EXPECT_THROW(StationTable{}.record(0), std::out_of_range);
}

// ---------------------------------------------------------------- malformed files

struct Malformed {
  const char* name;
  // A std::string and not a char pointer, so that cases with a NUL byte keep the text after it.
  std::string text;
  std::vector<std::string> says;  // parts the message must contain
};

TEST(LoaderErrors, EachMalformedFileFailsWithOneMessageSayingWhatAndWhere) {
  const std::vector<Malformed> cases = {
      {"empty file", "", {"empty"}},
      {"region line only", "Region\n", {"line 2", "number of stations"}},
      {"region line without line end", "Region", {"number of stations"}},
      {"blank lines only", "Region\n\n  \n\t\n", {"number of stations"}},
      {"station count is a word", "R\nabc\n1 1 1\n", {"line 2", "\"abc\"", "not a number"}},
      {"station count is 0", "R\n0\n1 1 1\n", {"line 2", "number of stations is 0"}},
      {"station count negative", "R\n-2\n1 1 1\n", {"line 2", "\"-2\"", "negative"}},
      {"station count fractional", "R\n2.5\n1 1 1\n", {"line 2", "\"2.5\"", "whole number"}},
      {"station count absurd", "R\n1000000000000\n1 1 1\n", {"line 2", "\"1000000000000\"", "too large"}},
      {"station count past 64 bits", "R\n\n99999999999999999999999999\n1 1 1\n", {"line 3", "too large"}},
      {"station count out of range", "R\n1e999\n", {"line 2", "\"1e999\"", "range"}},
      {"fewer stations than announced", "R\n3\n1 1 5\n2 1 6\n",
       {"line 4", "station 3 of 3", "fewer stations than announced"}},
      {"many stations announced, one there", "R\n10000000\n1 1 5\n", {"line 3", "station 2 of 10000000"}},
      {"end of file inside a record", "R\n2\n1001 3 1 2 3\n1002 3 4\n5\n\n",
       {"line 5", "station 2 of 2", "identifier 1002", "2 of 3 values"}},
      {"end of file before the record length", "R\n1\n1001", {"line 3", "identifier 1001", "record length"}},
      {"identifier is a word", "R\n1\nA01 2 1 2\n", {"line 3", "station 1 of 1", "identifier", "\"A01\""}},
      {"identifier fractional", "R\n2\n1 1 1\n10.5 1 1\n", {"line 4", "station 2 of 2", "\"10.5\"", "whole"}},
      {"identifier not finite", "R\n1\ninf 1 1\n", {"line 3", "identifier", "finite"}},
      {"identifier too large to keep exactly", "R\n1\n1e17 1 1\n", {"line 3", "identifier", "\"1e17\""}},
      {"record length is 0", "R\n1\n1001 0\n", {"line 3", "identifier 1001", "record length is 0"}},
      {"record length negative", "R\n1\n1001 -3 1 2 3\n", {"line 3", "identifier 1001", "\"-3\"", "negative"}},
      {"record length fractional", "R\n1\n1001 2.5 1 2 3\n", {"identifier 1001", "\"2.5\"", "whole"}},
      {"record length absurd", "R\n1\n1001 1000000000 1 2\n", {"identifier 1001", "\"1000000000\"", "too large"}},
      {"record length large, values missing", "R\n1\n1001 10000000\n1 2\n",
       {"line 4", "identifier 1001", "2 of 10000000 values"}},
      {"record length is a word", "R\n1\n1001 three 1 2 3\n", {"identifier 1001", "\"three\""}},
      {"value with trailing letters", "R\n1\n1001 3\n1 12abc 3\n",
       {"line 4", "station 1 of 1", "identifier 1001", "value 2", "\"12abc\"", "not a number"}},
      {"decimal comma", "R\n1\n1001 2 98,5 3\n", {"value 1", "\"98,5\""}},
      {"hexadecimal value", "R\n1\n1001 1 0x1A\n", {"\"0x1A\""}},
      {"sign only", "R\n1\n1001 2 5 -\n", {"value 2", "\"-\""}},
      {"double sign", "R\n1\n1001 1 +-5\n", {"\"+-5\""}},
      {"value inf", "R\n1\n7 2 1 inf\n", {"line 3", "identifier 7", "value 2", "\"inf\"", "finite"}},
      {"value nan", "R\n1\n7 2 nan 1\n", {"value 1", "\"nan\"", "finite"}},
      {"value -infinity", "R\n1\n7 1 -infinity\n", {"\"-infinity\"", "finite"}},
      {"value overflows a double", "R\n1\n7 2 1\n1e999\n", {"line 4", "value 2", "\"1e999\"", "range"}},
      {"value underflows a double", "R\n1\n7 1 1e-400\n", {"value 1", "\"1e-400\"", "range"}},
      {"NUL in the numbers", "R\n1\n7 2 1\n2\0 3\n"s, {"line 4", "not a text file"}},
      {"NUL in the region line", "Reg\0ion\n1\n7 1 1\n"s, {"line 1", "not a text file"}},
      {"UTF-16 text", "R\0e\0g\0\n\0"s, {"line 1", "not a text file"}},
      {"control character", "R\n1\n7 1 \x01\n", {"line 3", "not a text file"}},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = load_error(c.text);
    // An empty message means that the text loaded. The assertion ends the whole test, so later
    // cases are not tried after such a failure.
    ASSERT_FALSE(msg.empty()) << "loaded without error";
    for (const std::string& part : c.says) EXPECT_NE(msg.find(part), std::string::npos) << "message: " << msg;
  }
}

TEST(LoaderErrors, LongOffendingTextIsCutInTheMessage) {
  const std::string msg = load_error("R\n1\n7 1 " + std::string(100000, 'x') + "\n");
  // The start of the offending text must still be quoted, although 100000 characters have to
  // shrink to a message of under 200.
  EXPECT_NE(msg.find("\"xxxxxxxx"), std::string::npos) << msg;
  EXPECT_LT(msg.size(), 200u) << msg;
}

// ---------------------------------------------------------------- files on disk

TEST(LoaderFile, ReadsAFileAndItsCrlfTwinAlike) {
  TempDir dir;
  const StationTable lf = qload(dir.write("lf.dat", kExample));
  std::string crlf;
  // The twin is made from the same bytes, so the line ends are the only difference between the two
  // files.
  for (char c : kExample) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  const StationTable twin = qload(dir.write("crlf.dat", crlf));
  EXPECT_EQ(lf.region, "Example region");
  expect_same_table(twin, lf);
}

TEST(LoaderFile, ErrorsNameTheFile) {
  TempDir dir;
  const std::string missing = (dir.path() / "no such file.dat").string();
  const std::string bad = dir.write("bad.dat", "R\n1\n7 2 1 x\n");
  const std::string big = (dir.path() / "big.dat").string();
  std::ofstream(big, std::ios::binary).close();
  // 65 shifted by 20 bits is 65 MiB, one more than the limit named in the expected message.
  fs::resize_file(big, std::uintmax_t{65} << 20);  // sparse: nothing is written
  // Each message must contain the path as it was passed in, besides the reason. The path /dev/null
  // exists and can be opened, so it is the file type that has to be refused.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {missing, {missing, "cannot open"}},
      {dir.path().string(), {dir.path().string(), "folder"}},
      {bad, {bad, "line 3", "\"x\""}},
      {big, {big, "64 MiB"}},
      {"/dev/null", {"/dev/null", "not a regular file"}},
  };
  for (const auto& [file, says] : cases) {
    SCOPED_TRACE(file);
    try {
      qload(file);
      // Reached only if qload returns. The failure is recorded without leaving the loop, so the
      // remaining files are still tried.
      ADD_FAILURE() << "loaded without error";
    } catch (const LoadError& e) {
      const std::string msg = e.what();
      for (const std::string& part : says) EXPECT_NE(msg.find(part), std::string::npos) << "message: " << msg;
    }
  }
}

// ---------------------------------------------------------------- the real data sets

namespace {

// The order of the fields matters, because the expected table below fills them by position. The
// counts are doubles because nobs holds doubles; whole numbers of this size are exact in them, so
// they can be compared with plain equality.
struct Summary {
  int stations = 0;
  double values = 0, nmin = 0, nmax = 0, zeros = 0;
};

Summary summarise(const StationTable& t) {
  Summary s;
  s.stations = t.ns();
  s.values = std::accumulate(t.nobs.begin(), t.nobs.end(), 0.0);
  // Needs at least one station, since the iterator of an empty range must not be dereferenced; the
  // loader refuses a station count of 0.
  s.nmin = *std::min_element(t.nobs.begin(), t.nobs.end());
  s.nmax = *std::max_element(t.nobs.begin(), t.nobs.end());
  // Going through record() leaves out the zeros that pad shorter columns, so only zeros given as
  // values are counted.
  for (int i = 0; i < t.ns(); ++i)
    for (double q : t.record(i)) s.zeros += q == 0;
  return s;
}

// The repository's records, and the national files when the shared folder is there.
std::vector<fs::path> shared_files() {
  std::vector<fs::path> files;
  const fs::path scale = fs::path(ZORV_SHARED_DATA) / "scale";
  for (const fs::path& dir : {fs::path(ZORV_TEST_DATA), scale})
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".dat") files.push_back(e.path());
  // A directory iterator gives entries in no fixed order; sorting makes the order of the checks
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(LoaderSharedData, EveryFileLoadsIntoAConsistentTable) {
  const std::vector<fs::path> files = shared_files();
  // Without a minimum, a missing data folder would leave the list empty and the loop below would
  // pass without checking anything.
  ASSERT_GE(files.size(), 20u) << "data sets missing in " << ZORV_TEST_DATA;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    StationTable t;
    ASSERT_NO_THROW(t = qload(f.string()));
    ASSERT_GE(t.ns(), 1);
    EXPECT_FALSE(t.region.empty());
    // A carriage return left here would mean that a CRLF line end had been taken into the region
    // name.
    EXPECT_EQ(t.region.find('\r'), std::string::npos);
    EXPECT_EQ(t.site.size(), t.nobs.size());
    EXPECT_EQ(t.obs.cols(), t.ns());
    // The table is exactly as tall as the longest record, so at least one column has no padding.
    EXPECT_EQ(t.obs.rows(), *std::max_element(t.nobs.begin(), t.nobs.end()));
    // Below each record the column is zero fill.
    for (int i = 0; i < t.ns(); ++i)
      EXPECT_TRUE((t.obs.col(i).tail(t.obs.rows() - static_cast<Eigen::Index>(t.nobs[i])).array() == 0).all());
  }
}

TEST(LoaderSharedData, CountsMatchTheSourceNotes) {
  // stations; total values; shortest and longest record; zeros inside the records
  const std::map<std::string, Summary> expected = {
      {"uk_thames.dat", {42, 2401, 24, 141, 0}},
      {"canada_atlantic.dat", {45, 2372, 19, 99, 0}},
      {"us_wi_fox_river.dat", {2, 66, 33, 33, 0}},
      {"france_ardeche.dat", {5, 168, 27, 43, 0}},
      {"scale/uk_nrfa_national.dat", {902, 43064, 6, 141, 1}},
      {"scale/brazil_national_qx1d.dat", {1307, 61401, 20, 97, 71}},
  };
  for (const auto& [file, want] : expected) {
    SCOPED_TRACE(file);
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix scale/.
    const bool national = file.rfind("scale/", 0) == 0;
    // The prefix stays in the path, since the national files lie in the scale folder under the
    // shared root; the other names are looked up directly in the test data folder.
    const fs::path path = national ? fs::path(ZORV_SHARED_DATA) / file : fs::path(ZORV_TEST_DATA) / file;
    if (national && !fs::exists(path)) continue;  // the national files live beside the repository only
    const Summary got = summarise(qload(path.string()));
    EXPECT_EQ(got.stations, want.stations);
    EXPECT_EQ(got.values, want.values);
    EXPECT_EQ(got.nmin, want.nmin);
    EXPECT_EQ(got.nmax, want.nmax);
    EXPECT_EQ(got.zeros, want.zeros);
  }
}

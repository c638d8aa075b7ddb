// The writers and zorv convert: every real record goes to the CSV form and
// back unchanged; the station file holds the systematic values; files are
// whole or absent.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

#include "cli/cli.hpp"
#include "records/read.hpp"
#include "records/write.hpp"

using namespace zorv::records;
namespace fs = std::filesystem;

namespace {

const std::string kDir = std::string(ZORV_TEST_DATA) + "/records/";

// Equality that also accepts NaN on both sides, which == alone would reject. A NaN against a
// number is still a difference.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Compares what the CSV form and its thresholds text have to carry, including names, covariates
// and thresholds. Format and unit are not compared, so a collection read from an rdb or WATSTORE
// file can match its CSV copy.
void expect_same(const Collection& a, const Collection& b, const std::string& what) {
  ASSERT_EQ(a.stations.size(), b.stations.size()) << what;
  for (size_t i = 0; i < a.stations.size(); ++i) {
    const Station& s = a.stations[i];
    const Station& t = b.stations[i];
    EXPECT_EQ(s.id, t.id) << what;
    EXPECT_EQ(s.name, t.name) << what;
    EXPECT_EQ(s.covariate_names, t.covariate_names) << what;
    // The counts are asserted before the loops because both sides are indexed together. A failed
    // ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(s.obs.size(), t.obs.size()) << what << " " << s.id;
    for (size_t k = 0; k < s.obs.size(); ++k) {
      const Observation& x = s.obs[k];
      const Observation& y = t.obs[k];
      const std::string at = what + " " + s.id + " " + std::to_string(x.year);
      EXPECT_EQ(x.year, y.year) << at;
      EXPECT_EQ(x.kind, y.kind) << at;
      EXPECT_TRUE(same(x.value, y.value) && same(x.low, y.low) && same(x.high, y.high)) << at;
      EXPECT_EQ(x.codes, y.codes) << at;
      EXPECT_EQ(x.date, y.date) << at;
      EXPECT_EQ(x.year_last_peak, y.year_last_peak) << at;
      // The covariates are matched by position, in the order of the covariate_names compared
      // above.
      ASSERT_EQ(x.covariates.size(), y.covariates.size()) << at;
      for (size_t c = 0; c < x.covariates.size(); ++c) EXPECT_TRUE(same(x.covariates[c], y.covariates[c])) << at;
    }
    ASSERT_EQ(s.thresholds.size(), t.thresholds.size()) << what;
    for (size_t k = 0; k < s.thresholds.size(); ++k) {
      // Threshold years and limits are compared with ==, which accepts equal infinities but not
      // NaN.
      EXPECT_EQ(s.thresholds[k].start_year, t.thresholds[k].start_year);
      EXPECT_EQ(s.thresholds[k].end_year, t.thresholds[k].end_year);
      EXPECT_EQ(s.thresholds[k].lower, t.thresholds[k].lower);
      EXPECT_EQ(s.thresholds[k].upper, t.thresholds[k].upper);
    }
  }
}

// What one run of the program leaves behind: its exit status and the texts of its two output
// streams.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the command line inside the test process, with string streams in place of the standard
// ones. The arguments are taken by value, so the test can pass temporaries and run gets writable
// characters.
Outcome cmd(std::vector<std::string> args) {
  // The program name must go in before the pointers are taken: the insertion can move the strings,
  // and pointers to their characters would then dangle.
  args.insert(args.begin(), "zorv");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  const int status = zorv::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// Reads in binary mode so that files can be compared byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A fresh folder for the files a test writes.
fs::path scratch(const std::string& name) {
  // The process number keeps tests that run at the same time in separate processes out of each
  // other's folders.
  const fs::path d = fs::temp_directory_path() / ("zorv_records_" + name + "_" + std::to_string(::getpid()));
  // An earlier process may have had the same number and left its files, which would upset the
  // tests for absent files.
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace

TEST(RecordsWrite, EveryRecordRoundTripsThroughTheCsvForm) {
  for (const char* f : {"b17c_ex4_arkansas.csv", "b17c_ex7_american.csv", "ardeche_saint_martin.csv",
                        "salt_river_09498500.csv", "uk_thames_amax.csv", "usgs_rdb/peak_03335500.rdb",
                        "usgs_watstore_mi.csv", "michigan_three.list", "fremantle.csv"}) {
    const Collection c = read_records(kDir + f);
    // The round trip stays in memory: the observations and the thresholds are written as two texts
    // and read back together, without touching the disk.
    const Collection back = read_csv(csv_text(c), thresholds_text(c), c.name);
    expect_same(c, back, f);
  }
  // Intervals the codes do not give are written as bounds; code 4 on its value is not.
  const std::string t = csv_text(read_records(kDir + "b17c_ex4_arkansas.csv"));
  // The text up to the first line break is the header. The columns flow_low and flow_high are
  // there because this record has intervals of its own, such as 41000 to 60000 around the 50500 of
  // 1864.
  EXPECT_EQ(t.substr(0, t.find('\n')), "station,year,flow,code,flow_low,flow_high");
  EXPECT_NE(t.find("\n07099500,1864,50500,7,41000,60000\n"), std::string::npos);
  const std::string w = csv_text(read_records(kDir + "usgs_watstore/pk04131500.txt"));
  // No bound columns here, since the codes say enough, but date and name are added because this
  // record has them.
  EXPECT_EQ(w.substr(0, w.find('\n')), "station,year,flow,code,date,name");
  // Code 4 already says that the peak lies below 250. Several codes are joined by a semicolon, an
  // unknown date leaves its field empty, and the name is quoted because it contains a comma.
  EXPECT_NE(w.find("\n04131500,1981,250,4;B,,\"RAINY RIVER NEAR OCQUEOC, MI\"\n"), std::string::npos);
}

TEST(RecordsWrite, StationFileOfTheSystematicValues) {
  std::vector<std::string> notes;
  const Collection c = read_records(kDir + "b17c_ex4_arkansas.csv");
  const std::string text = station_text(c, notes);
  // The text is read back with the program's own loader, so the test covers what a later reader
  // will get and not just the layout.
  const zorv::StationTable t = zorv::qload_text(text);
  ASSERT_EQ(t.ns(), 1);
  // The station file holds identifiers as numbers, so 07099500 comes back as 7099500.
  EXPECT_EQ(t.site[0], 7099500);
  EXPECT_EQ(t.record(0), systematic(c.stations[0]).values);
  // The whole list is compared, so the wording, the number and the order of the notes all count.
  EXPECT_EQ(notes, (std::vector<std::string>{"station 07099500: 4 historic peaks left out of the systematic record",
                                             "identifiers lose their leading zeros (the station file holds numbers)",
                                             "the years and codes are not in the station file",
                                             "station names, thresholds and covariates are not in the station file"}));

  // Three records that a station file cannot hold: an identifier that is not a number, two
  // identifiers that become the same number once the leading zero is lost, and a station whose
  // only peak is historic by code 7.
  const struct { const char* csv; const char* message; } refused[] = {
      {"station,year,flow,code\nport,1,2,\n", "station port: the station file takes whole-number identifiers"},
      {"station,year,flow,code\n01,1,2,\n1,1,3,\n", "stations 01 and 1 would both be station 1"},
      {"station,year,flow,code\n5,1,2,7\n", "no station has a systematic value"},
  };
  for (const auto& r : refused) {
    // The string stays empty if nothing is thrown, and the search below then fails the case.
    std::string e;
    try {
      station_text(read_csv(r.csv, "", "t"), notes);
    } catch (const ConvertError& x) {
      e = x.what();
    }
    EXPECT_NE(e.find(r.message), std::string::npos) << r.csv << " -> " << e;
  }
  // A station file has no years: it has no CSV form.
  EXPECT_THROW(csv_text(read_records(std::string(ZORV_TEST_DATA) + "/france_ardeche.dat")), ConvertError);
}

TEST(RecordsWrite, ConvertCommand) {
  const fs::path d = scratch("convert");
  // WATSTORE to CSV: one file, no thresholds file; it reads back the same.
  Outcome r = cmd({"convert", kDir + "usgs_watstore/pk04131500.txt", (d / "rainy.csv").string()});
  // The later steps read the files this run writes, so there is no point in going on if it failed.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (d / "rainy.csv").string() + ": CSV form, 1 station, 30 station-years\n");
  // This record has no thresholds, so no second file may appear beside the CSV.
  EXPECT_FALSE(fs::exists(d / "rainy_thresholds.csv"));
  expect_same(read_records(kDir + "usgs_watstore/pk04131500.txt"), read_records((d / "rainy.csv").string()), "rainy");

  // With thresholds: the pair is written and read together.
  r = cmd({"convert", kDir + "b17c_ex7_american.csv", (d / "am.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The second file takes its name from the first, am.csv giving am_thresholds.csv. It must equal
  // the source's thresholds file byte for byte.
  EXPECT_EQ(slurp(d / "am_thresholds.csv"), slurp(kDir + "b17c_ex7_american_thresholds.csv"));
  // Only the path of the CSV is given: the reader finds the thresholds file beside it by name.
  expect_same(read_records(kDir + "b17c_ex7_american.csv"), read_records((d / "am.csv").string()), "american");

  // A record without thresholds is not written where a thresholds file would be read with it.
  const std::string before = slurp(d / "am.csv");
  // The am_thresholds.csv of the previous step is still there. Writing portpirie to am.csv would
  // pair it with the thresholds of another record, so the command must refuse.
  r = cmd({"convert", kDir + "portpirie.csv", (d / "am.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("am_thresholds.csv exists and would be read with"), std::string::npos) << r.err;
  // The refusal has to come before the output is touched: the old am.csv keeps its content.
  EXPECT_EQ(slurp(d / "am.csv"), before);

  // To the station file, by extension or by --to; what it cannot hold is said.
  r = cmd({"convert", kDir + "michigan_three.list", (d / "mi.dat").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The conversion succeeds with status 0, and the loss is still reported on the error stream.
  EXPECT_NE(r.err.find("station 04097500: 3 historic peaks left out"), std::string::npos);
  EXPECT_EQ(zorv::qload((d / "mi.dat").string()).ns(), 3);
  // The extension .txt does not name the form here, so --to does. The identifier portpirie is not
  // a number, and the run must fail without leaving a file.
  r = cmd({"convert", kDir + "portpirie.csv", (d / "pp.txt").string(), "--to", "station"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("station portpirie: the station file takes whole-number identifiers"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "pp.txt"));

  // Errors: usage, an unreadable input, an unwritable folder (nothing left behind).
  EXPECT_EQ(cmd({"convert", kDir + "portpirie.csv"}).status, 2);
  // Status 2 stands for a wrong command line, such as an unknown form, and status 1 for a
  // conversion that was understood but failed.
  EXPECT_EQ(cmd({"convert", kDir + "portpirie.csv", (d / "x.csv").string(), "--to", "xml"}).status, 2);
  r = cmd({"convert", (d / "absent.csv").string(), (d / "x.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open the data file"), std::string::npos) << r.err;
  r = cmd({"convert", kDir + "b17c_ex4_arkansas.csv", (d / "no" / "x.csv").string()});
  EXPECT_EQ(r.status, 1);
  // The missing folder must not be created on the way to the error.
  EXPECT_FALSE(fs::exists(d / "no"));
  // Reached only if no ASSERT has ended the test, so a failed run keeps its files for inspection.
  fs::remove_all(d);
}

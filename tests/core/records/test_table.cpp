// Records as the station table: the analyses see the systematic values and
// give the same results as on a station file holding them; the report says
// what was left out; the record figure draws what the record holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "analysis/session.hpp"
#include "plots/timeseries.hpp"
#include "records/read.hpp"
#include "records/table.hpp"

using namespace zorv;

namespace {

const std::string kDir = std::string(ZORV_TEST_DATA) + "/records/";

class Recorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override { figures.push_back(f); }
  std::vector<std::string> lines;
  std::vector<Figure> figures;
};

Settings settings(int meth, int sn) {
  Settings s;
  s.method = meth;
  s.distno = 2;  // gev
  s.sn = sn;
  return s;
}

std::string error_of(const std::string& text) {
  try {
    records::to_table(records::read_csv(text, "", "t"));
  } catch (const LoadError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(RecordsTable, SystematicValuesWithTextIdentifiers) {
  const StationTable t = records::load_table(kDir + "b17c_ex4_arkansas.csv");
  ASSERT_EQ(t.ns(), 1);
  EXPECT_EQ(t.id(0), "07099500");
  EXPECT_EQ(t.site[0], 7099500);
  EXPECT_EQ(t.region, "b17c_ex4_arkansas");
  ASSERT_EQ(t.nobs[0], 81);
  const Vec x = t.record(0);
  EXPECT_EQ(x.front(), 6100);  // 1895
  EXPECT_EQ(std::count(x.begin(), x.end(), 91500.0), 0);  // the 1921 historic flood is not in it
  const std::vector<int> years = records::years_of(t, 0);
  ASSERT_EQ(years.size(), 81u);
  EXPECT_EQ(std::find(years.begin(), years.end(), 1921), years.end());

  EXPECT_EQ(records::load_notes(t), (std::vector<std::string>{
                                        "Records: station-year CSV, 85 station-years, years 1864-1976, 4 perception-threshold periods",
                                        "Station 07099500: 4 historic peaks left out of the systematic record"}));
  EXPECT_EQ(records::station_notes(t, 0),
            (std::vector<std::string>{"Years: 1895-1976, 81 systematic values",
                                      "4 historic peaks left out of the systematic record"}));

  // The station file keeps its own loader: no source, identifiers from the numbers.
  const StationTable d = records::load_table(std::string(ZORV_TEST_DATA) + "/france_ardeche.dat");
  EXPECT_EQ(d.source, nullptr);
  EXPECT_EQ(d.id(0), "1");
  EXPECT_TRUE(records::load_notes(d).empty());
  EXPECT_TRUE(records::years_of(d, 0).empty());
}

TEST(RecordsTable, StationsWithoutSystematicValues) {
  const StationTable t = records::to_table(
      records::read_csv("station,year,flow,code\nh,1800,5,7\nh,1801,6,7\nk,1990,3,\nk,1991,4,\nk,1992,,\n", "", "t"));
  ASSERT_EQ(t.ns(), 1);
  EXPECT_EQ(t.id(0), "k");
  EXPECT_EQ(t.site[0], 1);  // not a number: the position
  const auto notes = records::load_notes(t);
  EXPECT_EQ(notes.back(),
            "Station h is not analysed: no systematic value (2 historic peaks left out of the systematic record)");
  EXPECT_EQ(notes[1], "Station k: 1 year without a value left out of the systematic record");
  EXPECT_NE(error_of("station,year,flow,code\nh,1800,5,7\n").find("no station has a systematic value"),
            std::string::npos);
}

TEST(RecordsTable, SameResultsAsTheStationFileOfTheSameValues) {
  // uk_thames_amax.csv and uk_thames.dat hold the same 42 records, value for value.
  const StationTable r = records::load_table(kDir + "uk_thames_amax.csv");
  const StationTable d = records::load_table(std::string(ZORV_TEST_DATA) + "/uk_thames.dat");
  ASSERT_EQ(r.ns(), d.ns());
  for (int meth : {1, 2, 3})
    for (int sn : {1, 17, 42}) {
      Recorder a, b;
      std::string ea, eb;
      const auto ra = runstation(r, settings(meth, sn), 1, a, ea);
      const auto rb = runstation(d, settings(meth, sn), 1, b, eb);
      ASSERT_EQ(ra.has_value(), rb.has_value());
      // The record's report has its years under the header; the rest is the same.
      std::vector<std::string> la = a.lines;
      std::erase_if(la, [](const std::string& l) { return l.rfind("Years: ", 0) == 0; });
      EXPECT_EQ(la, b.lines) << "method " << meth << " station " << sn;
      if (ra) {
        for (size_t k = 0; k < ra->spara.size(); ++k)
          EXPECT_TRUE(ra->spara[k] == rb->spara[k] || (std::isnan(ra->spara[k]) && std::isnan(rb->spara[k])));
        EXPECT_EQ(ra->id, rb->id);
        EXPECT_EQ(ra->years.size(), static_cast<size_t>(ra->n));
        EXPECT_TRUE(rb->years.empty());
      }
      // The record adds its figure; the station file has none to draw.
      auto has = [](const Recorder& f) {
        return std::any_of(f.figures.begin(), f.figures.end(), [](const Figure& g) { return g.number == kRecordFigure; });
      };
      EXPECT_TRUE(has(a));
      EXPECT_FALSE(has(b));
    }
}

TEST(RecordsTable, RecordFigure) {
  const records::Collection c = records::read_records(kDir + "b17c_ex4_arkansas.csv");
  const Figure f = timeseries(c.stations[0]);
  EXPECT_EQ(f.number, kRecordFigure);
  EXPECT_EQ(f.title, "Station 07099500");
  auto series = [&](const std::string& legend) -> const Series* {
    for (const auto& s : f.series)
      if (s.legend == legend) return &s;
    return nullptr;
  };
  ASSERT_NE(series("systematic"), nullptr);
  EXPECT_EQ(series("systematic")->x.size(), 81u);
  // The intervals: a vertical range at each year from low to high.
  for (const auto& [year, low, high] : {std::tuple{1864, 41000, 60000}, {1921, 80000, 103000}})
    EXPECT_TRUE(std::any_of(f.segments.begin(), f.segments.end(), [&](const Segment& g) {
      return g.x1 == year && g.x2 == year && g.y1 == low && g.y2 == high;
    })) << year;
  ASSERT_EQ(f.bands.size(), 4u);
  EXPECT_EQ(f.bands[0].x1, 1164.5);
  EXPECT_EQ(f.bands[0].x2, 1858.5);
  EXPECT_EQ(f.bands[0].y1, 150000);
  EXPECT_EQ(f.bands[0].y2, f.ymax);  // no upper limit: to the top
  EXPECT_GE(f.ymax, 150000);
  EXPECT_LE(f.xmin, 1164);
  EXPECT_NE(series("perception threshold"), nullptr);
  // Codes are written above their values.
  EXPECT_TRUE(std::any_of(f.labels.begin(), f.labels.end(), [](const Label& l) { return l.x == 1921 && l.text == "7"; }));

  // A less-than value: an open range up from the floor, with its bound marked.
  const records::Collection mi = records::read_records(kDir + "usgs_watstore/pk04131500.txt");
  const Figure g = timeseries(mi.stations[0]);
  EXPECT_EQ(g.title, "Station 04131500 RAINY RIVER NEAR OCQUEOC, MI");
  EXPECT_EQ(g.ylabel, "Annual maximum (cfs)");
  ASSERT_NE(std::find_if(g.series.begin(), g.series.end(),
                         [](const Series& s) { return s.legend == "less than or greater than"; }),
            g.series.end());
  EXPECT_TRUE(std::any_of(g.segments.begin(), g.segments.end(), [](const Segment& s) {
    return s.x1 == 1981 && s.y1 == 0 && s.y2 == 250 && s.line == LineStyle::Dashed;
  }));

  // Years unknown: nothing to draw by year.
  records::Station bare;
  bare.years_known = false;
  bare.obs.resize(3);
  EXPECT_TRUE(timeseries(bare).series.empty());
}

TEST(RecordsTable, RegionCacheSeesTheThresholdsFile) {
  // A changed thresholds file is a changed record, though the CSV is the same.
  namespace fs = std::filesystem;
  const fs::path d = fs::temp_directory_path() / ("zorv_records_cache_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  fs::copy_file(kDir + "b17c_ex4_arkansas.csv", d / "a.csv");
  fs::copy_file(kDir + "b17c_ex4_arkansas_thresholds.csv", d / "a_thresholds.csv");
  RegionCache cache;
  const auto first = cache.file((d / "a.csv").string());
  EXPECT_EQ(cache.file((d / "a.csv").string()), first);
  {
    std::ofstream t(d / "a_thresholds.csv", std::ios::app);
    t << "07099500,2005,2010,30000,inf\n";
  }
  const auto second = cache.file((d / "a.csv").string());
  EXPECT_NE(second, first);
  EXPECT_EQ(records::record_of(second->table(), 0)->thresholds.size(), 5u);
  fs::remove_all(d);
}

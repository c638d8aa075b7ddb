// The trend results as figures and text: what is marked and what is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plots/trendplot.hpp"
#include "records/read.hpp"
#include "trend/report.hpp"

namespace zorv::trend {
namespace {

records::Collection collection(const std::string& file) {
  return records::read_records(std::string(ZORV_TEST_DATA) + "/records/" + file);
}

TEST(TrendFigures, SlopeChartMarksTheSignificantStations) {
  std::vector<TrendResult> rs;
  for (const auto& s : collection("uk_thames_amax.csv").stations) rs.push_back(trendtest(s));
  const Figure f = slopefigure(rs, "uk");
  const size_t sig = std::count_if(rs.begin(), rs.end(), [](const TrendResult& r) { return r.significant(); });
  ASSERT_GT(sig, 0u);
  ASSERT_EQ(f.series.size(), 2u);
  EXPECT_EQ(f.series[1].x.size(), sig);
  EXPECT_EQ(f.series[0].x.size() + f.series[1].x.size(), rs.size());
  // One interval segment per station and the zero line; slopes per decade.
  EXPECT_EQ(f.segments.size(), rs.size() + 1);
  EXPECT_DOUBLE_EQ(f.segments[0].y1, 10 * rs[0].sen.lower);
  EXPECT_DOUBLE_EQ(f.series[0].y[0], 10 * rs[0].sen.slope);
  EXPECT_LE(f.labels.size(), 15u);
  EXPECT_EQ(f.labels[0].text, "39001");
}

TEST(TrendFigures, LevelPlotAndTextOfAFit) {
  const records::Station st = collection("fremantle.csv").stations.at(0);
  const NsReport r = nsanalysis(st, {true, false, "year"}, {10, 100}, {1950, 2100});
  ASSERT_TRUE(r.cmp.fit.ok()) << r.cmp.fit.why;
  // Per T: first year, last year, 1950 and 2100.
  ASSERT_EQ(r.rows.size(), 8u);
  EXPECT_EQ(r.rows[2].year, 1950);
  EXPECT_EQ(r.rows[3].year, 2100);
  const Figure f = levelfigure(r);
  ASSERT_EQ(f.series.size(), 1u + 3 * 2);
  EXPECT_EQ(f.series[0].y.size(), r.data.x.size());
  // The drawn level at the first year is the table's.
  EXPECT_NEAR(f.series[1].y.front(), r.rows[0].level.q, 1e-12);
  const auto lines = nslines(r);
  auto has = [&](const std::string& s) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(s) != std::string::npos; });
  };
  EXPECT_TRUE(has("t = year - 1897"));
  EXPECT_TRUE(has("likelihood-ratio statistic"));
  EXPECT_TRUE(has("not a T-year event"));
  // A covariate model refuses a year outside the record with a note.
  const NsReport c = nsanalysis(collection("portw_tmx1.csv").stations.at(0), {true, false, "AOindex"}, {100}, {2050});
  EXPECT_EQ(c.rows.size(), 2u);
  EXPECT_NE(c.notes.back().find("2050 is not in the record"), std::string::npos);
}

}  // namespace
}  // namespace zorv::trend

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

// Zero flows as a point mass: the GEV of the non-zero flows, levels at the
// conditional exceedance probability 1/T / (1 - p0), zero from 1/T >= 1 - p0.
TEST(TrendZeros, PointMassOfZeroFlows) {
  const records::Station st = collection("b17c_ex2_orestimba.csv").stations.at(0);
  const Vec Ts{1.1, 10, 100};
  const NsReport r = nsanalysis(st, {true, false, "year"}, Ts, {}, false);
  ASSERT_TRUE(r.cmp.fit.ok()) << r.cmp.fit.why;
  ASSERT_EQ(r.data.zeros, 12);
  ASSERT_EQ(r.data.x.size(), 70u);
  EXPECT_NE(r.notes.front().find("12 zero flows of 82: conditional probability adjustment, p0 = 0.146"),
            std::string::npos);
  // The table keeps the record's first year (a zero flow's year here) as t's origin.
  EXPECT_EQ(r.cmp.fit.origin, 1932);
  EXPECT_EQ(r.rows.front().year, 1932);

  // The same fit as the positive values by hand.
  NsData pos;
  const NsData all = nsdata(st, "year");
  for (size_t i = 0; i < all.x.size(); ++i)
    if (all.x[i] > 0) pos.x.push_back(all.x[i]), pos.years.push_back(all.years[i]), pos.cov.push_back(all.cov[i]);
  const NsFit byhand = nscompare(pos, {true, false, "year", 1932}).fit;
  ASSERT_TRUE(byhand.ok());
  EXPECT_NEAR(byhand.nllh, r.cmp.fit.nllh, 1e-9 * std::abs(byhand.nllh));

  const NsFit& f = r.cmp.fit;
  const long double p0 = 12.0L / 82, n = 82;
  auto level = [&](long double P0, double T, double t) {
    const long double P = 1 / (T * (1 - P0)), y = -std::log1p(-P), k = f.para(4);
    return f.u(t) + f.alpha(t) / k * (1 - std::pow(y, k));
  };
  for (const NsRow& row : r.rows) {
    const double t = row.year - 1932.0;
    if (row.level.T == 1.1) {  // 1/T = 0.909 >= 1 - p0 = 0.854
      EXPECT_EQ(row.level.q, 0);
      continue;
    }
    EXPECT_NEAR(row.level.q, level(p0, row.level.T, t), 1e-10 * row.level.q);
    // The delta error: the fit's own part (the same probability with p0 known,
    // i.e. T (1 - p0) without zeros) plus (dz/dp0)^2 p0 (1 - p0)/n, dz/dp0 by differences.
    const Level known = effectivelevel(pos, f, row.year, row.level.T * (1 - 12.0 / 82), false);
    EXPECT_NEAR(known.q, row.level.q, 1e-9 * row.level.q);
    const long double h = 1e-6L, dz = (level(p0 + h, row.level.T, t) - level(p0 - h, row.level.T, t)) / (2 * h);
    const long double var = (long double)known.se * known.se + dz * dz * p0 * (1 - p0) / n;
    EXPECT_NEAR(row.level.se, std::sqrt(var), 1e-6 * row.level.se);
    EXPECT_GT(row.level.se, known.se);
  }
}

}  // namespace
}  // namespace zorv::trend

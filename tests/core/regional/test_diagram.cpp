// The L-moment ratio diagram's model, and the region procedure's handling of
// sites it cannot use.
#include <gtest/gtest.h>

#include <cmath>

#include "plots/lmomdiagram.hpp"
#include "regional/region.hpp"

using namespace zorv;
using namespace zorv::regional;

namespace {

// Builds a station table with one column per record. Columns are as long as the longest record and
// shorter ones are filled with zeros, so nobs has to tell where the data end: records of 6, 3, 5
// and 5 values give 6 rows and 4 columns.
StationTable table(const std::vector<std::vector<double>>& records) {
  StationTable t;
  t.region = "Test region";
  size_t longest = 0;
  for (const auto& r : records) longest = std::max(longest, r.size());
  t.obs = Matrix::Zero(static_cast<Eigen::Index>(longest), static_cast<Eigen::Index>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    // The sites are numbered 100, 101 and so on, in the order given.
    t.site.push_back(static_cast<double>(100 + i));
    t.nobs.push_back(static_cast<double>(records[i].size()));
    for (size_t j = 0; j < records[i].size(); ++j)
      t.obs(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)) = records[i][j];
  }
  return t;
}

// Gives the first series with this legend, or null if there is none. The pointer leads into the
// figure and is valid only as long as the figure lives.
const Series* find(const Figure& f, const std::string& legend) {
  for (const auto& s : f.series)
    if (s.legend == legend) return &s;
  return nullptr;
}

}  // namespace

TEST(Diagram, SitesDiscordantSitesAverageAndCurves) {
  LmomDiagramData d;
  d.region = "R";
  // The four lists run in parallel: the third site has no t3, and the fourth is flagged as
  // discordant.
  d.t3 = {0.1, 0.2, NaN, 0.3};
  d.t4 = {0.12, 0.15, 0.2, 0.4};
  d.discordant = {false, false, false, true};
  d.t3R = 0.18;
  d.t4R = 0.16;
  for (int j = 0; j <= 100; ++j) d.grid.push_back(-0.5 + j * 0.01);
  Vec glo;
  // The generalized logistic curve: 1/6 at t3 = 0, rising to 0.375 at either end of the grid,
  // where t3 is -0.5 or 0.5.
  for (double t : d.grid) glo.push_back((1 + 5 * t * t) / 6);
  d.curves.push_back({"GLO", glo});
  d.kappaupper = glo;
  d.kappalower = glo;
  const Figure f = lmomdiagram(d);
  EXPECT_EQ(f.number, lmomdiagramwindow);
  // The series are dereferenced below, so a missing one must end the test here.
  ASSERT_TRUE(find(f, "Sites") && find(f, "Discordant sites") && find(f, "Regional average") && find(f, "GLO"));
  EXPECT_EQ(find(f, "Sites")->x, (Vec{0.1, 0.2}));  // the site without t3 is left out
  // The discordant site is drawn in its own series and not among the ordinary sites.
  EXPECT_EQ(find(f, "Discordant sites")->y, (Vec{0.4}));
  EXPECT_EQ(find(f, "Regional average")->x, (Vec{0.18}));
  // Every point drawn lies inside the limits, which hold every site.
  EXPECT_LE(f.xmin, 0.1);
  EXPECT_GE(f.xmax, 0.3);
  EXPECT_GE(f.ymax, 0.4);
  for (const auto& s : f.series)
    for (size_t i = 0; i < s.x.size(); ++i)
      if (std::isfinite(s.y[i])) {
        EXPECT_GE(s.x[i], f.xmin);
        EXPECT_LE(s.x[i], f.xmax);
      }
  // Nothing discordant: no legend entry for it; nothing at all: the usual quadrant.
  d.discordant = {false, false, false, false};
  EXPECT_EQ(find(lmomdiagram(d), "Discordant sites"), nullptr);
  // With no data at all, the limits must still be finite and usable.
  const Figure empty = lmomdiagram(LmomDiagramData{});
  EXPECT_LT(empty.xmin, 0);
  EXPECT_GT(empty.xmax, 0.3);
  EXPECT_TRUE(std::isfinite(empty.ymax));
}

TEST(Region, SitesLeftOutAndOneSiteRegions) {
  // Only the first site can be used. The others have three values, five equal values, and a mean
  // of -4.
  const StationTable t = table({{10, 12, 14, 11, 19, 13}, {5, 6, 7}, {4, 4, 4, 4, 4}, {-3, -5, -4, -6, -2}});
  RegionOptions o;
  o.nsim = 30;
  const RegionResult r = analyseregion(t, o);
  ASSERT_EQ(r.sites.size(), 1u);
  ASSERT_EQ(r.excluded.size(), 3u);
  // The excluded sites keep the order of the table, each with its own reason.
  EXPECT_EQ(r.excluded[0].reason, "fewer than 5 values");
  EXPECT_EQ(r.excluded[1].reason, "all values equal");
  EXPECT_EQ(r.excluded[2].reason, "mean not positive (no L-CV)");
  // With one site left there is no spread between sites to test, so the results are NaN and not
  // zero.
  for (double h : r.test.het.H) EXPECT_TRUE(std::isnan(h));
  EXPECT_EQ(r.D, (std::vector<double>{1.0}));
  ASSERT_TRUE(r.accuracy.has_value());
  const auto lines = regionreport(r);
  EXPECT_NE(std::find(lines.begin(), lines.end(), " Heterogeneity is not defined for one site."), lines.end());
  const LmomDiagramData d = diagramdata(r);
  EXPECT_EQ(d.t3.size(), 1u);
  EXPECT_EQ(d.curves.size(), 5u);

  // A table whose only record is too short leaves no site. That is a result with a report, not an
  // exception.
  const RegionResult none = analyseregion(table({{1, 2, 3}}), o);
  EXPECT_TRUE(none.sites.empty());
  EXPECT_FALSE(none.accuracy.has_value());
  EXPECT_FALSE(regionreport(none).empty());

  RegionOptions bad = o;
  // A bad option, unlike a bad site, is refused with an exception.
  bad.T = {10, 0.5};
  EXPECT_THROW(analyseregion(t, bad), std::invalid_argument);
}

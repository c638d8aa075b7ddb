// The figure models of the two comparison plots (windows 5 and 6).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plots/plots.hpp"

namespace zorv {
namespace {

using Entries = std::vector<std::string>;

// Both end values lie on the ends of the quantile grid and get lines but no texts, so the two
// label lists below hold ten entries for twelve ticks: entry j - 1 belongs to tick j.
const Vec ticks{0.001, 0.01, 0.1, 0.5, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999};
const Entries percents{"1", "10", "50", "80", "90", "95", "98", "99", "99.5", "99.8"};
// Return period 1 / (1 - F) of the interior ticks: F = 0.1 gives 1 / 0.9 = 1.11, F = 0.998 gives
// 500.
const Entries periods{"1.01", "1.11", "2", "5", "10", "20", "50", "100", "200", "500"};

// 81 probabilities from 0.001 to 0.999 in steps of 0.012475. They stay strictly inside 0 and 1,
// where the double logarithm in gumbel() is finite.
Vec grid() {
  Vec g;
  for (int i = 0; i < 81; ++i) g.push_back(0.001 + i * (0.998 / 80));
  return g;
}

double gumbel(double F, double u, double a) { return u + a * -std::log(-std::log(F)); }
double normal(double F) { return 100 + 30 * std::sqrt(2.0) * std::erf(2 * F - 1); }  // a monotone stand-in

// Input of one distribution plot. qref and qobs pair up as the observed points, q2[0] is the
// reference on the grid, q2[1] onwards are the compared curves on the same grid, and xq holds the
// reference quantiles at the ticks. The members are public so that a test can spoil single values
// before calling plot().
struct Dists {
  Vec qref, qobs, xq;
  std::vector<Vec> q2;
  // Reference plus `curves` compared distributions.
  explicit Dists(int curves) {
    const Vec obs{55, 70, 82, 90, 101, 115, 130, 152, 181, 240};
    // The i-th smallest of ten observations gets the probability (i + 1) / 11, so obs has to stay
    // in ascending order.
    for (size_t i = 0; i < obs.size(); ++i) {
      qref.push_back(normal((i + 1.0) / 11));
      qobs.push_back(obs[i]);
    }
    Vec r;
    for (double F : grid()) r.push_back(normal(F));
    q2.push_back(r);
    // Location and scale both shift with c, so no two columns are alike and a curve taken from the
    // wrong column shows up in a comparison of values.
    for (int c = 0; c < curves; ++c) {
      Vec col;
      for (double F : grid()) col.push_back(gumbel(F, 90 + 2 * c, 25 + c));
      q2.push_back(col);
    }
    for (double F : ticks) xq.push_back(normal(F));
  }
  // names needs one entry for the observations, one for the reference and then one for each
  // compared curve, in the order of q2.
  Figure plot(const Entries& names) const { return probplot2(4096405, names, qref, qobs, q2, ticks, xq, "MOM"); }
};

struct Style {
  LineStyle line;
  Color color;
  double width;
};

// For curves only: it also demands that no marker is set, which the observed points would not
// meet.
void expectstyle(const Series& s, const Style& st, const std::string& what) {
  EXPECT_EQ(s.line, st.line) << what;
  EXPECT_EQ(s.color, st.color) << what;
  EXPECT_EQ(s.width, st.width) << what;
  EXPECT_EQ(s.marker, Marker::None) << what;
}

// Texts drawn under the axis at height y.
Entries row(const Figure& f, double y) {
  // The captions at the left stand at the same two heights, so height alone would pick them up
  // too; the centred alignment is what sets the tick labels apart.
  Entries v;
  for (const auto& l : f.labels)
    if (std::abs(l.y - y) < 1e-12 && l.align == Align::Center) v.push_back(l.text);
  return v;
}

// Smallest useful plot. The names carry their padding blanks through to the legend, and the
// reference name must not appear there because the reference has no curve of its own.
TEST(DistComparisonPlot, OneCurveThePointsAndTwoLegendEntries) {
  const Dists d(1);
  const Figure f = d.plot({"Observed", "NORMAL", "GEV   "});
  EXPECT_EQ(f.number, 5);
  EXPECT_FALSE(f.clear);
  EXPECT_EQ(f.name, "Distribution Comparison Probability Plot");
  EXPECT_EQ(f.title, "Distribution Comparison, Station  4096405,  MOM Method (Normal Paper)");
  EXPECT_EQ(f.ylabel, "Quantile");
  ASSERT_EQ(f.series.size(), 2u);
  // The reference itself is the abscissa, not a curve.
  expectstyle(f.series[0], {LineStyle::Solid, colors::blue, 3}, "curve");
  // Each curve point pairs two quantiles of the same probability, so a distribution equal to the
  // reference would lie on the diagonal.
  EXPECT_EQ(f.series[0].x, d.q2[0]);
  EXPECT_EQ(f.series[0].y, d.q2[1]);
  const Series& p = f.series[1];
  EXPECT_EQ(p.line, LineStyle::None);
  EXPECT_EQ(p.marker, Marker::Circle);
  EXPECT_EQ(p.color, colors::blue);
  ASSERT_TRUE(p.face.has_value());
  EXPECT_EQ(*p.face, (Color{0, 1, 1}));
  EXPECT_EQ(p.markersize, 6);
  EXPECT_EQ(p.width, 1);
  EXPECT_EQ(p.x, d.qref);
  EXPECT_EQ(p.y, d.qobs);
  // The observations come first in the names but last in the legend, as they are drawn after the
  // curves.
  EXPECT_EQ(f.legendentries(), (Entries{"GEV   ", "Observed"}));
  EXPECT_EQ(f.legendplace, LegendPlace::UpperLeft);
  EXPECT_TRUE(f.landscape);
  EXPECT_TRUE(f.hgrid);
  EXPECT_FALSE(f.xticks);
}

TEST(DistComparisonPlot, ThirteenCurvesUseEveryRowOfTheStyleTable) {
  // Four line and colour pairs repeat while the width drops from 3 to 2 to 1, which gives twelve
  // rows; the thirteenth is a thick black line outside that cycle.
  const Style table[13] = {
      {LineStyle::Solid, colors::blue, 3},   {LineStyle::Dashed, colors::red, 3},
      {LineStyle::Dotted, colors::green, 3}, {LineStyle::DashDot, colors::magenta, 3},
      {LineStyle::Solid, colors::blue, 2},   {LineStyle::Dashed, colors::red, 2},
      {LineStyle::Dotted, colors::green, 2}, {LineStyle::DashDot, colors::magenta, 2},
      {LineStyle::Solid, colors::blue, 1},   {LineStyle::Dashed, colors::red, 1},
      {LineStyle::Dotted, colors::green, 1}, {LineStyle::DashDot, colors::magenta, 1},
      {LineStyle::Solid, colors::black, 4},
  };
  const Dists d(13);
  Entries names{"Observed", "NORMAL"};
  for (int c = 1; c <= 13; ++c) names.push_back("D" + std::to_string(c));
  const Figure f = d.plot(names);
  ASSERT_EQ(f.series.size(), 14u);
  for (int i = 0; i < 13; ++i) expectstyle(f.series[static_cast<size_t>(i)], table[i], "curve " + std::to_string(i + 1));
  // The first two names are the observations and the reference, so the curve names start at the
  // third.
  Entries legend(names.begin() + 2, names.end());
  legend.push_back("Observed");
  EXPECT_EQ(f.legendentries(), legend);
}

// The horizontal frame follows the reference alone, while the top follows all drawn heights. Here
// the heights run from -80 to 5000, a range of 5080, so the step is 1000 and the top 5000; the
// bottom stays at 0 despite the negative value.
TEST(DistComparisonPlot, FrameOfTheReferenceWhateverTheData) {
  Dists d(2);
  d.q2[1][0] = -80;  // a curve below zero at small probabilities
  d.qobs.back() = 5000;  // a point far right and up
  d.qref.back() = 1e4;
  const Figure f = d.plot({"Observed", "NORMAL", "A", "B"});
  EXPECT_EQ(f.xmin, d.xq[0]);
  EXPECT_EQ(f.xmax, d.q2[0].back());
  EXPECT_EQ(f.ymin, 0);
  // The top of the automatic axis of everything drawn.
  EXPECT_EQ(f.ymax, autolimits(-80, 5000).hi);
  const double ymax = f.ymax;

  // A short solid and a full dotted line at every tick.
  ASSERT_EQ(f.segments.size(), 24u);
  // Segments come in pairs per tick: index 2j is the short mark, 2j + 1 the full line. With a top
  // of 5000 the mark is 75 high.
  for (size_t j = 0; j < 12; ++j) {
    const Segment& a = f.segments[2 * j];
    const Segment& b = f.segments[2 * j + 1];
    EXPECT_EQ(a.x1, d.xq[j]);
    EXPECT_EQ(a.x2, d.xq[j]);
    EXPECT_EQ(a.line, LineStyle::Solid);
    EXPECT_DOUBLE_EQ(a.y2, 0.015 * ymax);
    EXPECT_EQ(b.line, LineStyle::Dotted);
    EXPECT_EQ(b.y2, ymax);
    EXPECT_EQ(a.y1, 0);
  }
  // Captions left of the first grid quantile; labels at the interior ticks only.
  const double x0 = d.q2[0][0] - 0.05 * d.q2[0].back();
  // Stops here if the captions are absent, because the next lines index the first two labels.
  ASSERT_GE(f.labels.size(), 2u);
  EXPECT_EQ(f.labels[0].text, "P (%)");
  EXPECT_EQ(f.labels[1].text, "T (yr)");
  EXPECT_DOUBLE_EQ(f.labels[0].x, x0);
  EXPECT_DOUBLE_EQ(f.labels[0].y, -0.04 * ymax);
  EXPECT_DOUBLE_EQ(f.labels[1].y, -0.1 * ymax);
  // Heights scale with the top of the frame: at 5000 the percentages stand at -200 and the periods
  // at -500.
  EXPECT_EQ(row(f, -0.04 * ymax), percents);
  EXPECT_EQ(row(f, -0.1 * ymax), periods);
  for (const auto& l : f.labels) {
    if (l.align == Align::Center) {
      EXPECT_EQ(l.size, 11);
    }
  }
}

// ---------------------------------------------------------------- sites

struct Sites {
  // qrs2 is the regional curve on the grid. For station j, q1[j] and q2[j] are the abscissas and
  // ordinates of its points and q3[j] is its curve on the grid; ids covers more stations than are
  // plotted.
  Vec qrs2, xq, ids;
  std::vector<Vec> q1, q2, q3;
  std::vector<int> chosen;
  // `n` stations, growth curves steeper and points higher station by station.
  explicit Sites(int n) {
    for (double F : grid()) qrs2.push_back(gumbel(F, 0.85, 0.25));
    for (double F : ticks) xq.push_back(gumbel(F, 0.85, 0.25));
    // Two identifiers more than stations, so that positions starting at 2 stay in range and differ
    // from the plain station index.
    for (int s = 0; s < n + 2; ++s) ids.push_back(2000 + 7 * s);
    for (int j = 0; j < n; ++j) {
      Vec a, b, c;
      for (int i = 1; i <= 10; ++i) {
        a.push_back(gumbel(i / 11.0, 0.85, 0.25));
        b.push_back(0.4 + 0.13 * i + 0.01 * j);
      }
      for (double F : grid()) c.push_back(gumbel(F, 0.8, 0.22 + 0.01 * j));
      q1.push_back(a);
      q2.push_back(b);
      q3.push_back(c);
      // Positions count from 1: position 2 means ids[1], which is 2007.
      chosen.push_back(j + 2);  // positions 2, 3, ...
    }
  }
  Figure plot() const { return probplot3(qrs2, "GEV   ", q1, q2, q3, ticks, xq, "PWM", ids, chosen); }
};

// Drawing order is the regional curve, the station curves, then the points; the legend follows it.
TEST(SiteComparisonPlot, OneStationTwoCurvesItsPointsAndThreeEntries) {
  const Sites d(1);
  const Figure f = d.plot();
  EXPECT_EQ(f.number, 6);
  EXPECT_FALSE(f.clear);
  EXPECT_EQ(f.name, "Site Comparison Probability Plot");
  EXPECT_EQ(f.title, "Site Comparison, GEV    Distribution, PWM Method");
  EXPECT_EQ(f.ylabel, "Q / mean");  // the quantiles are divided by the station mean
  ASSERT_EQ(f.series.size(), 3u);
  expectstyle(f.series[0], {LineStyle::Solid, colors::blue, 3}, "regional");
  EXPECT_EQ(f.series[0].x, d.qrs2);
  EXPECT_EQ(f.series[0].y, d.qrs2);  // the diagonal
  expectstyle(f.series[1], {LineStyle::Solid, colors::green, 1}, "station");
  EXPECT_EQ(f.series[1].y, d.q3[0]);
  const Series& p = f.series[2];
  EXPECT_EQ(p.marker, Marker::Circle);
  EXPECT_FALSE(p.face.has_value());  // hollow
  EXPECT_EQ(p.color, colors::blue);
  EXPECT_EQ(p.markersize, 5);
  EXPECT_EQ(p.line, LineStyle::None);
  EXPECT_EQ(p.x, d.q1[0]);
  EXPECT_EQ(p.y, d.q2[0]);
  // The identifier of the station's position, not the position.
  EXPECT_EQ(f.legendentries(), (Entries{"Regional", "Site 2007", "Obs. All"}));
}

// The regional curve takes the first row, so twelve stations use up the other twelve. The
// thirteenth station is series 13, and 13 sets of points follow the 14 curves.
TEST(SiteComparisonPlot, TwelveStationsFillTheTableAThirteenthIsPlain) {
  const Style table[13] = {
      {LineStyle::Solid, colors::blue, 3},    {LineStyle::Solid, colors::green, 1},
      {LineStyle::Solid, colors::red, 2},     {LineStyle::Dashed, colors::blue, 3},
      {LineStyle::Dashed, colors::green, 1},  {LineStyle::Dashed, colors::red, 2},
      {LineStyle::Dotted, colors::blue, 3},   {LineStyle::Dotted, colors::green, 1},
      {LineStyle::Dotted, colors::red, 2},    {LineStyle::DashDot, colors::blue, 3},
      {LineStyle::DashDot, colors::green, 1}, {LineStyle::DashDot, colors::red, 2},
      {LineStyle::DashDot, colors::black, 3},
  };
  const Sites d(13);
  const Figure f = d.plot();
  ASSERT_EQ(f.series.size(), 14u + 13u);
  for (int i = 0; i < 13; ++i) expectstyle(f.series[static_cast<size_t>(i)], table[i], "curve " + std::to_string(i + 1));
  // A default-constructed series gives the expected values, so the test does not depend on what
  // those defaults are.
  const Series plain;
  EXPECT_EQ(f.series[13].line, plain.line);
  EXPECT_EQ(f.series[13].color, plain.color);
  EXPECT_EQ(f.series[13].width, plain.width);
  EXPECT_TRUE(f.series[13].legend.empty());

  Entries legend{"Regional"};
  // Station j sits at position j + 2, hence identifier 2000 + 7 (j + 1): 2007 to 2084. All 13 sets
  // of points share the one closing entry.
  for (int j = 0; j < 12; ++j) legend.push_back("Site " + std::to_string(2000 + 7 * (j + 1)));
  legend.push_back("Obs. All");
  EXPECT_EQ(f.legendentries(), legend);
}

// The two maxima are put in different stations, so the frame has to look at all of them. It
// becomes 2.4 wide and 4.2 high.
TEST(SiteComparisonPlot, FrameEndsBeyondTheLargestPointAndLabelsStopThere) {
  Sites d(2);
  d.q1[1].back() = 2.0;  // the largest abscissa, below the upper ticks
  d.q2[0].back() = 3.5;  // the largest ordinate
  const Figure f = d.plot();
  EXPECT_EQ(f.xmin, d.xq[0]);
  EXPECT_DOUBLE_EQ(f.xmax, 1.2 * 2.0);
  EXPECT_EQ(f.ymin, 0);
  EXPECT_DOUBLE_EQ(f.ymax, 1.2 * 3.5);
  EXPECT_EQ(f.segments.size(), 24u);  // every tick keeps its lines
  EXPECT_DOUBLE_EQ(f.labels[0].x, d.qrs2[0] - 0.05 * d.qrs2.back());

  Entries pct, per;
  // Tick 0.995 lies at 2.174 and keeps its label; tick 0.998 lies at 2.403, just past 2.4, and
  // loses it.
  for (size_t j = 1; j + 1 < ticks.size(); ++j)
    if (d.xq[j] < f.xmax) {
      pct.push_back(percents[j - 1]);
      per.push_back(periods[j - 1]);
    }
  // Makes sure the case really cuts something; otherwise the two comparisons below would pass
  // without testing the cut.
  ASSERT_LT(pct.size(), percents.size());  // some labels are cut
  EXPECT_EQ(row(f, -0.04 * f.ymax), pct);
  EXPECT_EQ(row(f, -0.1 * f.ymax), per);
}

TEST(SiteComparisonPlot, NoFinitePointStillGivesAFrame) {
  // A regional fit that failed leaves NaN growth factors everywhere.
  Sites d(1);
  // The ordinates stay finite, but with NaN abscissas not one point is complete, so the frame
  // cannot come from the points.
  for (double& v : d.q1[0]) v = NaN;
  for (double& v : d.qrs2) v = NaN;
  for (double& v : d.xq) v = NaN;
  const Figure f = d.plot();
  // A NaN limit would fail isfinite, and the strict order rules out a frame of zero width.
  EXPECT_TRUE(std::isfinite(f.xmin) && std::isfinite(f.xmax) && f.xmin < f.xmax);
  EXPECT_TRUE(std::isfinite(f.ymax) && f.ymax > 0);
  EXPECT_EQ(f.legendentries().size(), 3u);
}

}  // namespace
}  // namespace zorv

/*
 * Checks the tables of theoretical ratio curves and the two pairs of diagrams drawn from them, one
 * for conventional moments and one for L-moments. Station ratios go in as matrix rows with a
 * regional vector beside them, and each call returns windows 2 and 3. Within a window the stations
 * are series 0, the regional point series 1 and the theoretical curves follow from series 2; the
 * shared helpers rely on that order. The expected limits start from the automatic axis range of
 * the finite points and then apply a widening rule that differs between the two kinds of diagram.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plots/plots.hpp"

namespace zorv {
namespace {

using Entries = std::vector<std::string>;

// Rows: stations; columns: three ratios.
Matrix ratios(std::initializer_list<std::array<double, 3>> rows) {
  // The column count is fixed at three. Sizes are cast because Eigen indexes with a signed type.
  Matrix m(static_cast<Eigen::Index>(rows.size()), 3);
  Eigen::Index i = 0;
  for (const auto& r : rows) {
    for (Eigen::Index j = 0; j < 3; ++j) m(i, j) = r[static_cast<size_t>(j)];
    ++i;
  }
  return m;
}

// The grid runs from -5 to 5 in steps of 0.1, so skewness t is found at column 50 + 10 t.
TEST(RatioCurves, ConventionalTable) {
  const RatioCurves rc = cmratios();
  ASSERT_EQ(rc.mr.rows(), 5);
  ASSERT_EQ(rc.mr.cols(), 101);
  ASSERT_EQ(rc.t.size(), 101u);
  EXPECT_EQ(rc.dnames, (Entries{"GEV  ", "GLOG ", "LOGN ", "P-III", "GPAR "}));
  EXPECT_EQ(rc.t.front(), -5);
  EXPECT_EQ(rc.t[50], 0);
  EXPECT_EQ(rc.t.back(), 5);
  EXPECT_DOUBLE_EQ(rc.t[51], 0.1);

  for (size_t j = 0; j < 101; ++j) {
    const double t = rc.t[j];
    // The Pearson III relation is exactly 3 + 1.5 t^2, so the whole row can be checked against the
    // formula instead of at single points.
    EXPECT_NEAR(rc.mr(3, j), 3 + 1.5 * t * t, 1e-12) << t;  // P-III
  }
  struct Point {
    int row;
    size_t col;
    double value;
  };
  // Row numbers follow the order of dnames. Skewness 0 leaves only the constant term of a row and
  // skewness 1 gives the plain sum of its terms, as spelled out for GLOG.
  const Point pts[] = {
      {0, 50, 2.695079},  {0, 60, 4.789183}, {0, 40, 4.187651},  // GEV at 0, 1, -1
      {1, 50, 4.2},       {1, 60, 4.2 + 2.400505 + 0.244133 - 0.00933 + 0.002322},
      {2, 0, 87.448635},                                         // LOGN at -5
      {4, 70, 9.018454},  {4, 100, 94.19614},                    // GPAR at 2, 5
  };
  for (const auto& p : pts) EXPECT_NEAR(rc.mr(p.row, p.col), p.value, 1e-9) << p.row << "," << p.col;
}

// Here the grid runs from -1 to 1 in steps of 0.05, so L-skewness t is at column 20 + 20 t: column
// 30 is 0.5.
TEST(RatioCurves, LMomentTable) {
  const RatioCurves rc = lmratios();
  ASSERT_EQ(rc.mr.rows(), 4);
  ASSERT_EQ(rc.mr.cols(), 41);
  EXPECT_EQ(rc.dnames, (Entries{"GEV  ", "GLOG ", "LOGN ", "P-III"}));
  ASSERT_EQ(rc.t.size(), 41u);
  EXPECT_EQ(rc.t.front(), -1);
  EXPECT_EQ(rc.t[20], 0);
  EXPECT_EQ(rc.t.back(), 1);

  for (size_t j = 0; j < 41; ++j) {
    const double t = rc.t[j];
    // The tolerance is tight enough to reject rounded coefficients: 0.16667 in place of 1/6 would
    // be off by 3e-6.
    EXPECT_NEAR(rc.mr(1, j), 1.0 / 6 + 5.0 / 6 * t * t, 1e-15) << t;  // GLOG, full precision
  }
  EXPECT_NEAR(rc.mr(0, 20), 0.10701, 1e-12);
  EXPECT_NEAR(rc.mr(0, 30), 0.36584609375, 1e-12);  // GEV at 0.5
  EXPECT_NEAR(rc.mr(2, 40), 0.99809, 1e-12);        // LOGN at 1
  EXPECT_NEAR(rc.mr(3, 0), 1.00062, 1e-12);         // P-III at -1
}

// Three stations with Cs 0.3 .. 1.8, Ck 3.2 .. 7.3; the regional point inside.
struct Region {
  // Column 1 holds the abscissa and column 2 the ordinate of the moment diagrams; column 0 is not
  // drawn in either window. The regional vector has the same layout.
  Matrix mratio = ratios({{0.2, 0.3, 3.2}, {0.4, 1.2, 4.5}, {0.5, 1.8, 7.3}});
  Vec mratior = {0.4, 1.1, 5.0};
};

// Checks what the windows of both kinds of diagram have in common. A failed ASSERT in here leaves
// only this helper, and the calling test goes on.
void expectframe(const Figure& f, int number, const std::string& name, const std::string& xl,
                 const std::string& yl) {
  EXPECT_EQ(f.number, number);
  EXPECT_TRUE(f.clear);
  EXPECT_EQ(f.name, name);
  EXPECT_EQ(f.xlabel, xl);
  EXPECT_EQ(f.ylabel, yl);
  EXPECT_EQ(f.title, "Region X");
  EXPECT_TRUE(f.legend);
  EXPECT_EQ(f.legendplace, LegendPlace::Best);
  ASSERT_GE(f.series.size(), 2u);
  const Series& sites = f.series[0];
  EXPECT_EQ(sites.marker, Marker::Square);
  EXPECT_EQ(sites.line, LineStyle::None);
  EXPECT_EQ(sites.width, 2);
  // The stations keep the default line colour, while the regional point is set to black
  // explicitly.
  EXPECT_EQ(sites.color, colors::defaultline);
  const Series& mean = f.series[1];
  EXPECT_EQ(mean.marker, Marker::Plus);
  EXPECT_EQ(mean.line, LineStyle::None);
  EXPECT_EQ(mean.color, colors::black);
  EXPECT_EQ(mean.width, 2);
  EXPECT_EQ(mean.markersize, 40);
}

struct Curve {
  LineStyle line;
  Color color;
  double width;
};

// Expects nothing but the stations, the regional point and one curve per style, with curve k at
// series k + 2. The exact size check also protects the indexing below it.
void expectcurves(const Figure& f, const std::vector<Curve>& styles) {
  ASSERT_EQ(f.series.size(), 2 + styles.size());
  for (size_t k = 0; k < styles.size(); ++k) {
    const Series& s = f.series[k + 2];
    EXPECT_EQ(s.line, styles[k].line) << k;
    EXPECT_EQ(s.color, styles[k].color) << k;
    EXPECT_EQ(s.width, styles[k].width) << k;
    EXPECT_EQ(s.marker, Marker::None) << k;
  }
}

TEST(MomentRatioDiagram, TwoWindows) {
  const Region r;
  const auto figs = plotmrd(r.mratio, r.mratior, "Region X");
  ASSERT_EQ(figs.size(), 2u);
  // The padding blanks of the names are part of the expected legend.
  const Entries legend = {"SITES", "MEAN ", "GEV  ", "GLOG ", "LOGN ", "P-III", "GPAR "};
  const std::vector<Curve> styles = {{LineStyle::Solid, colors::blue, 0.5},
                                     {LineStyle::DashDot, colors::black, 0.5},
                                     {LineStyle::Dashed, colors::red, 0.5},
                                     {LineStyle::Dotted, colors::green, 0.5},
                                     {LineStyle::Solid, colors::black, 1.5}};
  const RatioCurves rc = cmratios();

  const Figure& w2 = figs[0];
  expectframe(w2, 2, "CS vs CK MRD", "CS (Skewness)", "CK (Kurtosis)");
  EXPECT_EQ(w2.legendentries(), legend);
  EXPECT_EQ(w2.series[0].x, (Vec{0.3, 1.2, 1.8}));
  EXPECT_EQ(w2.series[0].y, (Vec{3.2, 4.5, 7.3}));
  EXPECT_EQ(w2.series[1].x, (Vec{1.1}));
  EXPECT_EQ(w2.series[1].y, (Vec{5.0}));
  expectcurves(w2, styles);
  EXPECT_EQ(w2.series[2].x, rc.t);
  // Series 6 is the fifth curve and thus row 4 of the table, GPAR.
  EXPECT_EQ(w2.series[6].y, row(rc.mr, 4));

  const Figure& w3 = figs[1];
  expectframe(w3, 3, "Beta1 (CS^2) vs Beta2 (CK) MRD", "Beta1 (CS^2)", "Beta2 (CK)");
  EXPECT_EQ(w3.legendentries(), legend);
  // The second window squares the skewness of stations and region alike, while the kurtosis is
  // taken over as it is.
  EXPECT_DOUBLE_EQ(w3.series[0].x[2], 1.8 * 1.8);
  EXPECT_EQ(w3.series[0].y, (Vec{3.2, 4.5, 7.3}));
  EXPECT_DOUBLE_EQ(w3.series[1].x[0], 1.1 * 1.1);
  expectcurves(w3, styles);
  // Non-negative half of the grid at abscissa t^2.
  for (size_t k = 2; k < 7; ++k) {
    // Column 50 + j has skewness j / 10 and is drawn at its square, so point 10 lies at 1 and the
    // last point at 25. The negative half would fall on the same abscissas.
    const Series& s = w3.series[k];
    ASSERT_EQ(s.x.size(), 51u);
    EXPECT_EQ(s.x.front(), 0);
    EXPECT_DOUBLE_EQ(s.x.back(), 25);
    EXPECT_DOUBLE_EQ(s.x[10], 1);
    for (size_t j = 0; j < 51; ++j) EXPECT_EQ(s.y[j], rc.mr(static_cast<Eigen::Index>(k - 2), 50 + j));
  }
}

TEST(MomentRatioDiagram, LimitsWidenTheAutomaticOnes) {
  const Region r;
  const auto figs = plotmrd(r.mratio, r.mratior, "Region X");
  // Cs 0.3 .. 1.8: step 0.25 -> [0.25, 2]; Ck 3.2 .. 7.3: step 1 -> [3, 8];
  // Cs^2 0.09 .. 3.24: step 1 -> [0, 4].
  const Figure& w2 = figs[0];
  // One unit is added on each side: [0.25, 2] becomes [-0.75, 3], and the kurtosis top 8 becomes
  // 9. The kurtosis axis nevertheless starts at 0, not at 3 - 1 = 2.
  EXPECT_EQ(w2.xmin, -0.75);
  EXPECT_EQ(w2.xmax, 3);
  EXPECT_EQ(w2.ymin, 0);
  EXPECT_EQ(w2.ymax, 9);
  const Figure& w3 = figs[1];
  // The squared axis is widened only upwards, 4 to 5; its lower end stays at 0 because a square
  // cannot be negative.
  EXPECT_EQ(w3.xmin, 0);
  EXPECT_EQ(w3.xmax, 5);
  EXPECT_EQ(w3.ymin, 0);
  EXPECT_EQ(w3.ymax, 9);

  // The regional point counts among the points: Cs -2.2 .. 1.8 -> [-3, 2],
  // Ck 3.2 .. 12 -> [2, 12], Cs^2 up to 4.84 -> [0, 5].
  const auto far = plotmrd(r.mratio, {0.4, -2.2, 12}, "Region X");
  // The same widening by one: [-3, 2] gives [-4, 3], 12 gives 13 and 5 gives 6.
  EXPECT_EQ(far[0].xmin, -4);
  EXPECT_EQ(far[0].xmax, 3);
  EXPECT_EQ(far[0].ymax, 13);
  EXPECT_EQ(far[1].xmax, 6);
}

TEST(MomentRatioDiagram, NaNRatiosAreNotDrawn) {
  // One station lacks all ratios and one only its kurtosis. A station is dropped as a whole when
  // either coordinate is NaN, so two of the four remain.
  const Matrix m = ratios({{0.2, 0.3, 3.2}, {NaN, NaN, NaN}, {0.5, 1.8, 7.3}, {0.1, -9, NaN}});
  const auto figs = plotmrd(m, {0.4, 1.1, 5.0}, "Region X");
  for (const Figure& f : figs) {
    EXPECT_EQ(f.series[0].x.size(), 2u);
    EXPECT_EQ(f.series[0].y.size(), 2u);
    EXPECT_EQ(f.series.size(), 7u);
  }
  EXPECT_EQ(figs[0].xmin, -0.75);  // -9 of the station without Ck is ignored
  // The squared skewness of the dropped station, 81, must not stretch this axis either.
  EXPECT_EQ(figs[1].xmax, 5);

  // A NaN regional point: no plus, still in the legend.
  const auto nomean = plotmrd(m, {0.4, NaN, 5.0}, "Region X");
  // The empty series is still added, which keeps the curves at series 2 onwards and the legend
  // complete.
  EXPECT_TRUE(nomean[0].series[1].x.empty());
  EXPECT_EQ(nomean[0].legendentries()[1], "MEAN ");
}

TEST(MomentRatioDiagram, SingleAndNoStations) {
  const auto one = plotmrd(ratios({{0.3, 0.5, 3.5}}), {0.3, 0.5, 3.5}, "Region X");
  EXPECT_EQ(one[0].series[0].x, (Vec{0.5}));
  EXPECT_EQ(one[0].series[1].x, one[0].series[0].x);
  // Cs 0.5 alone: range 0.5, step 0.1, one step either side -> [0.4, 0.6];
  // Ck 3.5 alone: step 1 -> [3, 4].
  EXPECT_EQ(one[0].xmin, -0.6);
  // 0.6 + 1, and below it 4 + 1 for the kurtosis.
  EXPECT_EQ(one[0].xmax, 1.6);
  EXPECT_EQ(one[0].ymax, 5);

  // Nothing finite (and a short regional vector): frame [0 1 0 1] widened.
  const auto none = plotmrd(Matrix(0, 3), {}, "Region X");
  ASSERT_EQ(none.size(), 2u);
  EXPECT_TRUE(none[0].series[0].x.empty());
  // [0, 1] widened by one on each side.
  EXPECT_EQ(none[0].xmin, -1);
  EXPECT_EQ(none[0].xmax, 2);
  EXPECT_EQ(none[0].ymax, 2);
  // The theoretical curves do not depend on the stations and are drawn even when there are none.
  EXPECT_EQ(none[1].series.size(), 7u);
}

// Columns are L-Cv, L-Cs and L-Ck; window 2 plots the first against the second, window 3 the
// second against the third.
struct LRegion {
  Matrix tau = ratios({{0.18, 0.05, 0.11}, {0.25, 0.21, 0.17}, {0.31, 0.33, 0.24}});
  Vec taur = {0.24, 0.2, 0.17};
};

// Only window 3 has theoretical curves. Unlike the squared moment window, they use the full grid
// including negative L-skewness.
TEST(LMomentRatioDiagram, TwoWindows) {
  const LRegion r;
  const auto figs = plotlmrd(r.tau, r.taur, "Region X");
  ASSERT_EQ(figs.size(), 2u);

  const Figure& w2 = figs[0];
  expectframe(w2, 2, "L-CV vs L_CS MRD", "L-CV (Variation)", "L-CS (Skewness)");
  EXPECT_EQ(w2.legendentries(), (Entries{"SITES", "MEAN "}));
  EXPECT_EQ(w2.series.size(), 2u);
  EXPECT_EQ(w2.series[0].x, (Vec{0.18, 0.25, 0.31}));
  EXPECT_EQ(w2.series[0].y, (Vec{0.05, 0.21, 0.33}));
  EXPECT_EQ(w2.series[1].x, (Vec{0.24}));
  EXPECT_EQ(w2.series[1].y, (Vec{0.2}));

  const Figure& w3 = figs[1];
  expectframe(w3, 3, "L-CS vs L-CK MRD", "L-CS (Skewness)", "L-CK (Kurtosis)");
  EXPECT_EQ(w3.legendentries(), (Entries{"SITES", "MEAN ", "GEV  ", "GLOG ", "LOGN ", "P-III"}));
  EXPECT_EQ(w3.series[0].x, (Vec{0.05, 0.21, 0.33}));
  EXPECT_EQ(w3.series[0].y, (Vec{0.11, 0.17, 0.24}));
  EXPECT_EQ(w3.series[1].x, (Vec{0.2}));
  EXPECT_EQ(w3.series[1].y, (Vec{0.17}));
  // The line styles and colours are not those of the moment diagrams, so the two lists cannot be
  // shared.
  expectcurves(w3, {{LineStyle::Solid, colors::red, 0.5},
                    {LineStyle::Solid, colors::green, 1.5},
                    {LineStyle::Dashed, colors::blue, 0.5},
                    {LineStyle::Dotted, colors::magenta, 0.5}});
  const RatioCurves rc = lmratios();
  for (size_t k = 2; k < 6; ++k) {
    EXPECT_EQ(w3.series[k].x, rc.t);
    EXPECT_EQ(w3.series[k].y, row(rc.mr, static_cast<Eigen::Index>(k - 2)));
  }
}

// lo = smallest automatic limit or 0, moved down by rem(10 |lo|, 2) / 10.
// L-Cs spans [lcsmin, lcsmax] in both windows (stations and mean); L-Cv and
// L-Ck stay positive.
TEST(LMomentRatioDiagram, LimitRule) {
  struct Case {
    // Worked through for -0.3: 10 x 0.3 = 3, remainder 1 on division by 2, so the limit moves down
    // by 0.1 to -0.4. For -2.5 it is 25, remainder 1, giving -2.6.
    double lcsmin, lcsmax;
    double lo;  // after the rule (automatic lower limit in the comment)
  };
  const Case cases[] = {
      {0.05, 0.2, 0},      // 0.05: above 0, so 0
      {-0.2, 0.2, -0.2},   // -0.2: remainder 0
      {-0.3, 0.3, -0.4},   // -0.3: remainder 1
      {-0.25, 0.05, -0.3}, // -0.25: remainder 0.5
      {-0.5, 0.2, -0.6},   // -0.6 (step 0.2): remainder 0
      {-0.8, 0.2, -0.8},   // -0.8: remainder 0
      {-2.2, 0.3, -2.6},   // -2.5 (step 0.5): remainder 1
      {-0.7, -0.1, -0.8},  // -0.7: remainder 1; -0.7 - 0.1 would not be -0.8
  };
  for (const auto& c : cases) {
    const Matrix tau = ratios({{0.2, c.lcsmin, 0.1}, {0.3, c.lcsmax, 0.25}});
    // The regional L-Cs repeats the lowest station value and so does not widen the range under
    // test.
    const auto figs = plotlmrd(tau, {0.25, c.lcsmin, 0.17}, "Region X");
    for (const Figure& f : figs) {
      // L-Cs is the ordinate of window 2 and the abscissa of window 3, yet both axes of both
      // windows get the same lower limit.
      EXPECT_EQ(f.xmin, c.lo) << c.lcsmin << " window " << f.number;
      EXPECT_EQ(f.ymin, c.lo) << c.lcsmin << " window " << f.number;
      if (c.lo == 0) {
        // EXPECT_EQ treats -0 and 0 as equal, so the sign needs its own check.
        EXPECT_FALSE(std::signbit(f.xmin) || std::signbit(f.ymin));  // not -0
      }
      EXPECT_EQ(f.xmax, 1.0001);
      EXPECT_EQ(f.ymax, 1.0001);
    }
  }
}

// An L-Cs of exactly 1 is the extreme case; the upper limit of 1.0001 keeps it just inside the
// frame.
TEST(LMomentRatioDiagram, RegionalLCsOfOneStaysInside) {
  const auto figs = plotlmrd(ratios({{0.4, 0.9, 0.8}}), {0.4, 1.0, 0.9}, "Region X");
  EXPECT_EQ(figs[1].xmax, 1.0001);
  EXPECT_LE(figs[1].series[1].x[0], figs[1].xmax);
  EXPECT_EQ(figs[1].xmin, 0);
}

TEST(LMomentRatioDiagram, NaNRatiosAreNotDrawn) {
  const Matrix tau = ratios({{0.2, NaN, NaN}, {0.3, 0.4, 0.25}, {0.25, -0.3, NaN}});
  const auto figs = plotlmrd(tau, {0.25, 0.2, 0.17}, "Region X");
  // Each window filters by its own two columns: the last station has L-Cv and L-Cs and appears
  // here, but lacks the L-Ck that window 3 needs.
  EXPECT_EQ(figs[0].series[0].x, (Vec{0.3, 0.25}));
  EXPECT_EQ(figs[1].series[0].x, (Vec{0.4}));
  EXPECT_EQ(figs[0].xmin, -0.4);  // L-Cs -0.3 .. 0.4 (window 2 only): step 0.2, -0.4
  // Without the dropped station the L-Cs values are all positive, so the limit returns to 0.
  EXPECT_EQ(figs[1].xmin, 0);
  EXPECT_EQ(figs[1].series.size(), 6u);
}

}  // namespace
}  // namespace zorv

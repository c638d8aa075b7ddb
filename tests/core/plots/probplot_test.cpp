/*
 * Checks the figure model of the probability plot of one station: series, confidence band, axis
 * limits, tick lines and texts. A fixture builds a consistent set of input vectors from one Gumbel
 * quantile function; tests change single members and then ask it for the figure. Because abscissas
 * are quantiles, not probabilities, the tick lines and labels are drawn as segments and texts
 * placed at the quantiles of chosen probabilities. Their heights depend on the top of the frame,
 * which in turn depends on the observed, theoretical and regional values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plots/plots.hpp"

namespace zorv {
namespace {

using Entries = std::vector<std::string>;

// A Gumbel station: q(F) = 100 + 30 (-log(-log F)), regional curve 10% lower,
// standard errors growing along the grid.
struct Station {
  // qst1 pairs with qobs, xticks with qticks, and qreg, qst2 and st share the grid of 81
  // probabilities.
  Vec qst1, qobs, qreg, qst2, xticks, qticks;
  // Complex, because the square root of a negative variance is imaginary.
  CVec st;

  // Runs from 42.0 at F = 0.001 to 307.2 at F = 0.999; most expected limits below follow from
  // these two values.
  static double q(double F) { return 100 + 30 * -std::log(-std::log(F)); }

  Station() {
    const Vec obs = {55, 70, 82, 90, 101, 115, 130, 152, 181, 240};
    for (size_t i = 0; i < obs.size(); ++i) {
      // Probability (i + 1) / 11 for the ten ascending observations, which never reaches 0 or 1.
      qst1.push_back(q((i + 1.0) / (obs.size() + 1.0)));
      qobs.push_back(obs[i]);
    }
    for (int i = 0; i < 81; ++i) {
      const double F = 0.001 + i * (0.998 / 80);
      qst2.push_back(q(F));
      qreg.push_back(0.9 * q(F));
      st.push_back(2.0 + 0.1 * i);
    }
    xticks = {0.001, 0.01, 0.1, 0.5, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999};
    for (double F : xticks) qticks.push_back(q(F));
  }

  // Reads the members at the time of the call, so a change made to a station after construction
  // takes effect here.
  Figure plot(double site = 1001, const std::string& distr = "GEV   ",
              const std::string& method = "MOM") const {
    return probplot(site, distr, qst1, qobs, qreg, qst2, st, xticks, qticks, method);
  }
};

TEST(ProbPlot, WindowAndAxes) {
  const Figure f = Station().plot();
  EXPECT_EQ(f.number, 4);
  EXPECT_FALSE(f.clear);
  EXPECT_EQ(f.name, "Probability Plot");
  EXPECT_EQ(f.ylabel, "Quantile");
  EXPECT_FALSE(f.xticks);
  EXPECT_TRUE(f.hgrid);
  EXPECT_TRUE(f.landscape);
  EXPECT_TRUE(f.legend);
  EXPECT_EQ(f.legendplace, LegendPlace::UpperLeft);
}

// Five series but four legend entries: the lower band curve shares the entry of the upper one.
TEST(ProbPlot, SeriesStylesInDrawingOrder) {
  const Station s;
  const Figure f = s.plot();
  ASSERT_EQ(f.series.size(), 5u);
  EXPECT_EQ(f.legendentries(), (Entries{"Observed", "Theoret.", "Regional", "95% CI"}));

  const Series& obs = f.series[0];
  EXPECT_EQ(obs.x, s.qst1);
  EXPECT_EQ(obs.y, s.qobs);
  EXPECT_EQ(obs.line, LineStyle::None);
  EXPECT_EQ(obs.marker, Marker::Circle);
  EXPECT_EQ(obs.color, colors::blue);
  EXPECT_EQ(obs.face, colors::blue);
  EXPECT_EQ(obs.markersize, 6);
  EXPECT_EQ(obs.width, 1);

  struct Line {
    LineStyle line;
    Color color;
    double width;
  };
  const Line lines[] = {{LineStyle::Solid, colors::blue, 1.4},
                        {LineStyle::Dashed, colors::red, 1.5},
                        {LineStyle::DashDot, colors::green, 1.5},
                        {LineStyle::DashDot, colors::green, 1.5}};
  for (size_t k = 0; k < 4; ++k) {
    const Series& l = f.series[k + 1];
    EXPECT_EQ(l.line, lines[k].line) << k;
    EXPECT_EQ(l.color, lines[k].color) << k;
    EXPECT_EQ(l.width, lines[k].width) << k;
    EXPECT_EQ(l.marker, Marker::None) << k;
    EXPECT_EQ(l.x, s.qst2) << k;
  }
  EXPECT_EQ(f.series[1].y, s.qst2);
  EXPECT_EQ(f.series[2].y, s.qreg);
  for (size_t i = 0; i < 81; ++i) {
    // At the first grid point the error is 2.0, so the band lies 3.92 above and below the line.
    EXPECT_DOUBLE_EQ(f.series[3].y[i], s.qst2[i] + 1.96 * s.st[i].real());
    EXPECT_DOUBLE_EQ(f.series[4].y[i], s.qst2[i] - 1.96 * s.st[i].real());
  }
}

// The test is against zero, not for usable values: a single zero drops both band curves, while an
// imaginary or NaN error differs from zero and keeps them.
TEST(ProbPlot, BandOnlyWhenEveryStandardErrorIsNonZero) {
  const std::complex<double> i1(0, 1);
  struct Case {
    const char* what;
    CVec st;
    bool band;
  };
  const Case cases[] = {
      {"all zero", CVec(81, 0.0), false},
      {"one zero", [] { CVec v(81, 3.0); v[40] = 0.0; return v; }(), false},
      {"imaginary", CVec(81, i1), true},
      {"NaN", CVec(81, NaN), true},
      {"NaN imaginary part", CVec(81, std::complex<double>(0, NaN)), true},
  };
  for (const auto& c : cases) {
    Station s;
    s.st = c.st;
    const Figure f = s.plot();
    if (c.band) {
      EXPECT_EQ(f.legendentries(), (Entries{"Observed", "Theoret.", "Regional", "95% CI"})) << c.what;
      ASSERT_EQ(f.series.size(), 5u) << c.what;
    } else {
      EXPECT_EQ(f.legendentries(), (Entries{"Observed", "Theoret.", "Regional"})) << c.what;
      EXPECT_EQ(f.series.size(), 3u) << c.what;
    }
  }
}

TEST(ProbPlot, ImaginaryErrorDrawsTheBandOnTheTheoreticalLine) {
  Station s;
  // Only the real part enters the band, and it is 0 here, so both curves touch the line at this
  // point; the neighbouring point keeps its width.
  s.st[10] = std::complex<double>(0, 4);  // negative variance
  const Figure f = s.plot();
  ASSERT_EQ(f.series.size(), 5u);
  EXPECT_EQ(f.series[3].y[10], s.qst2[10]);
  EXPECT_EQ(f.series[4].y[10], s.qst2[10]);
  EXPECT_GT(f.series[3].y[11], s.qst2[11]);
}

TEST(ProbPlot, FailedRegionalFitKeepsItsLegendEntry) {
  Station s;
  // The NaN values stay in the series and must be ignored when the top is found.
  s.qreg.assign(81, NaN);
  const Figure f = s.plot();
  EXPECT_EQ(f.legendentries(), (Entries{"Observed", "Theoret.", "Regional", "95% CI"}));
  EXPECT_TRUE(std::all_of(f.series[2].y.begin(), f.series[2].y.end(),
                          [](double y) { return std::isnan(y); }));
  EXPECT_EQ(f.ymax, 350);  // from the theoretical line alone: 42 .. 307.2
}

TEST(ProbPlot, LimitsFromFirstThreeSeriesOnly) {
  Station s;
  // Heights 37.8 (regional at 0.001) .. 307.2 (theoretical at 0.999): step
  // 50 -> 350. Counting from 0 instead would give step 100 -> 400.
  Figure f = s.plot();
  // The left edge is the quantile of the first tick and the right edge the last value on the grid.
  EXPECT_EQ(f.xmin, s.qticks.front());
  EXPECT_EQ(f.xmax, s.qst2.back());
  EXPECT_EQ(f.ymin, 0);
  EXPECT_EQ(f.ymax, 350);

  // A wide band reaching above does not raise the axis.
  s.st.assign(81, 200.0);
  // The band would reach 307.2 + 392 = 699, far above the frame.
  EXPECT_EQ(s.plot().ymax, 350);

  // The regional curve counts too: 42 .. 553, step 100.
  Station r;
  // Doubled, the regional curve ends at 1.8 x 307.2 = 553; the range of 511 needs step 100.
  for (double& q : r.qreg) q *= 2;
  EXPECT_EQ(r.plot().ymax, 600);

  // The largest observation can (37.8 .. 1234, step 200); non-finite values
  // are ignored.
  s.qobs.back() = 1234;
  s.qobs.front() = Inf;
  EXPECT_EQ(s.plot().ymax, 1400);

  // So can the smallest: -1000 .. 307.2, step 250.
  Station low;
  // The range of 1307 needs step 250, and the first multiple above 307.2 is 500. The low end thus
  // changes the top through the step.
  low.qobs.front() = -1000;
  EXPECT_EQ(low.plot().ymax, 500);
}

TEST(ProbPlot, TickSegmentsPerTick) {
  const Station s;
  const Figure f = s.plot();
  // Two segments for each of the 12 ticks, the short mark before the full line; the mark is 5.25
  // high.
  ASSERT_EQ(f.segments.size(), 24u);
  for (size_t j = 0; j < 12; ++j) {
    const Segment& tick = f.segments[2 * j];
    const Segment& grid = f.segments[2 * j + 1];
    const double q = s.qticks[j];
    EXPECT_EQ(tick.line, LineStyle::Solid);
    EXPECT_EQ(grid.line, LineStyle::Dotted);
    for (const Segment* g : {&tick, &grid}) {
      EXPECT_EQ(g->color, colors::black);
      EXPECT_EQ(g->x1, q);
      EXPECT_EQ(g->x2, q);
      EXPECT_EQ(g->y1, 0);
    }
    EXPECT_DOUBLE_EQ(tick.y2, 0.015 * 350);
    EXPECT_EQ(grid.y2, 350);
  }
}

TEST(ProbPlot, TextsBelowTheAxis) {
  const Station s;
  const Figure f = s.plot();
  // Two captions, then a percentage and a period for each of the ten interior ticks.
  ASSERT_EQ(f.labels.size(), 2u + 20u);
  const double ax1 = s.qst2.back(), ax2 = 350;

  EXPECT_EQ(f.labels[0].text, "P (%)");
  EXPECT_EQ(f.labels[1].text, "T (yr)");
  for (size_t k = 0; k < 2; ++k) {
    // Both captions start 5% of the right edge left of the curve: 42.0 - 15.4 = 26.7.
    EXPECT_DOUBLE_EQ(f.labels[k].x, s.qst2[0] - 0.05 * ax1);
    EXPECT_EQ(f.labels[k].align, Align::Left);
  }
  EXPECT_DOUBLE_EQ(f.labels[0].y, -0.04 * ax2);
  EXPECT_DOUBLE_EQ(f.labels[1].y, -0.1 * ax2);

  const Entries percent = {"1", "10", "50", "80", "90", "95", "98", "99", "99.5", "99.8"};
  const Entries period = {"1.01", "1.11", "2", "5", "10", "20", "50", "100", "200", "500"};
  Entries gotp, gott;
  for (size_t k = 2; k < f.labels.size(); k += 2) {
    const Label& p = f.labels[k];
    const Label& t = f.labels[k + 1];
    // Labels 2 and 3 belong to tick 1, labels 20 and 21 to tick 10; the first and last tick have
    // none.
    const double q = s.qticks[k / 2];
    for (const Label* l : {&p, &t}) {
      EXPECT_EQ(l->x, q);
      EXPECT_EQ(l->align, Align::Center);
      EXPECT_EQ(l->size, 11);
    }
    EXPECT_DOUBLE_EQ(p.y, -0.04 * ax2);
    EXPECT_DOUBLE_EQ(t.y, -0.1 * ax2);
    gotp.push_back(p.text);
    gott.push_back(t.text);
  }
  EXPECT_EQ(gotp, percent);
  EXPECT_EQ(gott, period);
}

TEST(ProbPlot, Title) {
  const Station s;
  // The station number is a double and must print without trailing zeros or an exponent: plain
  // six-digit formatting would turn 2040001 into 2.04e+06.
  EXPECT_EQ(s.plot(1001, "GEV   ", "MOM").title, "Station  1001,  GEV    Distribution, MOM Method");
  EXPECT_EQ(s.plot(12.5, "LP3   ", "PWM").title, "Station  12.5,  LP3    Distribution, PWM Method");
  EXPECT_EQ(s.plot(2040001, "Wak-5 ", "ML").title,
            "Station  2040001,  Wak-5  Distribution, ML Method");
}

TEST(ProbPlot, DegenerateInputsStillGiveAFigure) {
  // With no heights the top is 1, with no standard errors there is no band, and with no ticks only
  // the two captions remain.
  const Figure f = probplot(7, "GEV   ", {}, {}, {}, {}, {}, {}, {}, "ML");
  EXPECT_EQ(f.legendentries(), (Entries{"Observed", "Theoret.", "Regional"}));
  EXPECT_EQ(f.ymin, 0);
  EXPECT_EQ(f.ymax, 1);
  EXPECT_TRUE(f.segments.empty());
  EXPECT_EQ(f.labels.size(), 2u);

  // Mismatched lengths are cut to the shorter one; a record at or below zero.
  const Figure g = probplot(7, "GEV   ", {1, 2, 3}, {-5, -4}, {0}, {1, 2}, {1.0, 1.0, 1.0},
                            {0.5}, {1, 2}, "ML");
  // Each series is cut on its own: the points to the two observations, the regional curve to its
  // one value, the band to the two grid quantiles.
  EXPECT_EQ(g.series[0].x.size(), 2u);
  EXPECT_EQ(g.series[2].x.size(), 1u);
  EXPECT_EQ(g.series[3].x.size(), 2u);
  EXPECT_EQ(g.ymax, 2);  // heights -5 .. 2: step 2

  // Nothing drawn above 0: the automatic top is not above 0, so 1.
  const Figure h = probplot(7, "GEV   ", {1, 2}, {-5, -4}, {-3, 0}, {-3, -2}, {}, {}, {}, "ML");
  // Heights -5 to 0 give step 1 and a top of 0, which would leave a frame from 0 to 0 without
  // height.
  EXPECT_EQ(h.ymax, 1);
}

}  // namespace
}  // namespace zorv

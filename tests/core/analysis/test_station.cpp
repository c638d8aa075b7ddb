#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/session.hpp"
#include "shell/station.hpp"

using namespace zorv;

namespace {

class Recorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override { figures.push_back(f); }
  std::vector<int> windows() const {
    std::vector<int> w;
    for (const auto& f : figures) w.push_back(f.number);
    return w;
  }
  std::vector<std::string> lines;
  std::vector<Figure> figures;
};

// A region of two stations: station 1 has the given record, station 2 a fixed one.
StationTable table(const Vec& x) {
  StationTable t;
  t.region = "Test region";
  const Vec y{31, 45, 22, 67, 40, 38, 51, 29, 60, 35, 44, 48};
  t.site = {1001, 1005};
  t.nobs = {double(x.size()), double(y.size())};
  t.obs = Matrix::Zero(static_cast<Eigen::Index>(std::max(x.size(), y.size())), 2);
  for (size_t k = 0; k < x.size(); ++k) t.obs(static_cast<Eigen::Index>(k), 0) = x[k];
  for (size_t k = 0; k < y.size(); ++k) t.obs(static_cast<Eigen::Index>(k), 1) = y[k];
  return t;
}

Vec record(int n) {
  Vec x;
  for (int k = 0; k < n; ++k) x.push_back(100 + 37 * std::fmod(k * 0.61803398875, 1.0) + k);
  return x;
}

Settings settings(int meth, const char* code) {
  Settings s;
  s.method = meth;
  s.distno = static_cast<int>(family(code) - catalogue().data()) + 1;
  return s;
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

}  // namespace

TEST(StationReport, RowsPrintTheNumbersOfTheResult) {
  const StationTable t = table(record(30));
  for (int meth : {1, 2, 3})
    for (const char* code : {"ev1", "exp", "gev"}) {
      if (!lookup(std::string(code) + "q")) continue;
      Recorder r;
      const StationResult res = meth == 1 ? zorvmlk(t, settings(meth, code), r)
                                : meth == 2 ? zorvmom(t, settings(meth, code), 0, r)
                                            : zorvpwm(t, settings(meth, code), 0, r);
      ASSERT_TRUE(res.valid) << code << meth;
      ASSERT_EQ(res.quantiles.size(), 5u);
      for (const auto& q : res.quantiles) {
        const std::string row = kformat(" %6.2f %8.2f %13.2f %13.2f %13.2f %13.2f ",
                                        {q.T, q.P, q.regional, q.atsite, q.observed, q.se.real()});
        EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), row), r.lines.end()) << code << meth << row;
      }
    }
}

TEST(StationReport, EmpiricalQuantileRule) {
  // The rank is (n + b)(1 - 1/T) - a, read between the order statistics.
  struct Case { int n; double T, a, b; int lo; double frac; };  // lo 0: NaN
  const Case cases[] = {
      {30, 10, 0, 1, 27, 0.9},                  // 27.9
      {30, 1000, 0, 1, 0, 0},                   // rank 30 = n
      {8, 1.2, 0, 1, 1, 0.5},                   // just below 1.5
      {4, 1.2, 0, 1, 0, 0},                     // rank 0
      {30, 10, -0.44, 0.12, 27, 0.548},         // 30.12 x 0.9 + 0.44 = 27.548
      {8, 1.2, -0.44, 0.12, 1, 8.12 / 6 - 0.56},  // 1.7933; with + a it would be 0.913: NaN
      {30, 10, 0.5, 0, 26, 0.5},                // 27 - 0.5
  };
  for (const auto& c : cases) {
    const Vec x = record(c.n);
    Vec sorted = x;
    std::sort(sorted.begin(), sorted.end());
    Settings s = settings(3, "ev1");
    s.retprd = {c.T};
    s.a = c.a;
    s.b = c.b;
    Recorder r;
    const StationResult res = zorvpwm(table(x), s, 0, r);
    ASSERT_EQ(res.quantiles.size(), 1u);
    const double got = res.quantiles[0].observed;
    if (c.lo == 0) {
      EXPECT_TRUE(std::isnan(got)) << c.n << " " << c.T << " " << c.a;
    } else {
      const double want = sorted[c.lo - 1] + c.frac * (sorted[c.lo] - sorted[c.lo - 1]);
      EXPECT_NEAR(got, want, 1e-9 * want) << c.n << " " << c.T << " " << c.a;
    }
  }
}

TEST(StationReport, ObservedPointsAtThePlottingPositions) {
  // Point i of "Observed" is the i-th smallest flow at the at-site quantile of
  // (i + a)/(n + b): the EV1 distribution function F(x) = exp(-exp(-(x - u)/alpha))
  // of the fitted [u, alpha] brings it back to that position.
  struct Case { int meth; double a, b; };
  const Case cases[] = {{2, 0, 1}, {2, -0.44, 0.12}, {3, -0.44, 0.12}, {1, -0.5, 0}, {3, 0.3, 0.5}};
  const Vec x = record(30);
  Vec sorted = x;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& c : cases) {
    Settings s = settings(c.meth, "ev1");
    s.a = c.a;
    s.b = c.b;
    Recorder r;
    std::string error;
    const auto res = runstation(table(x), s, 0, r, error);
    ASSERT_TRUE(res && res->valid) << error;
    const auto plot = std::find_if(r.figures.begin(), r.figures.end(), [](const Figure& f) { return f.number == 4; });
    ASSERT_NE(plot, r.figures.end());
    const Series& obs = plot->series.at(0);
    ASSERT_EQ(obs.legend, "Observed");
    ASSERT_EQ(obs.x.size(), sorted.size());
    EXPECT_EQ(obs.y, sorted);
    const double u = res->spara[0], alpha = res->spara[1];
    for (size_t i = 0; i < obs.x.size(); ++i) {
      const double F = std::exp(-std::exp(-(obs.x[i] - u) / alpha));
      EXPECT_NEAR(F, (i + 1 + c.a) / (30 + c.b), 1e-12) << c.meth << " a " << c.a << " b " << c.b << " i " << i;
    }
  }
}

TEST(StationReport, ReturnPeriodsAtOrBelowOnePointOneGiveNoRow) {
  Settings s = settings(2, "ev1");
  s.retprd = {1.1, 1.11, 100, 0.5};
  Recorder r;
  const StationResult res = zorvmom(table(record(20)), s, 0, r);
  ASSERT_EQ(res.quantiles.size(), 2u);
  EXPECT_EQ(fmt("%8.2f", res.quantiles[0].P), "   90.09");
  EXPECT_EQ(fmt("%8.2f", res.quantiles[1].P), "    1.00");
  s.retprd = {};
  Recorder empty;
  EXPECT_TRUE(zorvmom(table(record(20)), s, 0, empty).quantiles.empty());
  EXPECT_EQ(empty.lines.back(), "Klomogorov-Smirnov" + empty.lines.back().substr(18));
}

TEST(StationReport, InvalidAtSiteFitEndsTheReport) {
  // A constant record: the EV1 ML iteration starts from a zero scale.
  Recorder r;
  const StationResult res = zorvmlk(table(Vec(10, 50.0)), settings(1, "ev1"), r);
  EXPECT_FALSE(res.valid);
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[r.lines.size() - 2], "");
  EXPECT_EQ(r.lines.back(), " ***invalid parameters*** ");
  EXPECT_TRUE(r.figures.empty());
}

TEST(StationReport, InfiniteParametersAreAFailedFit) {
  // The variance overflows: alpha = Inf and u = -Inf, no NaN among them.
  Vec x;
  for (int k = 0; k < 10; ++k) x.push_back(k % 2 ? -1e200 : 1e200);
  Recorder r;
  const StationResult res = zorvmom(table(x), settings(2, "ev1"), 0, r);
  ASSERT_EQ(res.spara.size(), 2u);
  EXPECT_TRUE(std::isinf(res.spara[1]));
  EXPECT_FALSE(res.valid);
  EXPECT_EQ(r.lines.back(), " ***invalid parameters*** ");
}

TEST(StationReport, FiguresByMethodAndFlag) {
  const StationTable t = table(record(25));
  struct Case { int meth; double flag; std::vector<int> windows; };
  const Case cases[] = {{2, 1, {2, 3, 4}}, {2, 1.5, {2, 3, 4}}, {2, 0, {4}}, {3, 1, {2, 3, 4}},
                        {3, 0, {4}},       {1, 1, {4}}};
  for (const auto& c : cases) {
    Recorder r;
    Settings s = settings(c.meth, "ev1");
    if (c.meth == 1) zorvmlk(t, s, r);
    else if (c.meth == 2) zorvmom(t, s, c.flag, r);
    else zorvpwm(t, s, c.flag, r);
    EXPECT_EQ(r.windows(), c.windows) << c.meth << " " << c.flag;
  }
  Recorder r;
  zorvmom(t, settings(2, "ev1"), 1, r);
  EXPECT_EQ(r.figures[0].name, "CS vs CK MRD");
  EXPECT_EQ(r.figures[2].title, "Station  1001,  EV1    Distribution, MOM Method");
}

TEST(StationReport, EstimatorChoiceLeavesMlUnchanged) {
  const StationTable t = table(record(25));
  auto run = [&](int meth, int bias) {
    Settings s = settings(meth, "ev1");
    s.bias = bias;
    Recorder r;
    std::string error;
    runstation(t, s, 0, r, error);
    return r.lines;
  };
  EXPECT_EQ(run(1, 1), run(1, 2));
  EXPECT_NE(run(2, 1), run(2, 2));
  EXPECT_NE(run(3, 1), run(3, 2));
}

TEST(StationReport, StationIsAPosition) {
  Settings s = settings(2, "ev1");
  s.sn = 2;
  Recorder r;
  const StationResult res = zorvmom(table(record(25)), s, 0, r);
  EXPECT_EQ(res.station, 1005);
  EXPECT_EQ(r.lines[2], "Station: 1005");
  EXPECT_EQ(res.n, 12);
}

TEST(Session, CommandErrorLeavesOneLineSayingWhy) {
  // A station outside the table ends the command before any line.
  Settings s = settings(2, "ev1");
  s.sn = 3;
  Recorder r;
  std::string error;
  EXPECT_FALSE(runstation(table(record(10)), s, 0, r, error).has_value());
  EXPECT_NE(error.find("outside"), std::string::npos);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("Command stopped"), std::string::npos);

  // So does a member that the registry does not hold (a Wakeby fit by moments).
  Recorder w;
  EXPECT_FALSE(runstation(table(record(10)), settings(2, "wk4"), 0, w, error).has_value());
  EXPECT_NE(error.find("wk4fitm"), std::string::npos);
  EXPECT_EQ(w.lines.size(), 1u);
}

TEST(Settings, EditBoxLists) {
  struct Case { const char* text; Vec want; };
  const Case cases[] = {
      {"[2 5 10]", {2, 5, 10}}, {"2, 5, 10", {2, 5, 10}}, {"2 5 10", {2, 5, 10}}, {"[10 20 50 100 200]", {10, 20, 50, 100, 200}},
      {"7", {7}}, {"-0.44", {-0.44}}, {" [ 1e1 ,2 ] ", {10, 2}}, {"abc", {}}, {"[2 5", {}}, {"2 five", {}},
      {"", {}}, {"nan", {}}, {"inf", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parselist(c.text), c.want) << c.text;
}

// Beyond k = 0.5 the GEV information is infinite: an ML fit there says that its
// standard errors do not hold. Northern Ireland station 16 (203025) has k near
// 0.87, station 5 (202001) near 0.52; station 1 a regular k.
TEST(StationReport, GevMlBeyondHalfSaysItsStandardErrorsDoNotHold) {
  const StationTable t = qload(std::string(ZORV_TEST_DATA) + "/uk_northern_ireland.dat");
  const std::string note =
      " ***NOTE: k of 0.5 or more: the maximum likelihood estimate is not regular and the standard errors above do "
      "not hold*** ";
  struct Case { int sn; double id; bool noted; };
  for (const Case c : {Case{16, 203025, true}, Case{5, 202001, true}, Case{1, 201005, false}}) {
    ASSERT_EQ(t.site[static_cast<size_t>(c.sn - 1)], c.id);
    Settings s = settings(1, "gev");
    s.sn = c.sn;
    Recorder r;
    const StationResult res = zorvmlk(t, s, r);
    ASSERT_TRUE(res.valid) << c.sn;
    EXPECT_EQ(res.spara[2] >= 0.5, c.noted) << c.sn << " k = " << res.spara[2];
    EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), note), c.noted ? 1 : 0) << c.sn;
  }
}

// A standard error the family does not have, or whose variance estimate is
// negative, is printed as 0.00 and said to be unavailable in one line under
// the table; the result carries the reason for every such row.
TEST(StationReport, UnavailableStandardErrorsAreNamed) {
  const std::string head = " ***NOTE: standard errors not available: ";
  const StationTable thames = qload(std::string(ZORV_TEST_DATA) + "/uk_thames.dat");
  // pe3 by unbiased PWMs: the plotting-position ones make this record's pe3
  // J-shaped, with every quantile at its bound (no distribution).
  struct Case { const StationTable& t; int sn; const char* code; std::string reason; int bias; };
  for (const Case& c : {Case{table(record(30)), 1, "pe3", "no standard error for this method", 2},
                        Case{thames, 4, "gev", "variance estimate negative", 1},
                        Case{table(record(30)), 1, "ev1", "", 1}}) {
    Settings s = settings(3, c.code);
    s.sn = c.sn;
    s.bias = c.bias;
    Recorder r;
    const StationResult res = zorvpwm(c.t, s, 0, r);
    ASSERT_TRUE(res.valid) << c.code;
    for (const auto& q : res.quantiles) EXPECT_EQ(q.sereason, c.reason) << c.code << " T = " << q.T;
    const auto notes = std::count_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    EXPECT_EQ(notes, c.reason.empty() ? 0 : 1) << c.code;
    if (!c.reason.empty()) {
      EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), head + c.reason + "*** "), r.lines.end());
    }
  }
}

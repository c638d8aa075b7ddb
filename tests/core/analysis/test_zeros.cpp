// Zero flows: the conditional probability adjustment against its definition,
// the direct fit when asked for, and a zero that no longer stops the region.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <functional>
#include <numeric>

#include "analysis/session.hpp"
#include "recorder.hpp"
#include "shell/station.hpp"

using namespace zorv;

namespace {

using Recorder = testsupport::ReportRecorder;

StationTable table(const std::vector<Vec>& records) {
  StationTable t;
  t.region = "Zeros";
  size_t longest = 0;
  for (const Vec& r : records) longest = std::max(longest, r.size());
  t.obs = Matrix::Zero(static_cast<Eigen::Index>(longest), static_cast<Eigen::Index>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    t.site.push_back(2001 + double(i));
    t.nobs.push_back(double(records[i].size()));
    for (size_t k = 0; k < records[i].size(); ++k)
      t.obs(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) = records[i][k];
  }
  return t;
}

// 27 positive flows and 3 zeros (p0 = 0.1), zeros among them as a dry river's are.
Vec dry() {
  Vec x;
  for (int k = 0; k < 27; ++k) x.push_back(40 + 90 * std::fmod(k * 0.7548776662, 1.0) + 2 * k);
  x.insert(x.begin() + 4, 0.0);
  x.insert(x.begin() + 11, 0.0);
  x.insert(x.begin() + 20, 0.0);
  return x;
}

Vec other() { return {31, 45, 22, 67, 40, 38, 51, 29, 60, 35, 44, 48}; }

Vec positive(const Vec& x) {
  Vec p;
  std::copy_if(x.begin(), x.end(), std::back_inserter(p), [](double v) { return v > 0; });
  return p;
}

Settings settings(int meth, const char* code) {
  Settings s;
  s.method = meth;
  s.bias = 2;  // unbiased estimators
  s.distno = static_cast<int>(family(code) - catalogue().data()) + 1;
  s.retprd = {1.105, 2, 10, 50};
  return s;
}

StationResult run(const StationTable& t, const Settings& s, Recorder& r) {
  std::string error;
  auto res = runstation(t, s, 0, r, error);
  EXPECT_TRUE(res.has_value()) << error;
  return res ? *res : StationResult{};
}

}  // namespace

// Q(F) = G^-1(1 - (1 - F)/(1 - p0)) with G fitted to the non-zero flows, and 0
// where the exceedance 1 - F is at least 1 - p0 (here T = 1.105: 0.905 > 0.9).
TEST(ZeroFlows, ConditionalQuantilesFollowTheirDefinition) {
  const Vec x = dry(), y = positive(x);
  const double p0 = 3.0 / 30, n = double(y.size());

  // Gumbel by PWM, from unbiased b0, b1 of the non-zero flows.
  Vec s = y;
  std::sort(s.begin(), s.end());
  double b0 = 0, b1 = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    b0 += s[j] / n;
    b1 += s[j] * double(j) / (n - 1) / n;
  }
  // The family writes Euler's constant as 0.5772.
  const double alpha = (2 * b1 - b0) / std::log(2.0), u = b0 - 0.5772 * alpha;
  auto gumbel = [&](double G) { return u - alpha * std::log(-std::log(G)); };

  // Normal by moments (unbiased variance).
  const double mean = std::accumulate(y.begin(), y.end(), 0.0) / n;
  double ss = 0;
  for (double v : y) ss += (v - mean) * (v - mean);
  const double sd = std::sqrt(ss / (n - 1));
  auto normal = [&](double G) { return mean + sd * boost::math::quantile(boost::math::normal(), G); };

  struct Case {
    int meth;
    const char* code;
    std::function<double(double)> G;
  } cases[] = {{3, "ev1", gumbel}, {2, "nrm", normal}};
  for (const Case& c : cases) {
    Recorder r;
    const StationResult res = run(table({x, other()}), settings(c.meth, c.code), r);
    ASSERT_TRUE(res.valid) << c.code;
    EXPECT_EQ(res.n, 30);
    EXPECT_EQ(res.zeros, 3);
    EXPECT_TRUE(r.has("3 zero flows of 30: conditional probability adjustment, p0 = 0.100")) << c.code;
    ASSERT_EQ(res.quantiles.size(), 4u);
    EXPECT_EQ(res.quantiles[0].atsite, 0) << c.code;
    EXPECT_EQ(res.quantiles[0].se, 0.0) << c.code;
    for (size_t k = 1; k < 4; ++k) {
      const double F = 1 - 1 / res.quantiles[k].T;
      const double want = c.G(1 - (1 - F) / (1 - p0));
      EXPECT_NEAR(res.quantiles[k].atsite, want, 1e-9 * want) << c.code << " T " << res.quantiles[k].T;
    }
  }
}

// Asked to, the zeros are fitted as values: the result is the fit of the whole
// record, as for a record that was never adjusted.
// The observed quantile interpolates the whole record, zeros included, at
// rank (n + b) F - a: among the zeros, across the last zero, between two
// flows, and none past the largest.
TEST(ZeroFlows, ObservedQuantilesRankTheZerosFirst) {
  Vec whole = dry();
  std::sort(whole.begin(), whole.end());
  Settings s = settings(3, "ev1");
  // Ranks (31 F): 2.9 (zeros), 3.1 (the last zero and the smallest flow), 27.9, 31 (past n).
  s.retprd = {1 / (1 - 2.9 / 31), 1 / (1 - 3.1 / 31), 10, 31};
  Recorder r;
  const StationResult res = run(table({dry()}), s, r);
  ASSERT_EQ(res.quantiles.size(), 4u);
  for (size_t k = 0; k < 3; ++k) {
    const double rank = 31 * (1 - 1 / s.retprd[k]), lo = std::trunc(rank);
    const auto c = static_cast<size_t>(lo);
    const double want = whole[c - 1] + (rank - lo) * (whole[c] - whole[c - 1]);
    EXPECT_NEAR(res.quantiles[k].observed, want, 1e-9 * (1 + want)) << s.retprd[k];
  }
  EXPECT_NEAR(res.quantiles[1].observed, 0.1 * whole[3], 1e-9 * whole[3]);
  EXPECT_TRUE(std::isnan(res.quantiles[3].observed));
}

// The rule of a valid fit reads the fit where the table does: at the
// conditional probabilities, above the zero rows. Records the fits fuzzer found
// reported valid with a table that fell below its zeros or its support.
TEST(ZeroFlows, AFitIsValidWhereTheTableReadsIt) {
  Vec pe3rec{0, 0, 15, 32.5, 22.5, 42.5, 42.5, 12.5};
  pe3rec.insert(pe3rec.end(), 51, 0.0001);
  struct Case {
    Vec x;
    const char* code;
    int meth;
    const char* says;
  } cases[] = {
      {{0, 0, 0, 0, 22.5, 15, 225000, 42.5, 12.5}, "wei", 2, "for T = 2, -45432.15, is not above the zero flows"},
      {pe3rec, "pe3", 2, "for T = 1.5, -2.74, lies outside the fitted support"},
      {{0, 0, 0, 2250000, 0.0225, 225000, 22.5, 3000, 0.0003}, "gam", 3, "for T = 2, -52.61, lies outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Settings s = settings(c.meth, c.code);
    s.bias = 1;
    s.retprd = {1.5, 2, 1000, 1e6};
    Recorder r;
    std::string error;
    const auto res = runstation(table({c.x}), s, 0, r, error);
    ASSERT_TRUE(res.has_value()) << error;
    EXPECT_FALSE(res->valid);
    EXPECT_NE(res->why.find(c.says), std::string::npos) << res->why;
  }
  // A period at 1/(1 - p0) itself is a zero flow, not the far lower tail of
  // the fit (an EV1 there gave -11.07 from 1 - 1/T rounded below 1 - p0).
  Settings s = settings(3, "ev1");
  s.retprd = {1 / (1 - 3.0 / 30), 10};
  Recorder r;
  const StationResult res = run(table({dry()}), s, r);
  ASSERT_TRUE(res.valid) << res.why;
  EXPECT_EQ(res.quantiles[0].atsite, 0);
}

TEST(ZeroFlows, IncludeFitsTheZerosAsValues) {
  Settings s = settings(2, "nrm");
  s.zeros = ZeroRule::Include;
  Recorder r;
  const StationResult with = run(table({dry(), other()}), s, r);
  EXPECT_EQ(with.zeros, 0);
  EXPECT_FALSE(r.has("zero flows of"));
  const Vec x = dry();
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
  EXPECT_NEAR(with.spara[0], mean, 1e-12 * mean);
}

// One zero in the pool: the regional gamma ML fit has no solution when zeros are
// fitted as values. Adjusted, the region is fitted; included, the at-site
// results stay and the line names the station.
TEST(ZeroFlows, OneZeroNeverStopsTheRegion) {
  Vec wet = other();
  wet[3] = 0;
  const StationTable t = table({other(), wet});
  Settings s = settings(1, "gam");
  s.retprd = {10, 100};

  Recorder adjusted;
  const StationResult a = run(t, s, adjusted);
  EXPECT_TRUE(a.valid);
  EXPECT_TRUE(std::all_of(a.rpara.begin(), a.rpara.end(), [](double v) { return std::isfinite(v); }));
  EXPECT_TRUE(a.regionalwhy.empty()) << a.regionalwhy;

  s.zeros = ZeroRule::Include;
  Recorder included;
  const StationResult b = run(t, s, included);
  EXPECT_TRUE(b.valid);
  ASSERT_EQ(b.quantiles.size(), 2u);
  EXPECT_TRUE(std::isfinite(b.quantiles[1].atsite));
  EXPECT_NE(b.regionalwhy.find("zero or negative flows at station 2002"), std::string::npos) << b.regionalwhy;
  EXPECT_TRUE(included.has(" ***No regional fit: ")) << "the report says why";
  EXPECT_FALSE(included.has("Command stopped"));
}

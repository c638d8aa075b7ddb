// Pearson III conditional moments, the EMA fixed point and its failures,
// EMA against the method of moments and against the censored likelihood.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <functional>
#include <random>

#include "b17c/analysis.hpp"
#include "b17c/ema.hpp"
#include "b17c/pearson.hpp"
#include "core/b17c/fixtures.hpp"

namespace zorv::b17c {
namespace {

// E[(X - c)^k | a < X < b] from the Z moments of p3partial.
double central(const Moments& m, double a, double b, double c, int k) {
  double z[7];
  p3partial(m, a, b, k, z);
  double s = 0;
  for (int j = 0; j <= k; ++j)
    s += std::tgamma(k + 1.0) / (std::tgamma(j + 1.0) * std::tgamma(k - j + 1.0)) * std::pow(m.mean - c, k - j) *
         std::pow(m.sd, j) * z[j];
  return s;
}

TEST(Pearson, ConditionalMomentsMatchTheReferenceValues) {
  // Closed form and quadrature at 30 digits (method note).
  const Moments a{3.0, 0.5, -0.5};
  EXPECT_NEAR(central(a, -INFINITY, 3, 0, 1), 2.574853272300, 1e-12);
  EXPECT_NEAR(central(a, -INFINITY, 3, 3, 2), 0.303143340963, 1e-12);
  EXPECT_NEAR(central(a, -INFINITY, 3, 3, 3), -0.288359199091, 1e-12);
  const Moments ex4{3.885777246, 0.245920859, 0.817849937};
  EXPECT_NEAR(central(ex4, std::log10(41000.0), std::log10(60000.0), 0, 1), 4.681153362550, 1e-11);
  EXPECT_NEAR(central(ex4, -INFINITY, std::log10(150000.0), 3.885777246, 2), 0.060135900976, 1e-11);
}

// The normal distribution's truncated moments, for the small-skew branch.
double normalpartial(double a, double b, int k) {
  const double pa = std::exp(-a * a / 2), pb = std::exp(-b * b / 2);
  const double D = 0.5 * (std::erf(b / std::sqrt(2.0)) - std::erf(a / std::sqrt(2.0)));
  const double r = 1 / std::sqrt(2 * M_PI);
  // E[Z^k] recursion: I_k = (k-1) I_(k-2) - [z^(k-1) phi]_a^b.
  double I[4] = {D, r * (pa - pb), 0, 0};
  I[2] = I[0] + r * (a * pa - b * pb);
  I[3] = 2 * I[1] + r * (a * a * pa - b * b * pb);
  return I[k] / D;
}

TEST(Pearson, SmallSkewIsContinuousAndNormalAtZero) {
  for (double g : {-0.0201, -0.0199, -0.005, 0.0, 0.005, 0.0199, 0.0201}) {
    SCOPED_TRACE(g);
    const Moments m{0, 1, g};
    double z[4];
    p3partial(m, -0.7, 1.3, 3, z);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(z[k], normalpartial(-0.7, 1.3, k), 0.02 * 1.0);
    EXPECT_NEAR(p3k(g, 0.01), 2.326347874 + g / 6 * (2.326347874 * 2.326347874 - 1), 2e-4);
  }
  // Continuity across the branch, and the normal at 0.
  EXPECT_NEAR(p3k(0.02 - 1e-9, 0.002), p3k(0.02 + 1e-9, 0.002), 1e-8);
  EXPECT_NEAR(p3cdf({0, 1, -0.02 + 1e-9}, 2.5), p3cdf({0, 1, -0.02 - 1e-9}, 2.5), 1e-9);
  EXPECT_NEAR(p3k(0.0, 0.01), 2.326347874, 1e-8);
  EXPECT_NEAR(p3cdf({0, 1, 0}, 1.0), 0.841344746, 1e-8);
  double z[4];
  p3partial({0, 1, 0}, -0.7, 1.3, 3, z);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(z[k], normalpartial(-0.7, 1.3, k), 1e-8);
  // Beyond the upper bound (z = 4) there is no mass: the nearer end point.
  EXPECT_EQ(p3partial({0, 1, -0.5}, 5, 6, 2, z), 0);
  EXPECT_DOUBLE_EQ(z[1], 5);
}

TEST(Ema, WithoutCensoringItIsTheMethodOfMomentsOnLogs) {
  const auto s = test::example("b17c_ex1_moose");
  std::vector<double> x;
  for (const auto& o : s.obs) x.push_back(std::log10(o.value));
  const double n = static_cast<double>(x.size());
  long double m = 0, s2 = 0, s3 = 0;
  for (double v : x) m += v;
  m /= n;
  for (double v : x) {
    s2 += (v - m) * (v - m);
    s3 += (v - m) * (v - m) * (v - m);
  }
  const double sd = std::sqrt(static_cast<double>(s2 / (n - 1)));
  const double g = static_cast<double>(n * s3 / ((n - 1) * (n - 2))) / std::pow(sd, 3);
  Options o;
  o.lowoutlier = LowOutlier::None;
  const Result r = analyse(s, o);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.fit.mean, static_cast<double>(m), 1e-13);
  EXPECT_NEAR(r.fit.sd, sd, 1e-13);
  EXPECT_NEAR(r.fit.skew, g, 1e-12);
  EXPECT_EQ(r.passes, 1);
}

// Censored normal log-likelihood: exact values and years below T.
double loglik(const std::vector<double>& x, double T, double below, const Moments& m) {
  if (!(m.sd > 0)) return -INFINITY;
  double ll = 0;
  for (double v : x) ll += -0.5 * std::pow((v - m.mean) / m.sd, 2) - std::log(m.sd);
  return ll + below * std::log(0.5 * std::erfc(-(T - m.mean) / (m.sd * std::sqrt(2.0))));
}

// Nelder-Mead on (mean, log sd, skew), written for this test.
Moments maximise(const std::function<double(const Moments&)>& f, Moments start) {
  std::vector<std::array<double, 3>> p(4);
  p[0] = {start.mean, std::log(start.sd), start.skew};
  for (int i = 1; i < 4; ++i) {
    p[static_cast<size_t>(i)] = p[0];
    p[static_cast<size_t>(i)][static_cast<size_t>(i - 1)] += 0.05;
  }
  auto val = [&](const std::array<double, 3>& v) { return -f({v[0], std::exp(v[1]), v[2]}); };
  std::vector<double> fv(4);
  for (int i = 0; i < 4; ++i) fv[static_cast<size_t>(i)] = val(p[static_cast<size_t>(i)]);
  for (int it = 0; it < 20000; ++it) {
    std::vector<size_t> o{0, 1, 2, 3};
    std::sort(o.begin(), o.end(), [&](size_t a, size_t b) { return fv[a] < fv[b]; });
    if (fv[o[3]] - fv[o[0]] < 1e-15) break;
    std::array<double, 3> c{0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) c[static_cast<size_t>(j)] += p[o[static_cast<size_t>(i)]][static_cast<size_t>(j)] / 3;
    auto along = [&](double t) {
      std::array<double, 3> r;
      for (size_t j = 0; j < 3; ++j) r[j] = c[j] + t * (p[o[3]][j] - c[j]);
      return r;
    };
    auto xr = along(-1);
    const double fr = val(xr);
    if (fr < fv[o[0]]) {
      auto xe = along(-2);
      const double fe = val(xe);
      if (fe < fr) { p[o[3]] = xe; fv[o[3]] = fe; } else { p[o[3]] = xr; fv[o[3]] = fr; }
    } else if (fr < fv[o[2]]) {
      p[o[3]] = xr; fv[o[3]] = fr;
    } else {
      auto xc = along(0.5);
      const double fc = val(xc);
      if (fc < fv[o[3]]) { p[o[3]] = xc; fv[o[3]] = fc; }
      else
        for (size_t i = 1; i < 4; ++i) {
          for (size_t j = 0; j < 3; ++j) p[o[i]][j] = p[o[0]][j] + 0.5 * (p[o[i]][j] - p[o[0]][j]);
          fv[o[i]] = val(p[o[i]]);
        }
    }
  }
  size_t b = static_cast<size_t>(std::min_element(fv.begin(), fv.end()) - fv.begin());
  return {p[b][0], std::exp(p[b][1]), p[b][2]};
}

TEST(Ema, CensoredValuesAgreeWithTheCensoredLikelihood) {
  // Bear Creek's flows, the 9 below 1200 known only as "below 1200", the
  // skew held at 0: the expected-moment equation of the mean is then the
  // likelihood equation of the mean, sum(x - mu) = c sd phi(t)/Phi(t).
  const auto s = test::example("b17c_ex5_bear_creek");
  Options o;
  o.lowoutlier = LowOutlier::Fixed;
  o.threshold = 1200;
  o.skew = SkewMode::Regional;
  o.regionalskew = 0;
  const Result r = analyse(s, o);
  ASSERT_TRUE(r.ok);
  std::vector<double> x;
  for (const auto& ob : s.obs)
    if (ob.value >= 1200) x.push_back(std::log10(ob.value));
  const double T = std::log10(1200.0), below = 50.0 - static_cast<double>(x.size());
  const double t = (T - r.fit.mean) / r.fit.sd;
  double score = 0;
  for (double v : x) score += v - r.fit.mean;
  score -= below * r.fit.sd * std::exp(-t * t / 2) / std::sqrt(2 * M_PI) / (0.5 * std::erfc(-t / std::sqrt(2.0)));
  EXPECT_NEAR(score, 0, 1e-7);
  // The full maximum differs: EMA's variance carries the factor ne/(ne - 1)
  // on the exact terms. Measured: mean 2.4e-4 lower, sd 1.8e-3 larger than ML.
  const Moments ml = maximise([&](const Moments& m) { return loglik(x, T, below, {m.mean, m.sd, 0}); }, r.fit);
  EXPECT_NEAR(r.fit.mean, ml.mean, 1e-3);
  EXPECT_NEAR(r.fit.sd, ml.sd, 5e-3);
  EXPECT_GT(r.fit.sd, ml.sd);
}

TEST(Ema, SaysWhyItCannotFit) {
  const auto fit = [](std::vector<double> exact, std::vector<std::pair<Span, double>> iv = {}, int passes = kEmaMaxPasses) {
    EmaData d;
    d.exact = std::move(exact);
    d.intervals = std::move(iv);
    return ema(d, kEmaTolerance, passes);
  };
  EmaFit f = fit({1, 2});
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.reason.find("at least 3 exact"), std::string::npos);
  EXPECT_TRUE(std::isnan(f.m.mean));
  f = fit({2, 2, 2, 2});
  EXPECT_NE(f.reason.find("all equal"), std::string::npos);
  f = fit({1, 2, 3.5, 3, 2.5}, {{{-INFINITY, 0.5}, 40}}, 3);
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.reason.find("did not converge in 3 passes"), std::string::npos);
  EXPECT_TRUE(std::isnan(f.m.sd));

  // Records the analysis refuses, with their reason.
  records::Station s = test::example("b17c_ex3_back_creek");
  s.thresholds.push_back({1935, 1940, 5000, INFINITY});
  Result r = analyse(s, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("overlap"), std::string::npos);
  s = test::example("b17c_ex1_moose");
  s.obs[3].value = s.obs[3].low = s.obs[3].high = -5;
  r = analyse(s, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("not a valid value"), std::string::npos);
  Options bad;
  bad.skew = SkewMode::Weighted;
  EXPECT_THROW(analyse(s, bad), std::invalid_argument);
}

TEST(Ema, WeightedAndRegionalSkew) {
  const auto s = test::example("b17c_ex1_moose");
  Options o;
  o.skew = SkewMode::Weighted;
  o.regionalskew = 0.44;
  o.regionalmse = 0.078;
  const Result w = analyse(s, o);
  ASSERT_TRUE(w.ok);
  EXPECT_NEAR(w.stationmse, 0.101163, 1e-6);
  EXPECT_NEAR(w.weightedskew, 0.421117, 1e-6);
  EXPECT_NEAR(w.fit.skew, 0.421, 5e-4);  // published
  o.skew = SkewMode::Regional;
  const Result g = analyse(s, o);
  ASSERT_TRUE(g.ok);
  EXPECT_DOUBLE_EQ(g.fit.skew, 0.44);
  EXPECT_NEAR(g.fit.mean, w.fit.mean, 1e-12);  // no censoring: mean and sd stay
}

TEST(Ema, NegativeSkewGuard) {
  // Upper bound 4 below the largest value 5: raised to the skew with bound 5.
  EXPECT_DOUBLE_EQ(guardedskew({0, 1, -0.5}, 5), -0.4);
  EXPECT_DOUBLE_EQ(guardedskew({0, 1, -0.5}, 3), -0.5);    // bound above the largest value
  EXPECT_DOUBLE_EQ(guardedskew({0, 1, -0.05}, 50), -0.05); // skew above -0.1
  EXPECT_DOUBLE_EQ(guardedskew({0, 1, -3}, 1.2), -1.41);   // never below -1.41 once it acts

  // A record whose fitted upper bound lies below its largest flow.
  records::Station s;
  s.id = "guard";
  const double q[] = {1000, 1050, 1100, 1120, 1150, 1180, 1200, 1210, 1230, 1250, 1260, 1280, 1300,
                      1310, 1330, 1350, 1400, 1450, 900, 700, 400, 150, 60, 1900};
  int year = 1950;
  for (double v : q) {
    records::Observation o;
    o.year = year++;
    o.value = o.low = o.high = v;
    s.obs.push_back(o);
  }
  Options o;
  o.lowoutlier = LowOutlier::None;
  const Result free = analyse(s, o);
  ASSERT_TRUE(free.ok);
  const double xmax = std::log10(1900.0);
  ASSERT_LT(free.fit.mean - 2 * free.fit.sd / free.fit.skew, xmax);
  EXPECT_FALSE(free.skewguarded);
  o.skewguard = true;
  const Result g = analyse(s, o);
  ASSERT_TRUE(g.ok) << g.reason;
  EXPECT_TRUE(g.skewguarded);
  EXPECT_DOUBLE_EQ(g.fit.skew, -1.41);  // the guard's floor, its bound then above the largest value
  EXPECT_GT(g.fit.mean - 2 * g.fit.sd / g.fit.skew, xmax);
  EXPECT_TRUE(std::any_of(g.warnings.begin(), g.warnings.end(),
                          [](const std::string& w) { return w.find("negative-skew guard") != std::string::npos; }));
}

TEST(Ema, PearsonInRealSpace) {
  // The same machinery on the flows themselves: no censoring gives the
  // sample moments of the flows; with history it converges and the mean
  // lies between the systematic mean and the historical floods'.
  const auto s = test::example("b17c_ex1_moose");
  Options o;
  o.space = Space::Real;
  o.lowoutlier = LowOutlier::None;
  const Result r = analyse(s, o);
  ASSERT_TRUE(r.ok);
  double m = 0;
  for (const auto& ob : s.obs) m += ob.value;
  m /= static_cast<double>(s.obs.size());
  EXPECT_NEAR(r.fit.mean, m, 1e-9 * m);
  EXPECT_NEAR(r.table[6].q, r.fit.mean + r.fit.sd * p3k(r.fit.skew, 0.5), 1e-9 * m);
  const Result h = analyse(test::example("b17c_ex4_arkansas"), o);
  ASSERT_TRUE(h.ok) << h.reason;
  EXPECT_GT(h.fit.skew, 0);
  EXPECT_LT(h.table.back().lower, h.table.back().q);
  EXPECT_GT(h.table.back().upper, h.table.back().q);
}

}  // namespace
}  // namespace zorv::b17c

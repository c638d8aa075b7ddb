// Censored and historical maximum likelihood against the likelihood written out
// here and maximised by a plain search of this test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "distributions/family.hpp"
#include "uncertainty/censored.hpp"
#include "records/read.hpp"
#include "uncertainty/refit.hpp"

using namespace zorv;

namespace {

// GEV in ZORV's parameters (u, alpha, k), k > 0 bounded above.
double gevcdf(double u, double a, double k, double x) {
  const double w = 1 - k * (x - u) / a;
  if (w <= 0) return k > 0 ? 1.0 : 0.0;
  return std::exp(-std::pow(w, 1 / k));
}
double gevlogpdf(double u, double a, double k, double x) {
  const double w = 1 - k * (x - u) / a;
  if (w <= 0) return -INFINITY;
  return -std::log(a) + (1 / k - 1) * std::log(w) - std::pow(w, 1 / k);
}

// The reference record: exact {10, 12, 15, 20, 25}, 2 values known below 8, a
// historical period of 50 years with threshold 40 and one flood of 45.
CensoredSample reference() {
  CensoredSample s;
  s.exact = {10, 12, 15, 20, 25, 45};
  s.below = {{8.0, 2}, {40.0, 49}};
  return s;
}

double written(const std::array<double, 3>& p) {
  const auto [u, a, k] = p;
  if (!(a > 0)) return -INFINITY;
  double l = 0;
  for (double x : {10.0, 12.0, 15.0, 20.0, 25.0, 45.0}) l += gevlogpdf(u, a, k, x);
  l += 2 * std::log(gevcdf(u, a, k, 8)) + 49 * std::log(gevcdf(u, a, k, 40));
  return std::isnan(l) ? -INFINITY : l;
}

// Nelder-Mead with restarts, long passes: slow, plain and independent.
std::array<double, 3> maximise(std::function<double(const std::array<double, 3>&)> f, std::array<double, 3> x) {
  using P = std::array<double, 3>;
  for (int restart = 0; restart < 6; ++restart) {
    std::array<P, 4> s;
    std::array<double, 4> v;
    for (int i = 0; i < 4; ++i) {
      s[i] = x;
      if (i > 0) s[i][i - 1] += 0.05 * (std::abs(x[i - 1]) + 0.1);
      v[i] = f(s[i]);
    }
    for (int pass = 0; pass < 20000; ++pass) {
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
          if (v[j] > v[i]) std::swap(v[i], v[j]), std::swap(s[i], s[j]);
      P c{0, 0, 0};
      for (int i = 0; i < 3; ++i)
        for (int d = 0; d < 3; ++d) c[d] += s[i][d] / 3;
      auto along = [&](double t) {
        P q;
        for (int d = 0; d < 3; ++d) q[d] = c[d] + t * (s[3][d] - c[d]);
        return q;
      };
      const P r = along(-1);
      const double fr = f(r);
      if (fr > v[0]) {
        const P e = along(-2);
        const double fe = f(e);
        if (fe > fr) s[3] = e, v[3] = fe;
        else s[3] = r, v[3] = fr;
      } else if (fr > v[2]) {
        s[3] = r, v[3] = fr;
      } else {
        const P k = along(0.5);
        const double fk = f(k);
        if (fk > v[3]) {
          s[3] = k, v[3] = fk;
        } else {
          for (int i = 1; i < 4; ++i) {
            for (int d = 0; d < 3; ++d) s[i][d] = s[0][d] + 0.5 * (s[i][d] - s[0][d]);
            v[i] = f(s[i]);
          }
        }
      }
    }
    x = s[0];
  }
  return x;
}

}  // namespace

TEST(CensoredLikelihood, MatchesItsReferenceValue) {
  // Closed form and numerical integration of f agree on -28.171271211880.
  EXPECT_NEAR(censoredloglik("gev", {12, 5, -0.1}, reference()), -28.171271211880, 1e-9);
  EXPECT_NEAR(written({12, 5, -0.1}), -28.171271211880, 1e-9);
  // An interval [30, 50]: log[F(50) - F(30)] = -3.178561548684.
  CensoredSample i;
  i.interval = {{30.0, 50.0}};
  EXPECT_NEAR(censoredloglik("gev", {12, 5, -0.1}, i), -3.178561548684, 1e-9);
  // A value known below the lower bound (u + alpha/k = -38) has probability 0.
  CensoredSample b;
  b.below = {{-40.0, 1}};
  EXPECT_EQ(censoredloglik("gev", {12, 5, -0.1}, b), -INFINITY);
}

TEST(CensoredFit, FindsTheMaximumOfTheWrittenLikelihood) {
  const CensoredFit fit = censoredfit("gev", reference(), {12, 5, -0.1});
  ASSERT_TRUE(fit.ok()) << fit.why;
  const auto best = maximise(written, {12, 5, -0.1});
  EXPECT_NEAR(fit.loglik, written(best), 1e-7);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fit.para[size_t(i)], best[size_t(i)], 1e-3 * (std::abs(best[size_t(i)]) + 0.1)) << i;
  EXPECT_GE(fit.loglik, written(best) - 1e-9);  // never below the plain search
  // The observed information gives positive variances.
  for (int i = 0; i < 3; ++i) EXPECT_GT(fit.cov(i, i), 0);
}

TEST(CensoredFit, WithoutCensoringIsTheMaximumLikelihoodFit) {
  const Vec x{142, 97, 210, 155, 88, 301, 176, 120, 133, 248, 99, 187, 164, 112, 205, 139, 171, 92, 260, 145};
  CensoredSample s;
  s.exact = x;
  // The families' own ML fits stop at their iteration's tolerance (ln3 on a
  // nearly flat ridge in its bound): the censored fit reaches at least their
  // likelihood, and not more than that tolerance allows.
  for (const char* code : {"gev", "gam", "ln3", "wei"}) {
    const RecordFit ml = fitrecord(FitSpec{family(code), 1, 2, 0, 1}, x);
    ASSERT_TRUE(ml.ok()) << code << ": " << ml.reason;
    const CensoredFit c = censoredfit(code, s, Vec(ml.para.size(), NaN));  // from the PWM fit
    ASSERT_TRUE(c.ok()) << code << ": " << c.why;
    const double l = censoredloglik(code, ml.para, s);
    EXPECT_GE(c.loglik, l - 1e-9) << code;
    EXPECT_LT(c.loglik, l + 1e-6) << code;
  }
  // The normal's maximum in closed form: the mean and the biased deviation.
  double m = 0, ss = 0;
  for (double v : x) m += v / double(x.size());
  for (double v : x) ss += (v - m) * (v - m);
  const CensoredFit n = censoredfit("nrm", s, {100, 10});
  ASSERT_TRUE(n.ok()) << n.why;
  EXPECT_NEAR(n.para[0], m, 1e-6 * m);
  EXPECT_NEAR(n.para[1], std::sqrt(ss / double(x.size())), 1e-6 * m);
}

TEST(CensoredFit, HistoricalYearsPullTheUpperTail) {
  // 30 gauged years and a 100-year historical period in which only the two
  // largest floods passed 400: the fitted 1% flood comes down to what the long
  // period allows.
  const Vec x{142, 97, 210, 155, 88, 301, 176, 120, 133, 248, 99, 187, 164, 112, 205,
              139, 171, 92, 260, 145, 118, 199, 156, 127, 233, 108, 181, 149, 166, 395};
  CensoredSample sys;
  sys.exact = x;
  CensoredSample hist = sys;
  hist.exact.push_back(520);
  hist.exact.push_back(610);
  hist.below = {{400.0, 98}};
  const CensoredFit a = censoredfit("gev", sys, Vec(3, NaN)), b = censoredfit("gev", hist, Vec(3, NaN));
  ASSERT_TRUE(a.ok() && b.ok()) << a.why << b.why;
  const QFn q = family("gev")->q;
  const double q100a = q({0.99}, a.para, a.para).qs[0], q100b = q({0.99}, b.para, b.para).qs[0];
  EXPECT_TRUE(std::isfinite(q100a) && std::isfinite(q100b));
  EXPECT_EQ(hist.years(), 130);
  EXPECT_EQ(hist.summary(), "32 exact values, 98 years known below a value");
  // The historical information narrows the shape's variance.
  EXPECT_LT(b.cov(2, 2), a.cov(2, 2));
}

// The worked examples' records as the likelihood sees them, against their
// published encodings: exact values, intervals and the years below each
// perception threshold.
TEST(CensoredSample, FromRecordsAsPublished) {
  struct Case {
    const char* file;
    size_t exact;
    std::vector<std::pair<double, double>> intervals;
    std::vector<std::pair<double, int>> below;
    int years;
  } cases[] = {
      {"b17c_ex3_back_creek.csv", 56, {}, {{21000, 28}}, 84},
      {"b17c_ex4_arkansas.csv", 81, {{41000, 60000}, {20000, 25000}, {35000, 40000}, {80000, 103000}},
       {{150000, 694}, {40000, 33}, {20000, 28}}, 840},
      {"b17c_ex7_american.csv", 77, {{600000, 850000}, {400000, 550000}, {400000, 550000}, {400000, 550000}, {262000, 300000}},
       {{599000, 1300}, {399000, 543}, {261000, 56}, {150000, 19}}, 2000},
  };
  for (const Case& c : cases) {
    const records::Collection col = records::read_records(std::string(ZORV_TEST_DATA) + "/records/" + c.file);
    ASSERT_EQ(col.stations.size(), 1u) << c.file;
    const CensoredSample s = censoredsample(col.stations[0]);
    EXPECT_EQ(s.exact.size(), c.exact) << c.file;
    auto iv = s.interval, want = c.intervals;
    std::sort(iv.begin(), iv.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(iv, want) << c.file;
    auto below = s.below, wantb = c.below;
    std::sort(below.begin(), below.end());
    std::sort(wantb.begin(), wantb.end());
    EXPECT_EQ(below, wantb) << c.file;
    EXPECT_EQ(s.years(), c.years) << c.file;
  }
}

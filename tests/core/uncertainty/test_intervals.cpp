// Bootstrap and profile-likelihood intervals: reproducibility, the count of
// failed resamples, cancel, and the profile against closed forms and a
// dense scan of the likelihood.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include "distributions/family.hpp"
#include "shell/station.hpp"
#include "uncertainty/density.hpp"
#include "uncertainty/intervals.hpp"
#include "uncertainty/progress.hpp"

namespace zorv {
namespace {

Vec record(const char* file, int position) {
  return qload(std::string(ZORV_TEST_DATA) + "/" + file).record(position - 1);
}

FitSpec spec(const char* code, int method, int bias = 1) { return {family(code), method, bias, 0, 1}; }

TEST(Bootstrap, DependsOnTheSeedAndBOnlyNotOnTheThreads) {
  const Vec x = record("us_mi_southwest.dat", 1);
  const FitSpec s = spec("gev", 3);
  const Vec para = fitrecord(s, x).para;
  const Vec f{0.9, 0.99};
  CiOptions o;
  o.B = 300;
  o.threads = 1;
  const QuantileIntervals one = bootstrap(s, para, static_cast<int>(x.size()), f, o);
  o.threads = 4;
  const QuantileIntervals four = bootstrap(s, para, static_cast<int>(x.size()), f, o);
  ASSERT_TRUE(one.ok()) << one.note;
  EXPECT_EQ(one.lower, four.lower);
  EXPECT_EQ(one.upper, four.upper);
  EXPECT_EQ(one.failed, four.failed);
  // The same percentiles from the resamples drawn one by one.
  std::vector<Vec> cols(f.size());
  int failed = 0;
  for (int r = 0; r < o.B; ++r) {
    const Vec q = resamplequantiles(s, para, static_cast<int>(x.size()), f, o.seed, r);
    if (std::isnan(q[0])) ++failed;
    else
      for (size_t j = 0; j < f.size(); ++j) cols[j].push_back(q[j]);
  }
  EXPECT_EQ(one.failed, failed);
  for (size_t j = 0; j < f.size(); ++j) {
    std::sort(cols[j].begin(), cols[j].end());
    EXPECT_EQ(one.lower[j], percentile(cols[j], 0.05));
    EXPECT_EQ(one.upper[j], percentile(cols[j], 0.95));
  }
  const Vec qhat = s.fam->q(f, para, para).qs;
  EXPECT_TRUE(one.lower[0] < qhat[0] && qhat[0] < one.upper[0]);
  o.seed += 1;
  EXPECT_NE(bootstrap(s, para, static_cast<int>(x.size()), f, o).lower, one.lower);
}

// A gev whose PWM fit fails whenever the sample L-skewness exceeds 0.27.
Vec pickyfit(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out) {
  if (tau[1] > 0.27) return {NaN, NaN, NaN};
  return family("gev")->fit(lmom, tau, malpha, kk, out);
}
Vec neverfit(const Vec&, const Vec&, const Vec&, int, ReportSink&) { return {NaN, NaN, NaN}; }

TEST(Bootstrap, FailedResamplesAreCountedAndLeftOut) {
  Family picky = *family("gev");
  picky.fit = pickyfit;
  const FitSpec s{&picky, 3, 2, 0, 1};
  const Vec para{100, 30, -0.1};  // L-skewness about 0.23: many resamples fail
  CiOptions o;
  o.B = 400;
  const QuantileIntervals res = bootstrap(s, para, 30, {0.99}, o);
  int failed = 0;
  Vec kept;
  for (int r = 0; r < o.B; ++r) {
    const Vec q = resamplequantiles(s, para, 30, {0.99}, o.seed, r);
    if (std::isnan(q[0])) ++failed;
    else kept.push_back(q[0]);
  }
  ASSERT_GT(failed, 20);
  ASSERT_LT(2 * failed, o.B);
  EXPECT_EQ(res.failed, failed);
  EXPECT_EQ(res.B, o.B);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(res.lower[0], percentile(kept, 0.05));

  Family never = picky;
  never.fit = neverfit;
  const QuantileIntervals none = bootstrap({&never, 3, 2, 0, 1}, para, 30, {0.99}, o);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.failed, o.B);
  EXPECT_TRUE(std::isnan(none.lower[0]) && std::isnan(none.upper[0]));
}

TEST(Bootstrap, RefusesWhatCannotBeResampled) {
  const FitSpec s = spec("gev", 2);
  const Vec good{100, 30, -0.1};
  CiOptions o;
  EXPECT_FALSE(bootstrap(s, {NaN, 30, -0.1}, 30, {0.99}, o).ok());
  EXPECT_FALSE(bootstrap(s, good, 1, {0.99}, o).ok());
  o.level = 1;
  EXPECT_FALSE(bootstrap(s, good, 30, {0.99}, o).ok());
  o.level = 0.9;
  o.B = 0;
  EXPECT_FALSE(bootstrap(s, good, 30, {0.99}, o).ok());
  o.B = maxresamples + 1;
  EXPECT_FALSE(bootstrap(s, good, 30, {0.99}, o).ok());
  EXPECT_FALSE(bootstrap(spec("wk5", 1), {0, 1, 1, 1, 0.1}, 30, {0.99}, CiOptions{}).ok());
}

// With B sorted resamples at plotting positions r/(B + 1), the lower end
// (1 - level)/2 needs (B + 1)(1 - level)/2 >= 1: fewer resamples are refused
// (B = 1 gave a "90%" interval of zero width).
TEST(Bootstrap, TooFewResamplesForTheLevelAreRefused) {
  struct Case {
    double level;
    int least;
  };
  for (const Case c : {Case{0.9, 19}, Case{0.95, 39}, Case{0.99, 199}, Case{0.5, 3}, Case{0.8, 9}, Case{0.999, 1999}}) {
    EXPECT_EQ(minresamples(c.level), c.least) << c.level;
    EXPECT_EQ(resamplesrefusal(c.least, c.level), "") << c.level;
    EXPECT_NE(resamplesrefusal(c.least - 1, c.level), "") << c.level;
  }
  EXPECT_EQ(resamplesrefusal(1, 0.9), "1 resample cannot give a 90% interval: at least 19 are needed");
  EXPECT_EQ(resampleswarning(999).find("with 999 resamples"), 0u);
  EXPECT_EQ(resampleswarning(1000), "");

  const FitSpec s = spec("gev", 2);
  CiOptions o;
  o.B = 1;
  const QuantileIntervals one = bootstrap(s, {100, 30, -0.1}, 30, {0.99}, o);
  EXPECT_FALSE(one.ok());
  EXPECT_EQ(one.note, resamplesrefusal(1, 0.9));
  EXPECT_TRUE(std::isnan(one.lower[0]) && std::isnan(one.upper[0]));
  o.B = 19;
  const QuantileIntervals least = bootstrap(s, {100, 30, -0.1}, 30, {0.99}, o);
  ASSERT_TRUE(least.ok()) << least.note;
  EXPECT_LT(least.lower[0], least.upper[0]);
}

TEST(Bootstrap, ProgressIsPolledAndCancelStops) {
  const FitSpec s = spec("gev", 1);
  const Vec para{100, 30, -0.1};
  int polls = 0, last = -1;
  {
    ProgressScope scope([&](int done, int total) {
      ++polls;
      last = done;
      EXPECT_EQ(total, 2000);
      return true;
    });
    CiOptions o;
    o.B = 2000;
    EXPECT_TRUE(bootstrap(s, para, 50, {0.99}, o).ok());
  }
  EXPECT_GE(polls, 1);
  EXPECT_EQ(last, 2000);
  ProgressScope cancel([](int, int) { return false; });
  CiOptions o;
  o.B = maxresamples;
  const QuantileIntervals res = bootstrap(s, para, 50, {0.99}, o);
  EXPECT_TRUE(res.cancelled);
  EXPECT_FALSE(res.ok());
}

TEST(Bootstrap, PercentileInterpolatesBetweenOrderStatistics) {
  EXPECT_EQ(percentile({1, 2, 3, 4}, 0), 1);
  EXPECT_EQ(percentile({1, 2, 3, 4}, 0.5), 2.5);
  EXPECT_EQ(percentile({1, 2, 3, 4}, 1), 4);
  EXPECT_NEAR(percentile({1, 2, 3, 4}, 0.9), 3.7, 1e-15);
  EXPECT_TRUE(std::isnan(percentile({}, 0.5)));
}

// Normal, F = 0.5: the profile of the mean is -n/2 ln(s^2 + (xbar - Q)^2) + const
// (s^2 the biased variance), so the interval is xbar -+ s sqrt(e^(c/n) - 1).
// The refit started from the full-sample fit: wherever the cold fit converges
// the warm one reaches the same maximum (the polish's tolerance apart), so it
// never fails where the cold one does not; where the climb from the start
// cannot finish, the result is the cold fit itself.
TEST(Bootstrap, WarmRefitsReachTheColdMaximum) {
  struct Case {
    const char* file;
    const char* code;
  };
  const Case cases[] = {{"uk_tweed.dat", "gev"},          {"us_09498500_salt.dat", "glg"},
                        {"brazil_parnaiba_qx1d.dat", "wei"}, {"uk_northern_ireland.dat", "pe3"},
                        {"us_01515000_susquehanna.dat", "par"}, {"uk_severn.dat", "ln3"},
                        {"uk_27001_nidd.dat", "lp3"}};
  const Vec f{0.9, 0.99};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.code);
    const Vec x = record(c.file, 1);
    const FitSpec s = spec(c.code, 1);
    const Vec para = fitrecord(s, x).para;
    ASSERT_TRUE(std::all_of(para.begin(), para.end(), [](double v) { return std::isfinite(v); }));
    int bothok = 0;
    for (int r = 0; r < 60; ++r) {
      const Vec y = resample(*s.fam, para, static_cast<int>(x.size()), defaultseed, r);
      const RecordFit cold = fitrecord(s, y), warm = fitrecord(s, y, para);
      if (!cold.ok()) continue;
      ASSERT_TRUE(warm.ok()) << "resample " << r;
      ++bothok;
      const Vec qc = s.fam->q(f, cold.para, cold.para).qs, qw = s.fam->q(f, warm.para, warm.para).qs;
      for (size_t j = 0; j < f.size(); ++j) EXPECT_NEAR(qw[j], qc[j], 1e-7 * std::abs(qc[j])) << "resample " << r;
    }
    EXPECT_GT(bothok, 30);
    // A start outside the support: the cold fit, bit for bit.
    Vec far = para;
    far[1] *= -1;
    const RecordFit cold = fitrecord(s, x), fallback = fitrecord(s, x, far);
    EXPECT_EQ(fallback.para, cold.para);
    EXPECT_EQ(fallback.reason, cold.reason);
  }
  // A fit without a warm climb (PWM) is the cold fit.
  const Vec x = record("uk_tweed.dat", 1);
  const Vec para = fitrecord(spec("gev", 3), x).para;
  EXPECT_EQ(fitrecord(spec("gev", 3), x, para).para, fitrecord(spec("gev", 3), x).para);
}

TEST(Profile, NormalMedianHasItsClosedForm) {
  const Vec x = record("us_mi_southwest.dat", 1);
  const double n = static_cast<double>(x.size());
  double m = 0, s2 = 0;
  for (double v : x) m += v / n;
  for (double v : x) s2 += (v - m) * (v - m) / n;
  const double c = boost::math::quantile(boost::math::chi_squared(1), 0.9);
  const QuantileIntervals r = profilelikelihood(*family("nrm"), {m, std::sqrt(s2)}, x, {0.5}, 0.9);
  ASSERT_TRUE(r.ok()) << r.note;
  const double w = std::sqrt(s2) * std::sqrt(std::exp(c / n) - 1);
  EXPECT_NEAR(r.lower[0], m - w, 1e-6 * m);
  EXPECT_NEAR(r.upper[0], m + w, 1e-6 * m);
}

// The GEV profile written out again: for each shape on a dense grid the scale
// by golden section, the location from the quantile relation.
double scanprofile(const Vec& x, double F, double Q, double ahat) {
  const double y = -std::log(F);
  auto ll = [&](double a, double k) {
    const double u = Q - (a / k) * (1 - std::pow(y, k));
    double s = 0;
    for (double v : x) {
      const double w = 1 - k * (v - u) / a;
      if (!(w > 0)) return -Inf;
      const double t = -std::log(w) / k;
      s += -std::log(a) - (1 - k) * t - std::exp(-t);
    }
    return s;
  };
  auto best_a = [&](double k) {
    double lo = std::log(ahat / 4), hi = std::log(ahat * 4);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 60; ++i) {
      const double p = hi - g * (hi - lo), q = lo + g * (hi - lo);
      if (ll(std::exp(p), k) > ll(std::exp(q), k)) hi = q;
      else lo = p;
    }
    return ll(std::exp(0.5 * (lo + hi)), k);
  };
  double best = -Inf;
  for (int i = 0; i <= 400; ++i) {
    const double k = -0.5 + 1.0 * i / 400 + 1e-7;
    best = std::max(best, best_a(k));
  }
  return best;
}

TEST(Profile, GevMaximumLikelihoodMatchesADenseScan) {
  // A GEV record of 40 values, fitted by ML.
  const Family& gev = *family("gev");
  const Vec x = resample(gev, {1000, 300, -0.1}, 40, 7, 0);
  const RecordFit fit = fitrecord({&gev, 1, 1, 0, 1}, x);
  ASSERT_TRUE(fit.ok());
  const double F = 0.99, level = 0.9;
  const QuantileIntervals r = profilelikelihood(gev, fit.para, x, {F}, level);
  ASSERT_TRUE(r.ok()) << r.note;
  const double qhat = gev.q({F}, fit.para, fit.para).qs[0];
  const double lmax = loglik("gev", fit.para, x);
  EXPECT_NEAR(scanprofile(x, F, qhat, fit.para[1]), lmax, 1e-3);
  const double target = lmax - 0.5 * boost::math::quantile(boost::math::chi_squared(1), level);
  // Where the scanned profile crosses the target, by bisection.
  auto crossing = [&](double in, double out) {
    for (int i = 0; i < 30; ++i) {
      const double m = 0.5 * (in + out);
      (scanprofile(x, F, m, fit.para[1]) >= target ? in : out) = m;
    }
    return 0.5 * (in + out);
  };
  ASSERT_TRUE(r.lower[0] < qhat && qhat < r.upper[0]);
  const double width = r.upper[0] - r.lower[0];
  EXPECT_NEAR(r.lower[0], crossing(qhat, qhat - 2 * (qhat - r.lower[0])), 2e-3 * width);
  EXPECT_NEAR(r.upper[0], crossing(qhat, qhat + 2 * (r.upper[0] - qhat)), 2e-3 * width);
}

TEST(Profile, SaysWhyThereIsNone) {
  const Vec x = record("us_mi_southwest.dat", 1);
  EXPECT_FALSE(profilelikelihood(*family("exp"), {200, 300}, x, {0.99}, 0.9).ok());
  EXPECT_FALSE(profilelikelihood(*family("par"), {279, 300, 0.1}, x, {0.99}, 0.9).ok());
  EXPECT_FALSE(profilelikelihood(*family("wk5"), {0, 1, 1, 1, 0.1}, x, {0.99}, 0.9).ok());
  // An observation beyond the upper bound of this gev: zero likelihood.
  EXPECT_FALSE(profilelikelihood(*family("gev"), {600, 100, 0.5}, x, {0.99}, 0.9).ok());
}

}  // namespace
}  // namespace zorv

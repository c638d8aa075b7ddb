// Coverage of the 90% bootstrap interval of the 100-year quantile: 500
// records simulated from a known GEV and a known Pearson type III, n = 30
// and 100, each fitted and bootstrapped (B = 1000). The interval should
// cover the true quantile in 85-95% of the records. Slow (half a minute on
// 15 cores): skipped unless ZORV_SLOW_TESTS=1 (ZORV_SLOW_TESTS=1 ctest
// --test-dir build -L slow).
//
// The GEV has k = 0.1. With a heavier upper tail the percentile interval of
// a PWM fit of 30 values falls short: 85.2% at k = -0.1 and 83% at k = -0.2
// (2000 and 1000 records), nearly every miss below the true quantile, since
// the fitted tail, and so every resample, is too light; at n = 100 and
// k = -0.1 it covers 87.6%. The records are fitted by PWM: with maximum
// likelihood by its Newton iteration alone, 6-32% of the resamples fail, and
// not at random (heavy-tailed ones more often), so the interval covers only
// 62% (GEV k = -0.1, n = 30), 84% (n = 100) and 78% (Pearson III, n = 30).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "distributions/family.hpp"
#include "uncertainty/intervals.hpp"

namespace zorv {
namespace {

struct Case {
  const char* code;
  Vec truth;
  int n;
  int method;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.code << " n = " << c.n; }

class Coverage : public ::testing::TestWithParam<Case> {};

TEST_P(Coverage, NinetyPercentIntervalOfQ100) {
  if (const char* e = std::getenv("ZORV_SLOW_TESTS"); !e || std::string(e) != "1")
    GTEST_SKIP() << "slow coverage test: set ZORV_SLOW_TESTS=1 to run it";
  const Case c = GetParam();
  const Family& fam = *family(c.code);
  const FitSpec spec{&fam, c.method, 2, 0, 1};
  const double F = 0.99;
  const double qtrue = fam.q({F}, c.truth, c.truth).qs[0];
  const int records = 500;
  int covered = 0, used = 0;
  long failed = 0;
  for (int j = 0; j < records; ++j) {
    const Vec x = resample(fam, c.truth, c.n, 987654321, j);
    const RecordFit fit = fitrecord(spec, x);
    if (!fit.ok()) continue;
    CiOptions o;
    o.seed = 1000 + static_cast<std::uint64_t>(j);
    const QuantileIntervals ci = bootstrap(spec, fit.para, c.n, {F}, o);
    if (!ci.ok()) continue;
    ++used;
    failed += ci.failed;
    if (ci.lower[0] <= qtrue && qtrue <= ci.upper[0]) ++covered;
  }
  const double rate = static_cast<double>(covered) / used;
  std::printf("%s n = %d method %d: coverage %.3f of %d records, %ld failed resamples\n", c.code, c.n, c.method,
              rate, used, failed);
  EXPECT_GE(used, 490);
  EXPECT_GE(rate, 0.85);
  EXPECT_LE(rate, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Pwm, Coverage,
                         ::testing::Values(Case{"gev", {100, 30, 0.1}, 30, 3}, Case{"gev", {100, 30, 0.1}, 100, 3},
                                           Case{"pe3", {50, 20, 4}, 30, 3}, Case{"pe3", {50, 20, 4}, 100, 3}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.code) + "_n" + std::to_string(i.param.n);
                         });

}  // namespace
}  // namespace zorv

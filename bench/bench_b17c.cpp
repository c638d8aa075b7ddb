// Bulletin 17C on a 100-year gauged record with a 20-year historical period
// before it: the whole analysis (MGBT, EMA, limits), and its parts.
#include <benchmark/benchmark.h>

#include <random>

#include <tbb/global_control.h>

#include "b17c/analysis.hpp"
#include "b17c/limits.hpp"
#include "b17c/mgbt.hpp"

namespace {

using namespace zorv::b17c;

// 100 LP3 peaks (mean 3.5, sd 0.25, skew 0.2) for 1921-2020 and 1901-1920
// perceived above the 20-year flood: the peaks above it recorded.
zorv::records::Station record() {
  static const zorv::records::Station s = [] {
    zorv::records::Station st;
    st.id = "bench";
    std::mt19937_64 g(20261225);
    std::uniform_real_distribution<double> u(0.0005, 0.9995);
    const Moments m{3.5, 0.25, 0.2};
    const double T = std::pow(10.0, p3quantile(m, 0.05));
    for (int y = 1901; y <= 2020; ++y) {
      const double q = std::pow(10.0, p3quantile(m, u(g)));
      if (y <= 1920 && q < T) continue;
      zorv::records::Observation o;
      o.year = y;
      o.value = o.low = o.high = q;
      if (y <= 1920) o.codes = {"7"};
      st.obs.push_back(o);
    }
    st.thresholds.push_back({1901, 1920, T, INFINITY});
    return st;
  }();
  return s;
}

void BM_B17cAnalysis(benchmark::State& state) {
  const auto s = record();
  for (auto _ : state) benchmark::DoNotOptimize(analyse(s, {}));
}
BENCHMARK(BM_B17cAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one thread (the MGBT p-values otherwise run in parallel).
void BM_B17cAnalysisOneThread(benchmark::State& state) {
  const auto s = record();
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  for (auto _ : state) benchmark::DoNotOptimize(analyse(s, {}));
}
BENCHMARK(BM_B17cAnalysisOneThread)->Unit(benchmark::kMillisecond);

std::vector<double> systematic() {
  std::vector<double> q;
  for (const auto& o : record().obs)
    if (o.year > 1920) q.push_back(o.value);
  return q;
}

void BM_B17cMgbt(benchmark::State& state) {
  const auto q = systematic();
  for (auto _ : state) benchmark::DoNotOptimize(mgbt(q));
}
BENCHMARK(BM_B17cMgbt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_B17cMgbtOneThread(benchmark::State& state) {
  const auto q = systematic();
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  for (auto _ : state) benchmark::DoNotOptimize(mgbt(q));
}
BENCHMARK(BM_B17cMgbtOneThread)->Unit(benchmark::kMillisecond);

void BM_B17cEmaAndLimits(benchmark::State& state) {
  Options o;
  o.lowoutlier = LowOutlier::Fixed;
  o.threshold = 1;  // below every flow: no low outliers
  o.reporttest = false;
  const auto s = record();
  for (auto _ : state) benchmark::DoNotOptimize(analyse(s, o));
}
BENCHMARK(BM_B17cEmaAndLimits)->Unit(benchmark::kMicrosecond);

}  // namespace

// Confidence intervals of the quantiles: the bootstrap (B = 1000, a
// three-parameter ML fit of n = 50) on one core and on all, the profile
// likelihood at the five default return periods, and the fit table.
#include <benchmark/benchmark.h>

#include "distributions/family.hpp"
#include "hypothesis/fittable.hpp"
#include "uncertainty/intervals.hpp"

using namespace zorv;

namespace {

const Vec fT{0.9, 0.95, 0.98, 0.99, 0.995};  // T = 10, 20, 50, 100, 200

// A GEV record of 50 values and its ML fit.
struct Gev50 {
  const Family& fam = *family("gev");
  Vec x = resample(fam, {1000, 300, -0.1}, 50, 1, 0);
  FitSpec spec{&fam, 1, 1, 0, 1};
  Vec para = fitrecord(spec, x).para;
};

// Argument: threads (0: all cores).
void BM_bootstrap_gev_ml_n50_B1000(benchmark::State& st) {
  const Gev50 g;
  CiOptions o;
  o.B = 1000;
  o.threads = static_cast<int>(st.range(0));
  int failed = 0;
  for (auto _ : st) failed = bootstrap(g.spec, g.para, 50, fT, o).failed;
  st.counters["failed"] = failed;
}
BENCHMARK(BM_bootstrap_gev_ml_n50_B1000)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bootstrap_pe3_ml_n50_B1000(benchmark::State& st) {
  const Family& fam = *family("pe3");
  const Vec x = resample(fam, {500, 150, 4}, 50, 1, 0);
  const FitSpec spec{&fam, 1, 1, 0, 1};
  const Vec para = fitrecord(spec, x).para;
  CiOptions o;
  o.threads = static_cast<int>(st.range(0));
  int failed = 0;
  for (auto _ : st) failed = bootstrap(spec, para, 50, fT, o).failed;
  st.counters["failed"] = failed;
}
BENCHMARK(BM_bootstrap_pe3_ml_n50_B1000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_profile_gev_ml_n50_5T(benchmark::State& st) {
  const Gev50 g;
  for (auto _ : st) benchmark::DoNotOptimize(profilelikelihood(g.fam, g.para, g.x, fT, 0.9, static_cast<int>(st.range(0))));
}
BENCHMARK(BM_profile_gev_ml_n50_5T)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_fittable_13_pwm_n50(benchmark::State& st) {
  const Gev50 g;
  fitrow(*family("pe3"), {500, 150, 4}, g.x, 0, 1);  // the ratio curves are built once
  fitrow(*family("ln3"), {0, 6, 0.5}, g.x, 0, 1);
  for (auto _ : st) {
    std::vector<FitRow> rows;
    for (int d = 1; d <= 13; ++d) {
      const Family& fam = family(d);
      rows.push_back(fitrow(fam, fitrecord({&fam, 3, 1, 0, 1}, g.x).para, g.x, 0, 1));
    }
    rankfits(rows);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_fittable_13_pwm_n50)->Unit(benchmark::kMicrosecond);

}  // namespace

// The second stage of the maximum-likelihood fits: one profile-likelihood
// search on a record of n = 100 per family (the record: quantiles of a
// representative fitted distribution at the plotting positions).
#include <benchmark/benchmark.h>

#include <cmath>

#include "distributions/gev.hpp"
#include "distributions/glg.hpp"
#include "distributions/normal.hpp"
#include "distributions/par.hpp"
#include "distributions/pe3.hpp"
#include "distributions/profile.hpp"
#include "distributions/wei.hpp"

using namespace zorv;

namespace {

// x(F) of a GEV(u, a, k) at F = (i - 0.35)/n, i = 1..n, perturbed by a
// deterministic wiggle so that the record is not exactly on the curve.
Vec record(double u, double a, double k, int n = 100) {
  Vec x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double F = (i + 1 - 0.35) / n;
    x[static_cast<size_t>(i)] = u + a / k * (1 - std::pow(-std::log(F), k)) * (1 + 0.03 * std::sin(7.0 * i));
  }
  return x;
}

template <ml::Model (*Build)(const Vec&)>
void BM_profile(benchmark::State& st) {
  const Vec x = record(3000, 1300, -0.3);
  const ml::Model m = Build(x);
  for (auto _ : st) benchmark::DoNotOptimize(ml::profilefit(m));
}

BENCHMARK(BM_profile<gevmodel>)->Name("BM_ml_profile_gev_n100")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profile<glgmodel>)->Name("BM_ml_profile_glg_n100")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profile<parmodel>)->Name("BM_ml_profile_par_n100")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profile<weimodel>)->Name("BM_ml_profile_wei_n100")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profile<pe3model>)->Name("BM_ml_profile_pe3_n100")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profile<ln3model>)->Name("BM_ml_profile_ln3_n100")->Unit(benchmark::kMicrosecond);

}  // namespace

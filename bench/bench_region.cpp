// The regional L-moment analysis (zorv region) with 10000 simulated regions
// for H/Z and 10000 for the accuracy, on a 40-site region: the first 40
// stations of the SW Michigan file (25 to 113 years, 2302 values).
#include <benchmark/benchmark.h>

#include "regional/region.hpp"
#include "shell/station.hpp"

using namespace zorv;

namespace {

StationTable forty() {
  StationTable t = qload(std::string(ZORV_DATA_DIR) + "/us_mi_southwest.dat");
  t.site.resize(40);
  t.nobs.resize(40);
  t.obs = Matrix(t.obs.leftCols(40));
  return t;
}

void BM_region(benchmark::State& st) {
  const StationTable t = forty();
  regional::RegionOptions o;
  o.nsim = 10000;
  o.threads = static_cast<int>(st.range(0));
  size_t lines = 0;
  for (auto _ : st) lines += regional::regionreport(regional::analyseregion(t, o)).size();
  benchmark::DoNotOptimize(lines);
  st.SetLabel(o.threads == 0 ? "all cores" : std::to_string(o.threads) + " thread(s)");
}
BENCHMARK(BM_region)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two simulations apart, all cores.
void BM_heterogeneity(benchmark::State& st) {
  const regional::RegionResult r = regional::siteregion(forty());
  for (auto _ : st) benchmark::DoNotOptimize(regional::regtest(r.sites, 10000, regional::defaultseed, 0));
}
BENCHMARK(BM_heterogeneity)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

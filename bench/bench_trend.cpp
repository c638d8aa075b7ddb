// The trend analyses: the tests of every station of the largest record file
// with years (the UK Thames AMAX, 42 stations, 2401 years), and one
// non-stationary GEV fit (location linear in the year) of a 100-year record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "records/read.hpp"
#include "trend/nsgev.hpp"
#include "trend/trendtests.hpp"

using namespace zorv;

namespace {

void BM_trend_uk_thames(benchmark::State& st) {
  const std::string file = std::string(ZORV_SHARED_DATA) + "/records/uk_thames_amax.csv";
  if (!std::filesystem::exists(file)) {
    st.SkipWithError("no ../shared/data/records/uk_thames_amax.csv");
    return;
  }
  const records::Collection c = records::read_records(file);
  for (auto _ : st)
    for (const auto& s : c.stations) benchmark::DoNotOptimize(trend::trendtest(s, true));
  st.counters["stations"] = static_cast<double>(c.stations.size());
}
BENCHMARK(BM_trend_uk_thames)->Unit(benchmark::kMillisecond);

// With the field significance of the share (999 permutations of the years).
void BM_trend_uk_thames_field(benchmark::State& st) {
  const std::string file = std::string(ZORV_SHARED_DATA) + "/records/uk_thames_amax.csv";
  if (!std::filesystem::exists(file)) {
    st.SkipWithError("no ../shared/data/records/uk_thames_amax.csv");
    return;
  }
  std::vector<trend::Series> region;
  for (const auto& s : records::read_records(file).stations) region.push_back(trend::series(s));
  for (auto _ : st) benchmark::DoNotOptimize(trend::fieldsignificance(region, 0.05, 999, 1));
}
BENCHMARK(BM_trend_uk_thames_field)->Unit(benchmark::kMillisecond);

// GEV(u = 100 + 0.3 (year - 1920), 30, k = -0.1) quantiles in a scrambled order of the years.
trend::NsData record100() {
  trend::NsData d;
  for (int i = 0; i < 100; ++i) {
    const double F = (((i * 37) % 100) + 0.65) / 100.0, k = -0.1;
    d.x.push_back(100 + 0.3 * i + 30 / k * (1 - std::pow(-std::log(F), k)));
    d.years.push_back(1920 + i);
    d.cov.push_back(1920 + i);
  }
  return d;
}

void BM_nsgev_location_n100(benchmark::State& st) {
  const trend::NsData d = record100();
  for (auto _ : st) benchmark::DoNotOptimize(trend::nscompare(d, {true, false, "year"}));
}
BENCHMARK(BM_nsgev_location_n100)->Unit(benchmark::kMicrosecond);

void BM_nsgev_both_n100(benchmark::State& st) {
  const trend::NsData d = record100();
  for (auto _ : st) benchmark::DoNotOptimize(trend::nscompare(d, {true, true, "year"}));
}
BENCHMARK(BM_nsgev_both_n100)->Unit(benchmark::kMicrosecond);

// The profile-likelihood interval of one effective return level.
void BM_nsgev_profile_level_n100(benchmark::State& st) {
  const trend::NsData d = record100();
  const trend::NsFit f = trend::nsfit(d, {true, false, "year"});
  for (auto _ : st) benchmark::DoNotOptimize(trend::effectivelevel(d, f, 2019, 100, true));
}
BENCHMARK(BM_nsgev_profile_level_n100)->Unit(benchmark::kMicrosecond);

}  // namespace

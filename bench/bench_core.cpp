// Loading, statistics and one whole station analysis on real files.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "analysis/session.hpp"
#include "stats/moments.hpp"
#include "stats/pwm.hpp"

using namespace zorv;

namespace {

std::string datafile(const char* name) {
  std::string p = std::string(ZORV_SHARED_DATA) + "/" + name;
  // Without the requested file the benchmark still runs under its own name, but on
  // us_mi_southwest.dat, so its time then says nothing about the national file.
  if (!std::filesystem::exists(p)) p = std::string(ZORV_DATA_DIR) + "/us_mi_southwest.dat";
  return p;
}

// Stands in for a window: text is only counted and figures are dropped, so the timings leave out
// any display. The count gives BM_action a result to keep.
class Null : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines += l.size(); }
  void draw(const Figure&) override {}
  size_t lines = 0;
};

void BM_qload_national(benchmark::State& st) {
  const std::string f = datafile("scale/brazil_national_qx1d.dat");
  for (auto _ : st) benchmark::DoNotOptimize(qload(f));
}
BENCHMARK(BM_qload_national)->Unit(benchmark::kMillisecond);

void BM_stats_national(benchmark::State& st) {
  // Loaded before the loop, so that only the two moment calculations are timed.
  const StationTable t = qload(datafile("scale/uk_nrfa_national.dat"));
  Null out;
  for (auto _ : st) {
    benchmark::DoNotOptimize(cmom(t.nobs, t.obs, "ub"));
    benchmark::DoNotOptimize(pwmom(t.nobs, t.obs, out, "pp", 0, 1));
  }
}
BENCHMARK(BM_stats_national)->Unit(benchmark::kMillisecond);

// One user action: reload the file and analyse a station (what every gesture costs).
void BM_action(benchmark::State& st) {
  Settings s;
  s.filename = datafile("us_mi_southwest.dat");
  s.method = static_cast<int>(st.range(0));
  s.distno = 5;  // ev1
  for (auto _ : st) {
    // Made anew in each pass, so that the count covers a single analysis.
    Null fe;
    zorvall(0, s, fe);
    benchmark::DoNotOptimize(fe.lines);
  }
}
BENCHMARK(BM_action)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

// One benchmark per row of the performance table: gestures of the window
// (the dispatcher on a file, as a change of a control runs it), the batch
// report and the load of a large file. Built against the current tree and, by
// bench/compare, against an older build, so both columns come from one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/session.hpp"
#include "cli/cli.hpp"
#include "distributions/family.hpp"
#include "generate.hpp"

using namespace zorv;

namespace {

class Null : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines += l.size(); }
  void draw(const Figure&) override { ++figures; }
  size_t lines = 0, figures = 0;
};

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

int distno(const char* code) { return static_cast<int>(family(code) - catalogue().data()) + 1; }

std::string uk() { return zorvbench::shared("scale/uk_nrfa_national.dat"); }
std::string brazil() { return zorvbench::shared("scale/brazil_national_qx1d.dat"); }
std::string first100() { return zorvbench::firststations(uk(), "uk_first100.dat", 100); }
std::string region10k() { return zorvbench::region("generated_10000.dat", 10000); }
// About 60 MB: 82,000 stations of 100 values (the loader takes up to 10^7 cells).
std::string region60mb() { return zorvbench::region("generated_60mb.dat", 82000, 100, 100); }

// One gesture: the dispatcher reads the file and analyses station sn.
void gesture(benchmark::State& st, const std::string& file, const char* code, int meth, int sn) {
  Settings s;
  s.filename = file;
  s.method = meth;
  s.distno = distno(code);
  s.sn = sn;
  for (auto _ : st) {
    Null fe;
    zorvall(0, s, fe);
    benchmark::DoNotOptimize(fe.lines);
  }
}

void BM_gesture100(benchmark::State& st, const char* code, int meth) { gesture(st, first100(), code, meth, 50); }
void BM_gestureuk(benchmark::State& st, const char* code, int meth) { gesture(st, uk(), code, meth, 450); }
void BM_gesturebrazil(benchmark::State& st, const char* code, int meth) { gesture(st, brazil(), code, meth, 650); }

#define GESTURES100(code)                                                    \
  BENCHMARK_CAPTURE(BM_gesture100, code##_ml, #code, 1)->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(BM_gesture100, code##_mom, #code, 2)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_gesture100, code##_pwm, #code, 3)->Unit(benchmark::kMillisecond);
GESTURES100(gev)
GESTURES100(pe3)
GESTURES100(glg)
GESTURES100(wei)
GESTURES100(lp3)
BENCHMARK_CAPTURE(BM_gestureuk, gev_ml, "gev", 1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_gesturebrazil, glg_ml, "glg", 1)->Unit(benchmark::kMillisecond)->MinTime(2);

#ifdef ZORV_BENCH_THREADS
// The first gesture on a file: the region built and its regional fit made.
void coldgesture(benchmark::State& st, const std::string& file, const char* code, int meth, int sn) {
  Settings s;
  s.filename = file;
  s.method = meth;
  s.distno = distno(code);
  s.sn = sn;
  for (auto _ : st) {
    RegionCache cache;
    Null fe;
    zorvall(0, s, fe, cache);
    benchmark::DoNotOptimize(fe.lines);
  }
}
void BM_firstgestureuk(benchmark::State& st, const char* code, int meth) { coldgesture(st, uk(), code, meth, 450); }
void BM_firstgesturebrazil(benchmark::State& st, const char* code, int meth) {
  coldgesture(st, brazil(), code, meth, 650);
}
BENCHMARK_CAPTURE(BM_firstgestureuk, gev_ml, "gev", 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_firstgesturebrazil, glg_ml, "glg", 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_firstgestureuk, gev_mom, "gev", 2)->Unit(benchmark::kMillisecond)->Iterations(20);
#endif

// The batch report of every distribution and method as JSON, on `sample`
// stations spread over the file (0: all of them, one command). With a sample,
// each station is one command; the figure for the file is the time per
// station times the number of stations.
void batch(benchmark::State& st, const std::string& file, int ns, int sample, int threads) {
  NullBuf nb;
  std::ostream out(&nb), err(&nb);
  std::vector<std::string> base{"zorv", "report", file, "--station", "all", "--dist", "all", "--method", "all",
                                "--json"};
#ifdef ZORV_BENCH_THREADS
  if (threads > 0) {
    base.push_back("--threads");
    base.push_back(std::to_string(threads));
  }
#else
  (void)threads;
#endif
  auto run = [&](const std::string& station) {
    std::vector<std::string> a = base;
    a[4] = station;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  };
  double seconds = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (sample == 0) run("all");
    else
      for (int k = 0; k < sample; ++k) run(std::to_string(1 + static_cast<long>(k) * ns / sample));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  st.counters["stations"] = sample == 0 ? ns : sample;
  // The whole file's time, from the sample's time per station.
  st.counters["file_s"] = seconds / static_cast<double>(st.iterations()) / (sample == 0 ? ns : sample) * ns;
}

void BM_batchuk(benchmark::State& st) { batch(st, uk(), 902, int(st.range(0)), int(st.range(1))); }
void BM_batchbrazil(benchmark::State& st) { batch(st, brazil(), 1307, int(st.range(0)), int(st.range(1))); }
void BM_batch10k(benchmark::State& st) { batch(st, region10k(), 10000, int(st.range(0)), int(st.range(1))); }

// Arguments: stations (0: all), threads (0: every core). The old build runs
// the samples, the new one whole files.
#ifdef ZORV_BENCH_THREADS
BENCHMARK(BM_batchuk)->Args({0, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_batchbrazil)->Args({0, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_batch10k)->Args({0, 0})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_batch10k)->Args({0, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#else
BENCHMARK(BM_batchuk)->Args({6, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_batchbrazil)->Args({6, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_batch10k)->Args({1, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

// `zorv load` of a file of about 60 MB.
void BM_load60mb(benchmark::State& st) {
  const std::string f = region60mb();
  for (auto _ : st) {
    Null out;
    loadlines(f, out);
    benchmark::DoNotOptimize(out.lines);
  }
}
BENCHMARK(BM_load60mb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

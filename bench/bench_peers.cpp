// The rows of the comparison with other tools: ML fits of real records of
// about 50 values per family, the station report of GEV ML over real
// records, profile-likelihood and bootstrap intervals and the regional
// analysis from the command line. Built against the current tree and, by
// bench/compare, against an older one (it uses only the family registry, the
// loader and the command line).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "distributions/family.hpp"
#include "generate.hpp"
#include "shell/station.hpp"
#include "stats/moments.hpp"

using namespace zorv;

namespace {

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Quiet : ReportSink {
  void append(const std::vector<std::string>&) override {}
};

// Every record of 40 to 60 values of the regional files of the shared data,
// file by file (at most `most`).
std::vector<Vec> records(size_t most = 137) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(zorvbench::shared("")))
    if (e.path().extension() == ".dat") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<Vec> r;
  for (const auto& f : files) {
    StationTable t;
    try {
      t = qload(f);
    } catch (...) {
      continue;
    }
    for (int i = 0; i < t.ns() && r.size() < most; ++i) {
      const Vec x = t.record(i);
      if (x.size() >= 40 && x.size() <= 60) r.push_back(x);
    }
  }
  return r;
}

Matrix column(const Vec& v) {
  Matrix m(static_cast<Eigen::Index>(v.size()), 1);
  for (size_t i = 0; i < v.size(); ++i) m(static_cast<Eigen::Index>(i), 0) = v[i];
  return m;
}

// One ML fit per record, the records in turn; the time is per fit.
void BM_mlfit(benchmark::State& st, const char* code) {
  static const std::vector<Vec> recs = records();
  const Family& fam = family(family(code) - catalogue().data() + 1);
  std::vector<Moments> mo;
  for (const Vec& x : recs) mo.push_back(cmom({static_cast<double>(x.size())}, column(x), "ub"));
  Quiet q;
  size_t i = 0;
  for (auto _ : st) {
    const Vec& x = recs[i % recs.size()];
    const Moments& m = mo[i % recs.size()];
    benchmark::DoNotOptimize(fam.fitl(row(m.mom, 0), row(m.mratio, 0), x, 0, q));
    ++i;
  }
  st.counters["records"] = static_cast<double>(recs.size());
}
BENCHMARK_CAPTURE(BM_mlfit, gev, "gev")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_mlfit, glg, "glg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_mlfit, pe3, "pe3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_mlfit, ln3, "ln3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_mlfit, par, "par")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_mlfit, lp3, "lp3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_mlfit, wei, "wei")->Unit(benchmark::kMicrosecond);

// A command line, its output thrown away; "--threads 1" where the tree has it.
void command(benchmark::State& st, std::vector<std::string> a) {
  NullBuf nb;
  std::ostream out(&nb), err(&nb);
  for (auto _ : st) {
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    benchmark::DoNotOptimize(cli::run(static_cast<int>(argv.size()), argv.data(), out, err));
  }
}

// `report` of GEV ML with its standard errors, tests and regional fit over
// every station of a regional file of real records (one core).
void BM_reportgevml(benchmark::State& st) {
  command(st, {"zorv", "report", zorvbench::shared("uk_severn.dat"), "--station", "all", "--dist", "gev", "--method",
               "ml", "--threads", "1"});
}
BENCHMARK(BM_reportgevml)->Unit(benchmark::kMillisecond)->UseRealTime();

// Intervals of one station's GEV ML fit at the five return periods (one core).
void BM_ciprofile(benchmark::State& st) {
  command(st, {"zorv", "report", zorvbench::shared("uk_tweed.dat"), "--station", "1", "--dist", "gev", "--method",
               "ml", "--ci", "profile", "--threads", "1"});
}
void BM_cibootstrap(benchmark::State& st) {
  command(st, {"zorv", "report", zorvbench::shared("uk_tweed.dat"), "--station", "1", "--dist", "gev", "--method",
               "ml", "--ci", "bootstrap", "--B", "1000", "--threads", "1"});
}
BENCHMARK(BM_ciprofile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cibootstrap)->Unit(benchmark::kMillisecond)->UseRealTime();

// `zorv region` with 10^4 simulations, one thread.
void BM_regioncmd(benchmark::State& st) {
  command(st, {"zorv", "region", zorvbench::shared("us_mi_southwest.dat"), "--nsim", "10000", "--threads", "1"});
}
BENCHMARK(BM_regioncmd)->Unit(benchmark::kMillisecond)->UseRealTime();

// How the batch grows: `report --station all --dist all --method all --json`
// over generated regions of ns stations of len years each, on one thread
// (the third argument 1) or on every core (0).
void BM_batchscale(benchmark::State& st) {
  const int ns = static_cast<int>(st.range(0)), len = static_cast<int>(st.range(1));
  const std::string file =
      zorvbench::region("scale_" + std::to_string(ns) + "x" + std::to_string(len) + ".dat", ns, len, len);
  std::vector<std::string> a{"zorv", "report", file, "--station", "all", "--dist", "all", "--method", "all", "--json"};
  if (st.range(2) > 0) a.insert(a.end(), {"--threads", std::to_string(st.range(2))});
  command(st, a);
  st.counters["values"] = static_cast<double>(ns) * len;
}
BENCHMARK(BM_batchscale)
    ->Args({500, 50, 1})->Args({1000, 50, 1})->Args({2000, 50, 1})->Args({4000, 50, 1})
    ->Args({1000, 25, 1})->Args({1000, 100, 1})->Args({1000, 200, 1})
    ->Args({1000, 50, 0})->Args({4000, 50, 0})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

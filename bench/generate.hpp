// Generated regions of realistic annual-maximum records for the benchmarks.
#pragma once

#include <string>

namespace zorvbench {

// Writes (once; an existing file of the same name is kept) a region of ns
// stations: record lengths nmin to nmax years, station means lognormal around
// 60 m3/s, GEV growth curves with Cv 0.25 to 0.65 and shape -0.25 to 0.1,
// values with three decimals. The same seed gives the same bytes on any build.
// Returns the path.
std::string region(const std::string& name, int ns, int nmin = 15, int nmax = 100,
                   unsigned long long seed = 20261222);

// The first ns stations of a data file, written beside the generated regions.
std::string firststations(const std::string& source, const std::string& name, int ns);

// The folder of the generated files: $ZORV_BENCH_DIR or /tmp/zorv-bench.
std::string folder();

// A file of the shared data folder ($ZORV_SHARED_DATA or the build's default).
std::string shared(const std::string& relative);

}  // namespace zorvbench

/*
 * Makes station files for the benchmarks, either drawn from GEV distributions with a seeded
 * generator or cut from the head of an existing file. Both ways first look for the target name in
 * the output folder and return it untouched if present, so the work is done once per name. New
 * content is assembled in memory and reaches its final name only by a rename.
 */
#include "generate.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef ZORV_SHARED_DATA
#define ZORV_SHARED_DATA "/work/shared/data"
#endif

namespace zorvbench {

namespace {

// splitmix64: fixed output on every platform (the standard distributions are not).
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits plus a half, over 2^53: the result is never 0, so the logarithms taken of it
  // stay finite.
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  double normal() {
    const double u = uniform(), v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

}  // namespace

std::string folder() {
  const char* d = std::getenv("ZORV_BENCH_DIR");
  std::string f = d && *d ? d : "/tmp/zorv-bench";
  std::filesystem::create_directories(f);
  return f;
}

std::string shared(const std::string& relative) {
  const char* d = std::getenv("ZORV_SHARED_DATA");
  return std::string(d && *d ? d : ZORV_SHARED_DATA) + "/" + relative;
}

std::string region(const std::string& name, int ns, int nmin, int nmax, unsigned long long seed) {
  const std::string path = folder() + "/" + name;
  // The name alone decides: other counts, lengths or seeds under a used name give back the old
  // file.
  if (std::filesystem::exists(path)) return path;
  Rng r{seed};
  std::string text = "Generated region of " + std::to_string(ns) + " stations\n" + std::to_string(ns) + "\n";
  char buf[64];
  for (int i = 0; i < ns; ++i) {
    const int n = nmin + static_cast<int>(r.uniform() * (nmax - nmin + 1));
    const double mean = 60 * std::exp(1.1 * r.normal());
    const double cv = 0.25 + 0.4 * r.uniform();
    const double k = -0.25 + 0.35 * r.uniform();
    // GEV with mean 1 and the given Cv: x = u + a (1 - (-ln F)^k)/k.
    const double g1 = std::tgamma(1 + k), g2 = std::tgamma(1 + 2 * k);
    // The standard deviation is a sqrt(g2 - g1^2)/|k|, and with mean 1 it must equal cv. At the
    // lowest k, -0.25, 1 + 2k is 0.5, so g2 is finite.
    const double a = cv * std::abs(k) / std::sqrt(g2 - g1 * g1);
    const double u = 1 - a * (1 - g1) / k;
    text += std::to_string(100000 + i) + " " + std::to_string(n) + "\n";
    for (int j = 0; j < n; ++j) {
      const double F = r.uniform();
      const double x = std::max(0.001, mean * (u + a * (1 - std::pow(-std::log(F), k)) / k));
      std::snprintf(buf, sizeof buf, j + 1 < n ? "%.3f " : "%.3f\n", x);
      text += buf;
    }
  }
  const std::string tmp = path + ".part";
  // The unnamed stream closes at the end of this statement, before the rename. A run cut short
  // here leaves only the .part file, which the check for an existing file does not look at.
  std::ofstream(tmp, std::ios::binary) << text;
  std::filesystem::rename(tmp, path);
  return path;
}

std::string firststations(const std::string& source, const std::string& name, int ns) {
  const std::string path = folder() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::ifstream in(source);
  if (!in) throw std::runtime_error("cannot read " + source);
  std::string region;
  std::getline(in, region);
  long total;
  in >> total;
  std::ostringstream out;
  out << region << "\n" << ns << "\n";
  for (int i = 0; i < ns && i < total; ++i) {
    double id;
    long n;
    in >> id >> n;
    out << static_cast<long long>(id) << " " << n << "\n";
    for (long j = 0; j < n; ++j) {
      // Copied as text, so the values keep the digits of the source.
      std::string v;
      in >> v;
      out << v << (j + 1 < n ? " " : "\n");
    }
  }
  const std::string tmp = path + ".part";
  std::ofstream(tmp, std::ios::binary) << out.str();
  std::filesystem::rename(tmp, path);
  return path;
}

}  // namespace zorvbench

// Reproducible random streams and the parallel replicate loop shared by the
// regional simulations.
//
// Every replicate m draws from its own stream, seeded from (seed, purpose, m)
// by splitmix64; the generator is xoshiro256**. A replicate writes only its
// own slot of the result arrays and the summaries are formed afterwards in
// replicate order, so results do not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace zorv::regional {

// The default seed of every simulation.
inline constexpr std::uint64_t defaultseed = 20260415;

class Stream {
 public:
  Stream(std::uint64_t seed, std::uint64_t purpose, std::uint64_t replicate) {
    std::uint64_t x = seed ^ (0x9E3779B97F4A7C15ULL * (purpose + 1)) ^ (0xD1B54A32D192ED03ULL * (replicate + 1));
    for (auto& w : s_) w = splitmix(x);
  }
  std::uint64_t next() {
    const std::uint64_t r = rotl(s_[1] * 5, 7) * 9, t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return r;
  }
  // Uniform in (0, 1): the 53 high bits plus half a step, never 0 or 1.
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  // Standard normal by Marsaglia's polar method (the spare value kept).
  double normal() {
    if (spare_) {
      spare_ = false;
      return keep_;
    }
    double u, v, s;
    do {
      u = 2 * uniform() - 1;
      v = 2 * uniform() - 1;
      s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double f = std::sqrt(-2 * std::log(s) / s);
    keep_ = v * f;
    spare_ = true;
    return u * f;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t s_[4];
  double keep_ = 0;
  bool spare_ = false;
};

// A quantile function tabulated on [lo, hi] in a variable v of F and
// interpolated linearly (16384 intervals), v clamped to the range. The
// simulations look values up, which spares the gamma quantile of PE3 and the
// four logarithms and exponentials of the kappa at every value. In the normal
// deviate z (F in [1e-10, 1 - 1e-10] for |z| <= zmax) or in the logit
// ln(F/(1 - F)) (the same F for |v| <= lmax); relative error about 1e-7.
class Tabulated {
 public:
  static constexpr double zmax = 6.361340902404056;  // Φ^-1(1 - 1e-10)
  static constexpr double lmax = 23.025850929840455;  // logit(1 - 1e-10)
  Tabulated(const std::function<double(double v)>& x, double lo, double hi)
      : lo_(lo), hi_(hi), step_((hi - lo) / nodes), x_(nodes + 1) {
    for (int j = 0; j <= nodes; ++j) x_[static_cast<std::size_t>(j)] = x(lo + j * step_);
  }
  double operator()(double v) const {
    const double u = (std::clamp(v, lo_, hi_) - lo_) / step_;
    const int j = std::min(static_cast<int>(u), nodes - 1);
    const double w = u - j;
    return x_[static_cast<std::size_t>(j)] * (1 - w) + x_[static_cast<std::size_t>(j) + 1] * w;
  }

 private:
  static constexpr int nodes = 16384;
  double lo_, hi_, step_;
  std::vector<double> x_;
};

// n uniform order statistics in ascending order, given as their logits
// ln(U/(1 - U)), from n + 1 exponential spacings: U_(j) = S_j/S_{n+1} with
// S_j the sum of the first j. A sorted sample without a sort.
inline void sortedlogits(Stream& rng, double* out, std::size_t n) {
  double s = 0;
  for (std::size_t j = 0; j < n; ++j) out[j] = s += -std::log(rng.uniform());
  const double total = s - std::log(rng.uniform());
  for (std::size_t j = 0; j < n; ++j) out[j] = std::log(out[j] / (total - out[j]));
}

// Called between batches of replicates with the fraction done; false cancels.
using Progress = std::function<bool(double done)>;

// The run was cancelled through its Progress.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("simulation cancelled") {}
};

// The number of threads a run uses: threads, or all cores for 0.
int concurrency(int threads);

// Runs body(m, slot) for m = 0..M-1 on n threads, slot in 0..n-1 naming the
// thread, in batches between which progress is called (and may cancel:
// Cancelled is thrown). oneTBB underneath, kept out of this header.
void runreplicates(std::size_t M, int n, const Progress& progress,
                   const std::function<void(std::size_t m, int slot)>& body);

// Runs body(m, work) for m = 0..M-1 on `threads` threads (0: all cores), with
// one default-constructed Work per thread.
template <class Work, class Body>
void forreplicates(std::size_t M, int threads, const Progress& progress, Body body) {
  const int n = concurrency(threads);
  std::vector<Work> work(static_cast<std::size_t>(n));
  runreplicates(M, n, progress, [&](std::size_t m, int slot) { body(m, work[static_cast<std::size_t>(slot)]); });
}

}  // namespace zorv::regional

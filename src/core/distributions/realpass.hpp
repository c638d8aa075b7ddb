// The real passes of the gev and glg likelihood iteration. While u, a and k
// are real and every observation lies inside the support, the complex sums
// have zero imaginary parts and their real parts are the same double
// operations, except glibc's clog and cexp, mirrored here: clog's real part is
// log1p((x - 1)(x + 1))/2 for 0.5 <= x < 2, and cexp splits an argument above
// 709. Where a pass would leave these branches (or the support) it runs in
// complex arithmetic, so the iterates are the complex iteration's to the bit.
// Samples of more than one block (the pooled regional samples) are summed
// block by block in parallel, each block as above.
#pragma once

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace zorv::num {

// The real part of clog(z + 0i) for z > 0; false where clog rescales or z is not positive.
inline bool reallog(double z, double& r) {
  if (!(z >= std::numeric_limits<double>::min() && z <= std::numeric_limits<double>::max() / 2)) return false;
  r = z >= 0.5 && z < 2 ? std::log1p((z - 1) * (z + 1)) / 2 : std::log(z);
  return true;
}

// The real part of cexp(x + 0i); false where cexp splits x or x is not finite.
inline bool realexp(double x, double& r) {
  if (!(std::isfinite(x) && x <= 709)) return false;
  r = std::exp(x);
  return true;
}

// A few sums of one pass, added element by element.
template <class T, size_t N>
struct Sums : std::array<T, N> {
  Sums& operator+=(const Sums& o) {
    for (size_t i = 0; i < N; ++i) (*this)[i] += o[i];
    return *this;
  }
};

// Observations per block of a pooled sum.
inline constexpr size_t block = 16384;

// The sample in blocks of `block` observations (the last one shorter).
inline std::vector<std::span<const double>> blocks(std::span<const double> x) {
  std::vector<std::span<const double>> b;
  for (size_t lo = 0; lo < x.size(); lo += block) b.push_back(x.subspan(lo, std::min(block, x.size() - lo)));
  return b;
}

// A sum over a large sample: sum(part, s) adds up one block's observations into
// s (false where that block cannot be summed), the blocks run in parallel and
// their sums are added in block order, so the result does not depend on the
// number of threads. A sample of one block is one call of sum, as without
// blocks. S needs += .
template <class S, class F>
bool blocksum(std::span<const double> x, S& out, F sum) {
  if (x.size() <= block) return sum(x, out);
  const std::vector<std::span<const double>> b = blocks(x);
  std::vector<S> part(b.size());
  std::vector<char> ok(b.size());
  tbb::parallel_for(size_t(0), b.size(), [&](size_t i) { ok[i] = sum(b[i], part[i]); });
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
  out = part[0];
  for (size_t i = 1; i < b.size(); ++i) out += part[i];
  return true;
}

// part(0) + part(1) + ... + part(count - 1), the parts in parallel, added in
// order; count > 0.
template <class S, class F>
S partsum(size_t count, F part) {
  std::vector<S> p(count);
  tbb::parallel_for(size_t(0), count, [&](size_t i) { p[i] = part(i); });
  S out = p[0];
  for (size_t i = 1; i < count; ++i) out += p[i];
  return out;
}

}  // namespace zorv::num

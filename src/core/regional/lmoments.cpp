#include "regional/lmoments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorv::regional {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// b_0 .. b_{R-1}; the weight of x_(j) (j from 0) in b_r is
// Π_{s<r} (j - s)/(n - 1 - s), built up term by term.
// The sums run on x scaled by 2^-e (exact), e the binary exponent of the
// largest |x|, so that flows near the largest double do not overflow them;
// the caller scales l1 and l2 back by 2^e (the ratios need nothing).
template <size_t R>
std::array<double, R> pwms(const double* x, size_t n, int& e) {
  double top = 0;
  for (size_t j = 0; j < n; ++j) top = std::max(top, std::abs(x[j]));
  e = top > 0 && std::isfinite(top) ? std::ilogb(top) : 0;
  std::array<double, R> b{};
  const double dn = static_cast<double>(n);
  for (size_t j = 0; j < n; ++j) {
    double w = 1;
    const double dj = static_cast<double>(j);
    const double xj = std::ldexp(x[j], -e);
    for (size_t r = 0; r < R; ++r) {
      b[r] += w * xj;
      const double s = static_cast<double>(r);
      w *= (dj - s) / (dn - 1 - s);
    }
  }
  for (double& v : b) v /= dn;
  return b;
}

}  // namespace

std::array<double, 5> samlmu(const double* x, size_t n) {
  std::array<double, 5> l{nan, nan, nan, nan, nan};
  if (n == 0) return l;
  if (n < 5) {
    const auto l4 = samlmu4(x, n);
    for (size_t r = 0; r < 4; ++r) l[r] = l4[r];
    return l;
  }
  int e = 0;
  const auto b = pwms<5>(x, n, e);
  const double l2 = 2 * b[1] - b[0];
  const double l3 = 6 * b[2] - 6 * b[1] + b[0];
  const double l4 = 20 * b[3] - 30 * b[2] + 12 * b[1] - b[0];
  const double l5 = 70 * b[4] - 140 * b[3] + 90 * b[2] - 20 * b[1] + b[0];
  l[0] = std::ldexp(b[0], e);
  l[1] = std::ldexp(l2, e);
  if (l2 != 0) {
    l[2] = l3 / l2;
    l[3] = l4 / l2;
    l[4] = l5 / l2;
  }
  return l;
}

std::array<double, 4> samlmu4(const double* x, size_t n) {
  std::array<double, 4> l{nan, nan, nan, nan};
  if (n == 0) return l;
  int e = 0;
  const auto b = pwms<4>(x, n, e);
  l[0] = std::ldexp(b[0], e);
  if (n < 2) return l;
  const double l2 = 2 * b[1] - b[0];
  l[1] = std::ldexp(l2, e);
  if (l2 == 0) return l;
  if (n >= 3) l[2] = (6 * b[2] - 6 * b[1] + b[0]) / l2;
  if (n >= 4) l[3] = (20 * b[3] - 30 * b[2] + 12 * b[1] - b[0]) / l2;
  return l;
}

PwmWeights pwmweights(size_t n) {
  PwmWeights p;
  p.n = n;
  p.w.assign(4 * n, 0.0);
  const double dn = static_cast<double>(n);
  for (size_t j = 0; j < n; ++j) {
    double w = 1;
    const double dj = static_cast<double>(j);
    for (size_t r = 0; r < 4; ++r) {
      p.w[4 * j + r] = w / dn;
      w *= (dj - static_cast<double>(r)) / (dn - 1 - static_cast<double>(r));
      if (!std::isfinite(w)) w = 0;  // beyond the record's length; unused
    }
  }
  return p;
}

std::array<double, 4> samlmu4(const double* x, const PwmWeights& p) {
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  const double* w = p.w.data();
  for (size_t j = 0; j < p.n; ++j, w += 4) {
    b0 += w[0] * x[j];
    b1 += w[1] * x[j];
    b2 += w[2] * x[j];
    b3 += w[3] * x[j];
  }
  std::array<double, 4> l{b0, 2 * b1 - b0, nan, nan};
  if (p.n < 2 || l[1] == 0) {
    if (p.n < 2) l[1] = nan;
    return l;
  }
  if (p.n >= 3) l[2] = (6 * b2 - 6 * b1 + b0) / l[1];
  if (p.n >= 4) l[3] = (20 * b3 - 30 * b2 + 12 * b1 - b0) / l[1];
  return l;
}

}  // namespace zorv::regional

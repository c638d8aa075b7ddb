// Wiltshire homogeneity test on the coefficients of variation: each station's
// Cv against the weighted regional Cv, scaled by jackknife variances.
#include "hypothesis/wiltshire.hpp"

#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

double mean(const Vec& x) {
  if (x.empty()) return NaN;
  double s = 0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

// Sample standard deviation with divisor n - 1; a single value has spread 0,
// an empty sample none at all (NaN).
double stdev(const Vec& x) {
  if (x.empty()) return NaN;
  if (x.size() == 1) return 0;
  const double m = mean(x);
  double s = 0;
  for (double v : x) s += (v - m) * (v - m);
  return std::sqrt(s / static_cast<double>(x.size() - 1));
}

double cvof(const Vec& x) { return stdev(x) / mean(x); }

// Rows 1..nobs(i) of column i; a count that is not a valid row count reads only
// the rows that exist.
Vec column(const StationTable& t, int i) {
  const double c = t.nobs[static_cast<size_t>(i)];
  if (!(c > 0) || i >= t.obs.cols()) return {};
  const auto n = static_cast<Eigen::Index>(std::min(std::floor(c), static_cast<double>(t.obs.rows())));
  Vec x(static_cast<size_t>(n));
  for (Eigen::Index k = 0; k < n; ++k) x[static_cast<size_t>(k)] = t.obs(k, i);
  return x;
}

// Longest record whose jackknife samples are formed one by one (n^2 work).
constexpr size_t kDirectJackknife = 4096;

// c(j) = Cv of the record without its j-th element, the others in file order.
Vec jackknifecv(const Vec& x) {
  const size_t n = x.size();
  Vec c(n);
  if (n <= kDirectJackknife) {
    Vec rest;
    rest.reserve(n);
    for (size_t j = 0; j < n; ++j) {
      rest.clear();
      for (size_t k = 0; k < n; ++k)
        if (k != j) rest.push_back(x[k]);
      c[j] = cvof(rest);
    }
    return c;
  }
  // Long records: update the full-sample mean and the sum of squared
  // deviations d = x - m for each left-out value,
  //   m(-j) = m - d_j/(n-1),  SS(-j) = SS - d_j^2 n/(n-1).
  const double dn = static_cast<double>(n);
  const double m = mean(x);
  double ss = 0;
  for (double v : x) ss += (v - m) * (v - m);
  for (size_t j = 0; j < n; ++j) {
    const double d = x[j] - m;
    const double mj = m - d / (dn - 1);
    const double ssj = std::max(0.0, ss - d * d * dn / (dn - 1));
    c[j] = std::sqrt(ssj / (dn - 2)) / mj;
  }
  return c;
}

}  // namespace

Wiltshire wiltshir2(const StationTable& t) {
  const int N = t.ns();
  Vec cv(static_cast<size_t>(N)), v(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) {
    const Vec x = column(t, i);
    const size_t n = x.size();
    cv[static_cast<size_t>(i)] = cvof(x);
    const Vec c = jackknifecv(x);
    const double cbar = mean(c);
    double ss = 0;
    for (double cj : c) ss += (cj - cbar) * (cj - cbar);
    const double dn = static_cast<double>(n);
    v[static_cast<size_t>(i)] = ((dn - 1) / dn) * ss;
  }

  Wiltshire w;
  double sv = 0;
  for (int i = 0; i < N; ++i) sv += t.nobs[static_cast<size_t>(i)] * v[static_cast<size_t>(i)];
  w.V = (1.0 / N) * sv;

  Vec U(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) U[static_cast<size_t>(i)] = w.V / t.nobs[static_cast<size_t>(i)];

  double num = 0, den = 0;
  for (int i = 0; i < N; ++i) {
    num += cv[static_cast<size_t>(i)] / U[static_cast<size_t>(i)];
    den += 1 / U[static_cast<size_t>(i)];
  }
  w.cvo = num / den;

  double s = 0;
  for (int i = 0; i < N; ++i) {
    const double d = cv[static_cast<size_t>(i)] - w.cvo;
    s += d * d / U[static_cast<size_t>(i)];
  }
  w.s = s;
  return w;
}

}  // namespace zorv

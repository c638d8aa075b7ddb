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

// The jackknife variance of the Cv, ((n-1)/n) sum (c_j - cbar)^2, where c_j
// is the Cv of the record without its j-th value. O(n) from the full-sample
// mean m and sum of squared deviations SS, d_j = x_j - m:
//   m_j = m - d_j/(n-1),   A_j = SS_j/(n-2) = A - d_j^2 n/((n-1)(n-2)),
// taken as offsets e_j = c_j - c from c = sqrt(A)/m, each formed without
// cancellation:
//   e_j = (A_j - A)/((sqrt(A_j) + sqrt(A)) m_j) + sqrt(A) d_j/((n-1) m m_j),
// so the spread of the c_j keeps its digits however close they are.
double jackknifevar(const Vec& x) {
  const size_t n = x.size();
  const double dn = static_cast<double>(n);
  if (n < 4) {
    // Too short for the update (n - 2 in a divisor): the samples one by one.
    Vec c(n), rest;
    for (size_t j = 0; j < n; ++j) {
      rest.clear();
      for (size_t k = 0; k < n; ++k)
        if (k != j) rest.push_back(x[k]);
      c[j] = cvof(rest);
    }
    const double cbar = mean(c);
    double ss = 0;
    for (double cj : c) ss += (cj - cbar) * (cj - cbar);
    return ((dn - 1) / dn) * ss;
  }
  // The mean refined by the mean residual, so the d_j carry no common error.
  const double m0 = mean(x);
  double r = 0;
  for (double v : x) r += v - m0;
  const double m = m0 + r / dn;
  double ss = 0;
  for (double v : x) ss += ((v - m0) - r / dn) * ((v - m0) - r / dn);
  const double A = ss / (dn - 2), rA = std::sqrt(A);
  const double c = rA / m;
  Vec e(n), rest;
  for (size_t j = 0; j < n; ++j) {
    const double d = (x[j] - m0) - r / dn;
    const double mj = m - d / (dn - 1);
    const double dA = -d * d * dn / ((dn - 1) * (dn - 2));
    const double Aj = A + dA;
    if (Aj > A / 8 && std::abs(mj) > std::abs(m) / 8) {
      e[j] = dA / ((std::sqrt(Aj) + rA) * mj) + rA * d / ((dn - 1) * m * mj);
    } else {
      // x_j holds most of the spread or of the sum, and the update would
      // cancel: this sample directly (at most a few such j in a record).
      rest.clear();
      for (size_t k = 0; k < n; ++k)
        if (k != j) rest.push_back(x[k]);
      e[j] = cvof(rest) - c;
    }
  }
  const double ebar = mean(e);
  double s2 = 0;
  for (double ej : e) s2 += (ej - ebar) * (ej - ebar);
  return ((dn - 1) / dn) * s2;
}

}  // namespace

Wiltshire wiltshir2(const StationTable& t) {
  const int N = t.ns();
  Vec cv(static_cast<size_t>(N)), v(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) {
    const Vec x = column(t, i);
    cv[static_cast<size_t>(i)] = cvof(x);
    v[static_cast<size_t>(i)] = jackknifevar(x);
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

/*
 * Runs rank-based trend tests on yearly values and a permutation test over a region. series
 * reduces a station to values with known years, and trendtest chains the steps in an order that
 * matters: mannkendall gives the variance that sen needs for its interval, and the slope from sen
 * is what hamedrao removes before it corrects the same MannKendall in place. mannkendall sees no
 * years, so the values must come in time order; fieldsignificance uses this by reordering them.
 * Input too short to test yields default results, a false return or a note, not an exception.
 */
#include "trend/trendtests.hpp"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>

namespace zorv::trend {

namespace {

double sgn(double v) { return (v > 0) - (v < 0); }

// Two-sided normal p of z; the upper tail by erfc keeps small p exact.
double twosided(double z) { return std::isfinite(z) ? std::erfc(std::abs(z) / std::sqrt(2.0)) : NaN; }

// The quantile, about 1.96, is computed on the first call and kept.
double z975() {
  static const double z = boost::math::quantile(boost::math::normal(), 0.975);
  return z;
}

// Sizes of the groups of equal values (groups of one included).
std::vector<double> tiegroups(const Vec& x) {
  // Sorts a copy, because the order of x is its time order. {3, 1, 3, 2} gives the sizes 1, 1, 2.
  Vec v = x;
  std::sort(v.begin(), v.end());
  std::vector<double> t;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    t.push_back(static_cast<double>(j - i));
    i = j;
  }
  return t;
}

// Mid-ranks (1-based; ties share the mean of their ranks).
Vec midranks(const Vec& x) {
  std::vector<size_t> o(x.size());
  std::iota(o.begin(), o.end(), size_t{0});
  std::stable_sort(o.begin(), o.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  Vec r(x.size());
  for (size_t i = 0; i < o.size();) {
    size_t j = i;
    while (j < o.size() && x[o[j]] == x[o[i]]) ++j;
    // Positions i to j - 1 hold the ranks i + 1 to j, whose mean is (i + j + 1) / 2: i = 1 and j =
    // 3 share ranks 2 and 3 and get 2.5.
    const double mid = (static_cast<double>(i + j) + 1) / 2;
    for (size_t m = i; m < j; ++m) r[o[m]] = mid;
    i = j;
  }
  return r;
}

// Moves S one step towards zero as a continuity correction: S = 10 with variance 81 gives z = 1.
// The negated test also catches a NaN variance.
double zof(double S, double var) {
  if (!(var > 0)) return NaN;
  return S > 0 ? (S - 1) / std::sqrt(var) : S < 0 ? (S + 1) / std::sqrt(var) : 0.0;
}

// Sums the signs of later minus earlier over all pairs: {1, 3, 2} gives 1 + 1 - 1 = 1.
double mkS(const Vec& x) {
  double S = 0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = i + 1; j < x.size(); ++j) S += sgn(x[j] - x[i]);
  return S;
}

}  // namespace

// A station without known years gives an empty series, which trendtest turns into a note.
Series series(const records::Station& s) {
  Series out;
  if (!s.years_known) return out;
  const records::Systematic sys = records::systematic(s);
  for (size_t i = 0; i < sys.values.size(); ++i)
    if (sys.years[i] != records::kNoYear && std::isfinite(sys.values[i])) {
      out.years.push_back(sys.years[i]);
      out.values.push_back(sys.values[i]);
    }
  return out;
}

// Untied values are groups of one and subtract nothing. Four values with one tied pair give (156 -
// 18) / 18 = 7.67; if all are equal the variance is 0, and z and p become NaN.
double mkvariance(const Vec& x) {
  const double n = static_cast<double>(x.size());
  double ties = 0;
  for (double t : tiegroups(x)) ties += t * (t - 1) * (2 * t + 5);
  return (n * (n - 1) * (2 * n + 5) - ties) / 18;
}

MannKendall mannkendall(const Vec& x) {
  MannKendall mk;
  const double n = static_cast<double>(x.size());
  if (x.size() < 2) return mk;
  mk.S = mkS(x);
  mk.var = mkvariance(x);
  mk.z = zof(mk.S, mk.var);
  mk.p = twosided(mk.z);
  const double D = n * (n - 1) / 2;
  double tiepairs = 0;
  for (double t : tiegroups(x)) {
    tiepairs += t * (t - 1) / 2;
    mk.ties += t > 1;
  }
  mk.tau_a = mk.S / D;
  // Only the values can be tied, not the times, so one factor is reduced: {1, 2, 2} has S = 2, D =
  // 3 and one tied pair, hence tau = 2 / sqrt(6) = 0.816.
  mk.tau = D > tiepairs ? mk.S / std::sqrt(D * (D - tiepairs)) : NaN;
  return mk;
}

// Needs S and var already in mk. The corrected fields are cleared first, so after a false return
// significant() falls back to the plain p.
bool hamedrao(const Series& s, double b, MannKendall& mk) {
  const size_t n = s.values.size();
  mk.hr_factor = mk.hr_z = mk.hr_p = NaN;
  if (n < 3 || !std::isfinite(b) || !std::isfinite(mk.var)) return false;
  Vec e(n);
  for (size_t i = 0; i < n; ++i) e[i] = s.values[i] - b * s.years[i];
  const Vec R = midranks(e);
  const double mean = std::accumulate(R.begin(), R.end(), 0.0) / static_cast<double>(n);
  double c0 = 0;
  for (double r : R) c0 += (r - mean) * (r - mean);
  if (!(c0 > 0)) return false;
  // Lags within this band around zero are treated as noise; for n = 25 it is 1.96 / 5 = 0.392.
  const double nn = static_cast<double>(n), bound = z975() / std::sqrt(nn);
  double sum = 0;
  for (size_t k = 1; k < n; ++k) {
    double ck = 0;
    for (size_t t = 0; t + k < n; ++t) ck += (R[t] - mean) * (R[t + k] - mean);
    const double rho = ck / c0;
    if (std::abs(rho) <= bound) continue;  // only the significant lags count
    const double m = nn - static_cast<double>(k);
    // With n = 10 and only lag 1 significant at rho = 0.7, the sum is 9 * 8 * 7 * 0.7 = 352.8 and
    // the factor 1 + 2 / 720 * 352.8 = 1.98.
    sum += m * (m - 1) * (m - 2) * rho;
  }
  const double f = 1 + 2 / (nn * (nn - 1) * (nn - 2)) * sum;
  // Strong negative autocorrelation can push the factor to zero or below, where it cannot scale a
  // variance.
  if (!(f > 0)) return false;
  mk.hr_factor = f;
  mk.hr_z = zof(mk.S, mk.var * f);
  mk.hr_p = twosided(mk.hr_z);
  return true;
}

// Takes the median of all pairwise slopes. The years must be distinct, since their difference is
// the divisor.
Sen sen(const Series& s, double varS) {
  Sen r;
  const size_t n = s.values.size();
  if (n < 2) return r;
  Vec d;
  d.reserve(n * (n - 1) / 2);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      d.push_back((s.values[j] - s.values[i]) / static_cast<double>(s.years[j] - s.years[i]));
  std::sort(d.begin(), d.end());
  const size_t N = d.size();
  r.slope = N % 2 ? d[N / 2] : (d[N / 2 - 1] + d[N / 2]) / 2;
  // Ten untied values have 45 slopes and variance 125, so C = 21.9 and the limits are the 12th and
  // 34th smallest slopes.
  const double C = z975() * std::sqrt(varS), Nd = static_cast<double>(N);
  // nearbyint rounds half to even in the default rounding mode.
  const double M1 = std::nearbyint((Nd - C) / 2), M2 = std::nearbyint((Nd + C) / 2) + 1;
  // The ranks count from 1. A short series can put them outside the list, and the limit then stays
  // unset: three values give C = 3.75 against 3 slopes.
  if (M1 >= 1 && M1 <= Nd) r.lower = d[static_cast<size_t>(M1) - 1];
  if (M2 >= 1 && M2 <= Nd) r.upper = d[static_cast<size_t>(M2) - 1];
  return r;
}

Pettitt pettitt(const Series& s) {
  Pettitt r;
  const size_t n = s.values.size();
  if (n < 2) return r;
  const Vec rk = midranks(s.values);
  double cum = 0, K = -1;
  const double nn = static_cast<double>(n);
  for (size_t k = 1; k < n; ++k) {
    cum += rk[k - 1];
    // Compares the rank sum of the first k values with its expectation. {1, 2, 5, 6} peaks at k =
    // 2 with |6 - 10| = 4.
    const double U = std::abs(2 * cum - static_cast<double>(k) * (nn + 1));
    // K starts at -1, so the first k is always taken and r.k is valid below; the strict comparison
    // keeps the earliest of equal peaks.
    if (U > K) K = U, r.k = static_cast<int>(k);
  }
  r.K = K;
  r.year = s.years[static_cast<size_t>(r.k) - 1];
  // The approximation can exceed 1 for a small K, hence the cap.
  r.p = std::min(1.0, 2 * std::exp(-6 * K * K / (nn * nn * nn + nn * nn)));
  return r;
}

TrendResult trendtest(const std::string& station, const Series& s, bool hr) {
  TrendResult r;
  r.station = station;
  r.n = static_cast<int>(s.values.size());
  if (r.n == 0) {
    r.notes.push_back("no values with years: no trend test");
    return r;
  }
  r.first_year = s.years.front();
  r.last_year = s.years.back();
  if (r.n < 3) {
    r.notes.push_back("fewer than 3 values with years: no trend test");
    return r;
  }
  r.mk = mannkendall(s.values);
  r.sen = sen(s, r.mk.var);
  r.pettitt = pettitt(s);
  if (r.n < 10) r.notes.push_back("fewer than 10 values: the normal approximation of Mann-Kendall is poor");
  if (hr && !hamedrao(s, r.sen.slope, r.mk))
    r.notes.push_back("Hamed-Rao: the variance factor is not positive; no corrected test");
  return r;
}

TrendResult trendtest(const records::Station& st, bool hr) {
  TrendResult r = trendtest(st.id, series(st), hr);
  r.unit = st.unit;
  // Replaces the general note about missing values with the actual cause.
  if (!st.years_known) r.notes = {"the record has no years: no trend test"};
  return r;
}

// A NaN p compares false, so an untested station is never significant.
bool TrendResult::significant(double level) const {
  const double p = std::isfinite(mk.hr_p) ? mk.hr_p : mk.p;
  return p < level;
}

// Each resample shuffles the years once for the whole region, so stations keep their shared years
// and the dependence between them survives. The count uses the uncorrected p.
FieldSignificance fieldsignificance(const std::vector<Series>& region, double level, int B, std::uint64_t seed) {
  FieldSignificance f;
  f.B = std::max(B, 0);
  f.seed = seed;
  std::vector<int> axis;  // every year of the region, once
  for (const Series& s : region) axis.insert(axis.end(), s.years.begin(), s.years.end());
  std::sort(axis.begin(), axis.end());
  axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
  auto count = [&](const std::vector<size_t>& perm) {
    int c = 0;
    for (const Series& s : region) {
      if (s.values.size() < 3) continue;
      // The values in the order of their permuted years.
      std::vector<std::pair<size_t, double>> moved;
      for (size_t i = 0; i < s.values.size(); ++i) {
        // The axis holds every year of the region, so the search finds the exact year and at
        // indexes its new position in perm.
        const auto at = static_cast<size_t>(std::lower_bound(axis.begin(), axis.end(), s.years[i]) - axis.begin());
        moved.emplace_back(perm[at], s.values[i]);
      }
      std::sort(moved.begin(), moved.end());
      Vec x;
      for (const auto& m : moved) x.push_back(m.second);
      c += mannkendall(x).p < level;
    }
    return c;
  };
  std::vector<size_t> perm(axis.size());
  std::iota(perm.begin(), perm.end(), size_t{0});
  for (const Series& s : region) f.stations += s.values.size() >= 3;
  if (f.stations == 0) return f;
  // perm is still the identity here, so this is the observed count; it must be taken before the
  // first shuffle.
  f.significant = count(perm);
  f.share = static_cast<double>(f.significant) / f.stations;
  std::mt19937_64 rng(seed);
  int atleast = 0;
  for (int b = 0; b < f.B; ++b) {
    std::shuffle(perm.begin(), perm.end(), rng);
    atleast += count(perm) >= f.significant;
  }
  // The observed order counts as one of the arrangements, so p cannot be 0: 49 of 999 resamples at
  // least as extreme give 50 / 1000 = 0.05.
  f.p = f.B > 0 ? (1.0 + atleast) / (f.B + 1.0) : NaN;  // no resamples: no test
  return f;
}

// An empty string means there is nothing to report: fewer than 3 values, or no finite p, as when
// all values are equal.
std::string precheckline(const Series& s, const std::string& unit) {
  if (s.values.size() < 3) return "";
  const TrendResult r = trendtest("", s);
  if (!std::isfinite(r.mk.p)) return "";
  char buf[200];
  const double decade = 10 * r.sen.slope;
  std::snprintf(buf, sizeof buf, "Mann-Kendall: p = %.2g, Sen slope %+.3g%s%s per decade (%s)", r.mk.p, decade,
                unit.empty() ? "" : " ", unit.c_str(),
                r.significant() ? "trend at the 5% level" : "no trend at the 5% level");
  return buf;
}

}  // namespace zorv::trend

// Trend and change-point tests on a record with years: Mann-Kendall (ties in
// the values, optional Hamed-Rao correction for serial correlation), Sen's
// slope with its interval, Pettitt's change point, and the field significance
// of the share of significant stations in a region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "types.hpp"

namespace zorv::trend {

// A record in time order: year t_i and value x_i (years may have gaps).
struct Series {
  std::vector<int> years;
  Vec values;
};

// The systematic record of a station with its years; empty when its years are
// unknown (then no trend test applies).
Series series(const records::Station& s);

struct MannKendall {
  double S = NaN, var = NaN, z = NaN, p = NaN;
  double tau = NaN;    // Kendall's tau-b: S / sqrt(D (D - sum t(t-1)/2)), D = n(n-1)/2
  double tau_a = NaN;  // S / D
  int ties = 0;        // tie groups among the values
  // Hamed-Rao: variance factor n/n*, corrected z* and p* (NaN when not asked).
  double hr_factor = NaN, hr_z = NaN, hr_p = NaN;
};

struct Sen {
  double slope = NaN, lower = NaN, upper = NaN;  // per year; 95% interval
};

struct Pettitt {
  double K = NaN, p = NaN;
  int k = 0;              // change after the k-th value (1-based), 0: none
  int year = records::kNoYear;  // year of the last value before the change
};

struct TrendResult {
  std::string station;
  int n = 0, first_year = records::kNoYear, last_year = records::kNoYear;
  MannKendall mk;
  Sen sen;
  Pettitt pettitt;
  std::string unit;
  std::vector<std::string> notes;  // warnings: short record, HR factor unusable ...
  bool significant(double level = 0.05) const;  // MK p (HR p* where computed) below level
};

// S, Var S with ties, z with the continuity correction, the two-sided p and tau.
MannKendall mannkendall(const Vec& x);
// Var S with the tie correction: [n(n-1)(2n+5) - sum t(t-1)(2t+5)]/18.
double mkvariance(const Vec& x);
// Hamed-Rao correction of mk on the record s detrended by Sen's slope b:
// fills hr_factor, hr_z, hr_p; false (and NaN) when the factor is not positive.
bool hamedrao(const Series& s, double b, MannKendall& mk);
// Median of the pairwise slopes (x_j - x_i)/(t_j - t_i) in the real years,
// with the interval of order statistics M1 = round((N - C)/2),
// M2 = round((N + C)/2) + 1, C = z_0.975 sqrt(Var S), rounding half to even.
Sen sen(const Series& s, double varS);
// U_k = 2 sum_{i<=k} r_i - k(n+1) on the mid-ranks r; K = max |U_k| at the
// first k attaining it; p = 2 exp(-6 K^2/(n^3 + n^2)) capped at 1.
Pettitt pettitt(const Series& s);

// All three on one station's record; hr: the Hamed-Rao correction too.
TrendResult trendtest(const std::string& station, const Series& s, bool hr = false);
TrendResult trendtest(const records::Station& st, bool hr = false);

// Share of the stations with a significant trend, and how often a region
// without trend shows a share at least as large: each resample permutes the
// years of every station (the same permutation of the year axis for all, so
// the dependence between stations is kept), B resamples from seed.
struct FieldSignificance {
  int stations = 0, significant = 0;
  double share = NaN, p = NaN;
  int B = 0;
  std::uint64_t seed = 0;
};
FieldSignificance fieldsignificance(const std::vector<Series>& region, double level = 0.05, int B = 999,
                                    std::uint64_t seed = 1);

// The station report's pre-check line, e.g. "Mann-Kendall: p = 0.03, Sen slope
// +12 m3/s per decade (trend at the 5% level)"; empty when the record has no years.
std::string precheckline(const Series& s, const std::string& unit);

}  // namespace zorv::trend

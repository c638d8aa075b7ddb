// The Bulletin 17C analysis of one record (analysis.hpp).
//
// The record model becomes EMA years as follows:
// - an exact value, a "less than" [0, high], a "greater than" [low, inf) or an
//   interval [low, high] is the year's flow interval; a row without a value
//   carries no information;
// - a year inside a threshold period has the perception threshold
//   [lower, upper]; a year of a period without a row had a flow below lower;
//   any other year is systematic, threshold [0, inf);
// - a peak is historical when coded 7 or when it lies in a period that has
//   years without a peak (a historical period). Periods that cover every year
//   with a peak are thresholds of the gauged record (crest-stage gauges), and
//   their peaks are systematic;
// - the low-outlier threshold L raises the threshold of every systematic year
//   to L and turns every systematic flow below L (zeros included) into [0, L].
#include "b17c/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "b17c/plotpos.hpp"
#include "plots/common.hpp"

namespace zorv::b17c {

namespace {

// The format must take exactly one double; text beyond 63 characters is cut off, not overrun.
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// One row with a value, in flow units. analyse rewrites it in place: historical may be set once
// the gaps of the periods are known, and exact is cleared when the low-outlier threshold censors
// the year.
struct Year {
  int year;
  double lo, hi;   // flow interval
  double tl, tu;   // perception threshold
  bool historical;
  bool exact;
};

}  // namespace

// The order matters: quantilelimits finds the median row by walking down from the first value, so
// the probabilities must stay in decreasing order. The frequency table has one row for each, in
// this order.
const std::vector<double>& bulletinaeps() {
  static const std::vector<double> a{0.995, 0.99, 0.95, 0.9, 0.8, 0.6667, 0.5, 0.4292,
                                     0.2,   0.1,  0.04, 0.02, 0.01, 0.005, 0.002};
  return a;
}

// The comparisons are written as !(x > 0) so that NaN, the default of several options, is refused
// as well.
void checkoptions(const Options& o) {
  if (o.skew == SkewMode::Weighted) {
    if (!std::isfinite(o.regionalskew) || !(o.regionalmse > 0) || !std::isfinite(o.regionalmse))
      throw std::invalid_argument("a weighted skew needs a finite regional skew and a positive, finite mean square error");
  }
  if (o.skew == SkewMode::Regional) {
    if (!std::isfinite(o.regionalskew)) throw std::invalid_argument("the regional skew must be a finite number");
    // NaN is accepted here and means that the error was not given; analyse then treats the
    // regional skew as known. A negative or infinite value is refused.
    if (std::isfinite(o.regionalmse) ? o.regionalmse < 0 : !std::isnan(o.regionalmse))
      throw std::invalid_argument("the mean square error of the regional skew must be 0 or more");
  }
  if (o.lowoutlier == LowOutlier::Fixed && !(o.threshold > 0 && std::isfinite(o.threshold)))
    throw std::invalid_argument("a low-outlier threshold must be a positive flow");
  if (!(o.level > 0 && o.level < 1)) throw std::invalid_argument("the confidence level must lie between 0 and 1");
  if (!(o.tolerance > 0) || o.maxpasses < 1) throw std::invalid_argument("EMA needs a positive tolerance and pass bound");
  if (!(o.plotting_a >= 0 && o.plotting_a < 0.5)) throw std::invalid_argument("the plotting-position constant must lie in [0, 0.5)");
}

// Unusable options throw, while an unusable record comes back as a Result with ok false and a
// reason. The order of the steps is fixed: periods, years, low outliers, the EMA fits, then the
// limits and plotting positions that need them.
Result analyse(const records::Station& s, const Options& o) {
  checkoptions(o);
  Result r;
  r.station = s.id;
  r.name = s.name;
  r.unit = s.unit;
  r.space = o.space;
  r.lowmode = o.lowoutlier;
  r.skewmode = o.skew;
  // Returns a copy of r as filled so far, so a failed result still carries the notes, periods and
  // counts gathered before the failure.
  auto fail = [&](const std::string& why) {
    r.ok = false;
    r.reason = why;
    return r;
  };

  // Threshold periods, in order and apart.
  std::vector<records::Threshold> th = s.thresholds;
  // The overlap check below compares neighbours only, which is enough once the periods are sorted
  // by start. End years are inclusive: 1900-1950 followed by 1950-1980 counts as an overlap.
  std::sort(th.begin(), th.end(), [](const auto& a, const auto& b) { return a.start_year < b.start_year; });
  for (size_t i = 0; i < th.size(); ++i) {
    const auto& t = th[i];
    if (t.start_year == records::kNoYear || t.end_year < t.start_year)
      return fail("a perception threshold period has no valid years");
    if (!(t.lower >= 0) || !(t.upper > t.lower) || std::isinf(t.lower))
      return fail("perception threshold " + std::to_string(t.start_year) + "-" + std::to_string(t.end_year) +
                  " is not a range 0 <= lower < upper");
    if (i > 0 && t.start_year <= th[i - 1].end_year)
      return fail("perception threshold periods overlap in " + std::to_string(t.start_year));
  }
  // Index of the period holding the year, or -1. At most one can match, since overlaps were
  // refused above.
  auto period = [&](int year) -> int {
    for (size_t i = 0; i < th.size(); ++i)
      if (year >= th[i].start_year && year <= th[i].end_year) return static_cast<int>(i);
    return -1;
  };

  // Years with a value.
  std::vector<Year> ys;
  // Runs parallel to ys: entry k is the period index of ys[k], or -1. Both are pushed together,
  // and the plotting loop at the end relies on that.
  std::vector<int> ofperiod;
  std::vector<double> recorded(th.size(), 0);
  int missing = 0;
  for (const auto& ob : s.obs) {
    Year y{ob.year, 0, 0, 0, INFINITY, ob.has("7"), false};
    switch (ob.kind) {
      case records::Kind::Exact: y.lo = y.hi = ob.value; y.exact = true; break;
      case records::Kind::Below: y.lo = 0; y.hi = ob.high; break;
      case records::Kind::Above: y.lo = ob.low; y.hi = INFINITY; break;
      case records::Kind::Interval: y.lo = ob.low; y.hi = ob.high; break;
      // The continue belongs to the loop over the rows, so a missing row enters neither ys nor
      // ofperiod.
      case records::Kind::Missing: ++missing; continue;
    }
    if (std::isnan(y.lo) || std::isnan(y.hi) || y.lo < 0 || y.hi < y.lo || std::isinf(y.lo))
      return fail("the flow of " + std::to_string(ob.year) + " is not a valid value or interval");
    // Without known years no row can be matched to a period, and each keeps the systematic
    // threshold [0, inf).
    const int p = s.years_known ? period(ob.year) : -1;
    if (p >= 0) {
      y.tl = th[static_cast<size_t>(p)].lower;
      y.tu = th[static_cast<size_t>(p)].upper;
      recorded[static_cast<size_t>(p)] += 1;
    }
    ys.push_back(y);
    ofperiod.push_back(p);
  }
  if (missing > 0) r.notes.push_back(std::to_string(missing) + " years without a value carry no information");
  for (size_t i = 0; i < th.size(); ++i) {
    // Computed in double so that extreme years cannot overflow an int, then capped to fit one. The
    // period 1900-1949 with 3 peaks gives 50 - 3 = 47 unrecorded years. Rows are counted, not
    // distinct years, so the result can be negative; later steps use positive counts only.
    const double len = static_cast<double>(th[i].end_year) - th[i].start_year + 1;
    r.periods.push_back({th[i].start_year, th[i].end_year, th[i].lower, th[i].upper,
                         static_cast<int>(std::min(len - recorded[i], 1e9))});
  }
  // This needs its own pass: whether a period has gaps is known only after every row has been
  // counted. One gap makes all peaks of the period historical, which keeps them out of the
  // low-outlier test.
  for (size_t i = 0; i < ys.size(); ++i) {
    const int p = ofperiod[i];
    if (p >= 0 && r.periods[static_cast<size_t>(p)].unrecorded > 0) ys[i].historical = true;
    if (ys[i].historical && p < 0)
      r.notes.push_back("historic peak of " + std::to_string(ys[i].year) + " has no threshold period: threshold [0, inf)");
  }

  // Summary of the input.
  r.firstyear = INT32_MAX;
  r.lastyear = INT32_MIN;
  // These extremes give way to the first year compared with them. They are replaced further down
  // when there is no systematic year or the years are unknown.
  r.systematicfirst = INT32_MAX;
  r.systematiclast = INT32_MIN;
  for (const Year& y : ys) {
    r.firstyear = std::min(r.firstyear, y.year);
    r.lastyear = std::max(r.lastyear, y.year);
    if (!y.historical) {
      ++r.systematicyears;
      r.systematicfirst = std::min(r.systematicfirst, y.year);
      r.systematiclast = std::max(r.systematiclast, y.year);
      if (y.exact && y.lo == 0) ++r.zeros;
    }
  }
  // A period can begin before the first peak or end after the last one, so it widens the span of
  // the record.
  for (const auto& p : r.periods) {
    r.firstyear = std::min(r.firstyear, p.start);
    r.lastyear = std::max(r.lastyear, p.end);
  }
  if (ys.empty()) return fail("the record has no values");
  if (!s.years_known || r.firstyear == records::kNoYear)
    r.firstyear = r.lastyear = r.systematicfirst = r.systematiclast = records::kNoYear;
  if (r.systematicyears == 0) r.systematicfirst = r.systematiclast = 0;

  // Low outliers: the test on the systematic exact peaks.
  std::vector<double> sample;
  double minpositive = INFINITY;
  for (const Year& y : ys)
    if (!y.historical && y.exact) {
      // Only exact systematic flows enter the test, zeros included. The smallest positive one is
      // kept as a fallback threshold for zeros.
      sample.push_back(y.lo);
      if (y.lo > 0) minpositive = std::min(minpositive, y.lo);
    }
  // With a fixed threshold or none, the test runs for the report alone, and its threshold is not
  // applied.
  if (o.lowoutlier == LowOutlier::Auto || o.reporttest) r.mgbt = mgbt(sample);
  switch (o.lowoutlier) {
    case LowOutlier::Auto: r.lowthreshold = r.mgbt.threshold; break;
    case LowOutlier::Fixed: r.lowthreshold = o.threshold; break;
    case LowOutlier::None: r.lowthreshold = 0; break;
  }
  // Zeros are always below the threshold (log space).
  if (o.space == Space::Log10 && r.zeros > 0 && !(r.lowthreshold > 0)) {
    // A zero has no logarithm, so it has to be censored even when no threshold was set. For flows
    // 0, 0, 12, 40 the threshold becomes 12: both zeros turn into [0, 12], and 12 itself stays
    // exact because the comparison below is strict.
    if (!std::isfinite(minpositive)) return fail("every systematic flow is zero");
    r.lowthreshold = minpositive;
    r.warnings.push_back("zero flows are censored below the smallest nonzero flow, " + fmt("%g", minpositive));
  }
  for (const std::string& w : r.mgbt.warnings) r.warnings.push_back("low-outlier test: " + w);
  const double L = r.lowthreshold;
  for (Year& y : ys) {
    if (y.historical || !(L > 0)) continue;
    y.tl = std::max(y.tl, L);
    // Only a year lying wholly below L is censored. With L = 50 an interval [10, 40] becomes [0,
    // 50], while [20, 80] is kept as it is. lowcount counts the exact flows alone.
    if (y.hi < L) {
      if (y.exact) ++r.lowcount;
      y.lo = 0;
      y.hi = L;
      y.exact = false;
    }
  }

  // EMA years in the analysis variable.
  const bool logs = o.space == Space::Log10;
  auto tx = [&](double q) { return logs ? std::log10(q) : q; };
  // The lower bound becomes -inf in real space too, so a "less than" year is open to the left in
  // both spaces.
  auto lowx = [&](double q) { return q > 0 ? tx(q) : -INFINITY; };  // a lower bound of 0: "less than"
  auto highx = [&](double q) { return std::isinf(q) ? INFINITY : tx(q); };
  EmaData d;
  // Years with equal spans are merged into one entry with a count, so EMA evaluates each distinct
  // interval once per pass.
  std::map<Span, double> iv, tg;
  for (const Year& y : ys) {
    if (y.exact) {
      if (logs && !(y.lo > 0)) return fail("a zero flow is left above the low-outlier threshold");
      d.exact.push_back(tx(y.lo));
    } else {
      iv[{lowx(y.lo), highx(y.hi)}] += 1;
    }
    // Every year with a value adds its threshold, censored or not, and the unrecorded years add
    // theirs below. The threshold counts therefore sum to the same n as the exact values and
    // intervals.
    tg[{lowx(y.tl), highx(y.tu)}] += 1;
  }
  for (const auto& p : r.periods) {
    if (p.unrecorded <= 0) continue;
    iv[{-INFINITY, lowx(p.lower)}] += p.unrecorded;
    tg[{lowx(p.lower), highx(p.upper)}] += p.unrecorded;
  }
  d.intervals.assign(iv.begin(), iv.end());
  d.thresholds.assign(tg.begin(), tg.end());
  r.n = d.n();
  r.ne = d.ne();

  // The largest value of X, for the negative-skew guard.
  double xmax = -INFINITY;
  for (double x : d.exact) xmax = std::max(xmax, x);
  // A "greater than" year or an interval is known to reach at least its lower bound, so that bound
  // counts as an observed value.
  for (const auto& [span, count] : d.intervals)
    if (std::isfinite(span.lo)) xmax = std::max(xmax, span.lo);
  // Takes a candidate skew g with the mean and sd of m, and returns g unchanged when the guard is
  // off.
  auto guard = [=, on = o.skewguard](const Moments& m, double g) { return on ? guardedskew({m.mean, m.sd, g}, xmax) : g; };

  // The station fit comes first in every mode, because its skew gives the mean square error that
  // weights the second fit.
  const EmaFit st = ema(d, o.tolerance, o.maxpasses, [&](const Moments& m) { return guard(m, m.skew); });
  r.passes = st.passes;
  if (!st.ok) return fail(st.reason);
  Moments fitted = st.m;
  r.stationmse = skewmse(st.m.skew, r.n);
  SkewWeight sw;
  if (o.skew != SkewMode::Station) {
    r.regionalskew = o.regionalskew;
    r.regionalmse = o.regionalmse;
    std::function<double(const Moments&)> rule;
    if (o.skew == SkewMode::Weighted) {
      // Each skew is weighted by the other's error, so the more certain one counts more. With mg =
      // 0.1, mr = 0.3, a station skew of 0.2 and a regional one of -0.1, the result is (0.06 -
      // 0.01) / 0.4 = 0.125. mg stays fixed during the fit while m.skew moves with each pass.
      const double mg = r.stationmse, mr = o.regionalmse, gr = o.regionalskew;
      rule = [=](const Moments& m) { return guard(m, (mr * m.skew + mg * gr) / (mr + mg)); };
      sw = {SkewWeight::Weighted, mr};
    } else {
      const double gr = o.regionalskew;
      rule = [=](const Moments& m) { return guard(m, gr); };
      sw = {SkewWeight::Regional, std::isnan(o.regionalmse) ? 0 : o.regionalmse};
      if (std::isnan(o.regionalmse)) r.warnings.push_back("regional skew without its mean square error: limits take it as known");
    }
    const EmaFit wf = ema(d, o.tolerance, o.maxpasses, rule);
    r.passes += wf.passes;
    if (!wf.ok) return fail(wf.reason + " (with the " + (o.skew == SkewMode::Weighted ? "weighted" : "regional") + " skew)");
    fitted = wf.m;
    if (o.skew == SkewMode::Weighted) r.weightedskew = wf.m.skew;
  }
  if (o.skewguard && fitted.skew < -0.1) {
    // The guard holds the skew at -1.41 or at the bound of the largest value.
    const double bound = fitted.mean - 2 * fitted.sd / fitted.skew;
    // The exact comparison works because guardedskew returns the constant -1.41 itself; the other
    // bound goes through a division and needs a tolerance.
    r.skewguarded = fitted.skew == -1.41 || std::fabs(bound - xmax) <= 1e-9 * std::max(1.0, std::fabs(xmax));
    if (r.skewguarded) r.warnings.push_back("the negative-skew guard holds the skew at " + fmt("%.6f", fitted.skew));
  }
  r.stationfit = st.m;
  r.fit = fitted;
  r.ok = true;

  // Frequency table.
  auto back = [&](double x) { return logs ? std::pow(10.0, x) : x; };
  // The limits take the thresholds, not the intervals: the variance depends on what could have
  // been observed.
  const auto limits = quantilelimits(fitted, d.thresholds, sw, bulletinaeps(), o.level);
  for (const QuantileLimits& q : limits) r.table.push_back({q.aep, back(q.x), back(q.lower), back(q.upper), q.var});
  std::string nolimits;
  for (const QuantileLimits& q : limits)
    if (q.nu < 1) nolimits += (nolimits.empty() ? "" : ", ") + plotting::shortnum(q.aep);
  if (!nolimits.empty())
    r.warnings.push_back("no confidence limits at AEP " + nolimits +
                         ": their degrees of freedom fall below 1 (the variance of the quantile's standard error "
                         "outweighs the quantile's own)");
  // The first row speaks for all, as quantilelimits gives every row the same flag.
  if (!limits.empty() && limits.front().linearized)
    r.warnings.push_back("confidence limits by the delta method: the quadrature map of the moments' variance has no root on its branch here");

  // Plotting positions, with the thresholds as read (before the low-outlier threshold).
  std::vector<PlotYear> py;
  {
    // k steps through ys beside the rows and must skip the same missing ones. The flows are read
    // from the rows again because censoring has overwritten those in ys.
    size_t k = 0;
    for (const auto& ob : s.obs) {
      if (ob.kind == records::Kind::Missing) continue;
      const Year& y = ys[k];
      const int p = ofperiod[k];
      const double tl = p >= 0 ? th[static_cast<size_t>(p)].lower : 0;
      double lo = ob.kind == records::Kind::Below ? 0 : (ob.kind == records::Kind::Exact ? ob.value : ob.low);
      // A "greater than" value has no finite upper end, so it is plotted at its lower bound.
      double hi = ob.kind == records::Kind::Above ? ob.low : (ob.kind == records::Kind::Exact ? ob.value : ob.high);
      const bool rec = ob.kind != records::Kind::Below;
      py.push_back({tl, rec ? 0.5 * (lo + hi) : hi, rec, 1});
      r.plotted.push_back({y.year, ob.kind == records::Kind::Exact ? ob.value : 0.5 * (lo + hi), lo, hi, std::nan(""), y.historical,
                           !y.historical && L > 0 && hi < L});
      ++k;
    }
  }
  // Unrecorded years go in after all the plotted ones, so the first positions in pp still match
  // r.plotted by index.
  for (const auto& p : r.periods)
    if (p.unrecorded > 0) py.push_back({p.lower, p.lower, false, static_cast<double>(p.unrecorded)});
  const std::vector<double> pp = plottingpositions(py, o.plotting_a);
  for (size_t i = 0; i < r.plotted.size(); ++i) r.plotted[i].aep = pp[i];
  return r;
}

}  // namespace zorv::b17c

// The systematic annual maxima of a station.
//
// The rule: an observation belongs to the systematic record when its value is
// exact and neither its codes nor its year say it comes from outside
// systematic observation or from an event that is not a flood of the river as
// it is. Left out, each under the first reason that applies:
//   a year without a value (Missing),
//   code 7 (historic peak) and code O (opportunistic value): outside systematic collection,
//   a year of a historical period: a threshold period (lower > 0) with a year
//   without a row, where only floods above the threshold were noted (a value
//   there was recorded because it was large); a period with a row in every
//   year censored nothing and its values stay systematic,
//   code 3 (dam failure): not a natural flood,
//   code 4 or a value known only from above (less than), code 8 or a value
//   known only from below (greater than), and an interval: not exact.
// Kept, with their codes: 1 (maximum daily average), 2 (estimate), 5 and 6
// (regulation or diversion), 9 (snowmelt, hurricane, ice jam, debris dam),
// A, B, Bd, Bm (date not exact), C (urbanisation and other changes), D (base
// discharge changed), E (only the annual maximum available), F (another
// agency), R (revised), and any code not named here. A zero is a real value.

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "records/record.hpp"

namespace zorv::records {

namespace {

enum Reason {
  kMissing, kHistoric, kOpportunistic, kPeriod, kDamFailure, kLessThan, kGreaterThan, kInterval, kReasons, kKept
};

Reason reason(const Observation& o, bool historical_period) {
  if (o.kind == Kind::Missing) return kMissing;
  if (o.has("7")) return kHistoric;
  if (o.has("O")) return kOpportunistic;
  if (historical_period) return kPeriod;
  if (o.has("3")) return kDamFailure;
  if (o.kind == Kind::Below || o.has("4")) return kLessThan;
  if (o.kind == Kind::Above || o.has("8")) return kGreaterThan;
  if (o.kind == Kind::Interval || !std::isfinite(o.value)) return kInterval;
  return kKept;
}

// Singular and plural of each reason's phrase.
constexpr std::array<std::array<const char*, 2>, kReasons> kPhrase = {{
    {"year without a value", "years without a value"},
    {"historic peak", "historic peaks"},
    {"opportunistic peak", "opportunistic peaks"},
    {"peak of a historical period", "peaks of a historical period"},
    {"dam-failure peak", "dam-failure peaks"},
    {"less-than value", "less-than values"},
    {"greater-than value", "greater-than values"},
    {"interval value", "interval values"},
}};

// The historical periods, by start: threshold periods (lower > 0) with a year
// that has no row (a station's years are distinct).
std::vector<std::pair<int, int>> historical_periods(const Station& s) {
  std::vector<int> years;
  for (const auto& o : s.obs) years.push_back(o.year);
  std::sort(years.begin(), years.end());
  std::vector<std::pair<int, int>> out;
  for (const auto& t : s.thresholds) {
    const auto first = std::lower_bound(years.begin(), years.end(), t.start_year);
    const auto last = std::upper_bound(years.begin(), years.end(), t.end_year);
    const auto covered = static_cast<long long>(std::distance(first, last));
    if (t.lower > 0 && covered < static_cast<long long>(t.end_year) - t.start_year + 1)
      out.emplace_back(t.start_year, t.end_year);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether year lies in one of the periods (sorted by start, not overlapping).
bool within(const std::vector<std::pair<int, int>>& periods, int year) {
  auto it = std::upper_bound(periods.begin(), periods.end(), std::pair<int, int>(year, std::numeric_limits<int>::max()));
  return it != periods.begin() && std::prev(it)->second >= year;
}

}  // namespace

Systematic systematic(const Station& s) {
  Systematic out;
  std::array<int, kReasons> count{};
  const auto historical = historical_periods(s);
  for (size_t i = 0; i < s.obs.size(); ++i) {
    const Observation& o = s.obs[i];
    const Reason r = reason(o, s.years_known && within(historical, o.year));
    out.reason.push_back(r == kKept ? "" : kPhrase[r][0]);
    if (r != kKept) {
      ++count[r];
      continue;
    }
    out.values.push_back(o.value);
    out.years.push_back(o.year);
    out.index.push_back(i);
  }
  for (int r = 0; r < kReasons; ++r)
    if (count[r] > 0) out.left_out.push_back(std::to_string(count[r]) + " " + kPhrase[r][count[r] == 1 ? 0 : 1]);
  return out;
}

std::string Systematic::summary() const {
  if (left_out.empty()) return "";
  std::string s;
  for (size_t i = 0; i < left_out.size(); ++i) {
    if (i > 0) s += i + 1 == left_out.size() ? " and " : ", ";
    s += left_out[i];
  }
  return s + " left out of the systematic record";
}

}  // namespace zorv::records

// The record model: per station and water year a value or an interval, its
// qualification codes, and the perception thresholds by period. Readers
// (station file, USGS RDB and WATSTORE peak files, the CSV form) fill it; the
// systematic annual maxima that the ordinary analyses use are derived from it
// by systematic() (records.cpp documents the rule).
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zorv::records {

inline constexpr int kNoYear = std::numeric_limits<int>::min();

// What is known of one year's peak: it lies in [low, high].
enum class Kind {
  Exact,     // low == high == the value
  Below,     // "less than": [0, high]
  Above,     // "greater than": [low, inf)
  Interval,  // low < high, both finite, low not 0: e.g. a historical estimate range
  Missing,   // a year with a row but no value (no information)
};

struct Observation {
  int year = kNoYear;               // water year; kNoYear when the source has none
  Kind kind = Kind::Exact;
  double value = std::numeric_limits<double>::quiet_NaN();  // the point value if the source gives one
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::string> codes;   // as the agency gives them ("7", "B", "6")
  std::string date;                 // YYYY-MM-DD or YYYY-MM, empty when unknown
  int year_last_peak = kNoYear;     // "highest since" year (USGS), kNoYear when absent
  std::vector<double> covariates;   // one per Station::covariate_names, NaN where empty

  bool has(const std::string& code) const {
    for (const auto& c : codes)
      if (c == code) return true;
    return false;
  }
};

// In every year of [start_year, end_year] a flood in [lower, upper] would have
// been recorded; a covered year without an observation had a flood below lower.
struct Threshold {
  int start_year = kNoYear;
  int end_year = kNoYear;
  double lower = 0;
  double upper = std::numeric_limits<double>::infinity();
};

struct Station {
  std::string id;                   // text: leading zeros kept ("01134500")
  std::string name;                 // empty when the source has none
  std::string unit;                 // flow unit where the source says it ("cfs", "m3/s"), else empty
  bool years_known = true;          // false for the bare station file
  std::vector<Observation> obs;     // increasing years (or file order when years are unknown)
  std::vector<Threshold> thresholds;
  std::vector<std::string> covariate_names;
};

struct Collection {
  std::string name;                 // region name (station file's first line) or the file's stem
  std::string format;               // "station", "csv", "rdb", "watstore"
  std::vector<Station> stations;
};

// The systematic annual maxima of a station and what was left out of them.
struct Systematic {
  std::vector<double> values;       // in year order
  std::vector<int> years;           // same length; kNoYear entries when years are unknown
  std::vector<size_t> index;        // same length: the position in Station::obs of each value
  std::vector<std::string> reason;  // one per Station::obs: why it is left out ("historic peak"), "" when kept
  std::vector<std::string> left_out;  // one phrase per kind, e.g. "2 historic peaks"
  std::string summary() const;      // "2 historic peaks and 1 dam-failure peak left out of the systematic record", or ""
};

// The one rule that derives the systematic annual maxima (records.cpp).
Systematic systematic(const Station& s);

}  // namespace zorv::records

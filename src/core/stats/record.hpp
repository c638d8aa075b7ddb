// Helpers shared by the statistics: one station's record, estimator names.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "types.hpp"

namespace zorv {

inline std::string lowercase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Rows 1..nobs(i) of column i. A count that is not a valid row count reads
// only the rows that exist (none for a negative or NaN count).
inline Vec stationrecord(const Matrix& obs, const Vec& nobs, size_t i) {
  const double c = nobs[i];
  if (!(c > 0) || static_cast<Eigen::Index>(i) >= obs.cols()) return {};
  const auto n = static_cast<Eigen::Index>(std::min(std::floor(c), static_cast<double>(obs.rows())));
  Vec x(static_cast<size_t>(n));
  for (Eigen::Index k = 0; k < n; ++k) x[static_cast<size_t>(k)] = obs(k, static_cast<Eigen::Index>(i));
  return x;
}

}  // namespace zorv

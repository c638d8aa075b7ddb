// The tables of the station report and the distribution comparison as table
// models (plots/table.hpp), the same numbers as their report lines.
#pragma once

#include "analysis/compare.hpp"
#include "analysis/station.hpp"
#include "hypothesis/fittable.hpp"
#include "plots/table.hpp"

namespace zorv {

// The quantile table of a station: T, P, the regional (index-flood) and
// at-site quantiles, the empirical one, SE and, when shown, the interval.
Table quantiletable(const StationResult& r);
// The fit table of a comparison, in its ranked order.
Table fittable(const FitTable& t);
// The fit test's verdict at each station tested: chi-square and
// Kolmogorov-Smirnov statistics with their p-values and the verdict.
Table verdicttable(const std::vector<StationVerdict>& v, const std::string& dist);

}  // namespace zorv

// The trend results as tables for the window's table view: one row per
// station of the trend tests, one row per year and T of the effective levels.
#pragma once

#include <string>
#include <vector>

#include "plots/table.hpp"
#include "trend/report.hpp"
#include "trend/trendtests.hpp"

namespace zorv::trend {

// Station, n, years, Mann-Kendall S, z, p, tau, Sen slope with its interval,
// Pettitt K, the year of the change and its p (the Hamed-Rao z* and p* when computed).
Table trendtable(const std::vector<TrendResult>& r, const std::string& title);
// The effective return levels of the non-stationary fit with their SE and intervals.
Table leveltable(const NsReport& r);

}  // namespace zorv::trend

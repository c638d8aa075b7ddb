// The Bulletin 17C result as tables for the window's table view: the
// frequency table and the low-outlier test of each order statistic.
#pragma once

#include "b17c/analysis.hpp"
#include "plots/table.hpp"

namespace zorv::b17c {

// AEP, return period, estimate and its confidence limits, one row per AEP.
Table frequencytable(const Result& r);
// The Multiple Grubbs-Beck test: rank, flow, omega, p and whether the flow
// lies below the threshold used.
Table mgbttable(const Result& r);

}  // namespace zorv::b17c

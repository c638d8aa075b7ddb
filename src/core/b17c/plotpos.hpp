// Plotting positions of systematic and historical peaks (Hirsch & Stedinger 1987).
//
// Thresholds T_1 < ... < T_m (the lower perception thresholds met), pe_(m+1) = 0.
// For j = m .. 1, over the years whose threshold is at most T_j:
//   A_j = recorded peaks in [T_j, T_(j+1)),  B_j = years with a flow below T_j,
//   pe_j = pe_(j+1) + (1 - pe_(j+1)) A_j / (A_j + B_j)
// and the peak of rank r (1 = largest) in band j has exceedance probability
//   pe_(j+1) + (pe_j - pe_(j+1)) (r - a) / (A_j + 1 - 2a).
#pragma once

#include <vector>

namespace zorv::b17c {

struct PlotYear {
  double threshold;  // lower perception threshold of the year
  double value;      // a recorded peak (an interval's midpoint); for a year known only below: its upper bound
  bool recorded;     // false: the flow is only known to lie below value
  double count = 1;  // years alike (the unrecorded years of a period)
};

// Exceedance probability of every recorded year, NaN for the others and for
// a peak below its own threshold.
std::vector<double> plottingpositions(const std::vector<PlotYear>& years, double a);

}  // namespace zorv::b17c

// Plotting positions with perception thresholds (plotpos.hpp).
#include "b17c/plotpos.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorv::b17c {

std::vector<double> plottingpositions(const std::vector<PlotYear>& years, double a) {
  std::vector<double> pp(years.size(), std::nan(""));
  std::vector<double> T;
  for (const PlotYear& y : years) T.push_back(y.threshold);
  std::sort(T.begin(), T.end());
  T.erase(std::unique(T.begin(), T.end()), T.end());
  double peabove = 0;  // pe_(j+1)
  // Goes from the highest threshold down, since each band's probability builds on the one above
  // it. The test before the decrement lets the unsigned index stop at 0.
  for (size_t j = T.size(); j-- > 0;) {
    const double lo = T[j], hi = j + 1 < T.size() ? T[j + 1] : INFINITY;
    std::vector<size_t> band;
    double B = 0;
    for (size_t i = 0; i < years.size(); ++i) {
      const PlotYear& y = years[i];
      if (y.threshold > lo) continue;
      // A recorded peak at or above hi enters neither count, having been met in a higher band.
      if (y.recorded && y.value >= lo && y.value < hi && y.value >= y.threshold) band.push_back(i);
      else if (y.recorded ? y.value < lo : y.value <= lo) B += y.count;
    }
    const double A = static_cast<double>(band.size());
    // With peabove = 0.1, A = 4 and B = 6, pe = 0.1 + 0.9 * 0.4 = 0.46.
    const double pe = A + B > 0 ? peabove + (1 - peabove) * A / (A + B) : peabove;
    // Rank by value, largest first; ties keep year order.
    std::stable_sort(band.begin(), band.end(), [&](size_t x, size_t y) { return years[x].value > years[y].value; });
    // Continuing with a = 0.4, the largest peak gets 0.1 + 0.36 * 0.6 / 4.2 = 0.151.
    for (size_t r = 0; r < band.size(); ++r)
      pp[band[r]] = peabove + (pe - peabove) * (static_cast<double>(r + 1) - a) / (A + 1 - 2 * a);
    peabove = pe;
  }
  return pp;
}

}  // namespace zorv::b17c

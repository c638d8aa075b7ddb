// Regional homogeneity test on the coefficients of variation.
#pragma once

#include "shell/station.hpp"

namespace zorv {

struct Wiltshire {
  double s = NaN;    // statistic
  double V = NaN;    // weighted mean jackknife variance, scaled to one year
  double cvo = NaN;  // regional weighted Cv
};

Wiltshire wiltshir2(const StationTable& t);

}  // namespace zorv

// The confidence intervals of a station report: computed when the settings
// ask for them, over the plotting grid (the band of the probability plot)
// and the probabilities of the quantile table.
#pragma once

#include <string>

#include "analysis/settings.hpp"
#include "distributions/family.hpp"
#include "shell/report.hpp"
#include "uncertainty/censored.hpp"
#include "uncertainty/intervals.hpp"

namespace zorv {

struct StationCi {
  int method = 0;         // as CiSettings::method; 0: none asked for
  double level = 0.9;
  std::uint64_t seed = 0;
  QuantileIntervals iv;   // at f = the grid points, then the table's probabilities
  size_t ngrid = 0;       // how many of iv.f are grid points
  bool shown() const { return method != 0 && iv.ok(); }
  // The band legend: "90% bootstrap CI", "90% profile CI".
  std::string legend() const;
};

// Intervals of the at-site fit spara (method meth) of the record x at grid,
// then table. Profile likelihood for ML fits only (else a note).
// history: the sample of a fit of historical and censored values, whose
// likelihood the profile then takes (the bootstrap, which resamples the
// systematic values, gives none for it).
StationCi stationci(const CiSettings& ci, const Family& fam, int meth, int bias, double a, double b, const Vec& spara,
                    const Vec& x, const Vec& grid, const Vec& table, const CensoredSample* history = nullptr);

// The header of the quantile table, with the two interval columns when shown.
std::string quantileheader(const StationCi& c);
// The line under the quantile table: how the intervals were made, or why
// there are none. Nothing when none were asked for.
void printcinote(ReportSink& out, const StationCi& c);

}  // namespace zorv

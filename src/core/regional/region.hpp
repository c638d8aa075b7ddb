// The regional L-moment procedure on a station table: site L-moments,
// discordancy, heterogeneity, goodness of fit, the growth curve and its
// accuracy, computed once into a RegionResult that the report, the JSON and
// the diagram render.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plots/lmomdiagram.hpp"
#include "regional/accuracy.hpp"
#include "regional/candidates.hpp"
#include "regional/regtest.hpp"
#include "shell/station.hpp"

namespace zorv::regional {

struct RegionOptions {
  int nsim = 1000;                         // simulated regions, for H/Z and for the accuracy each
  std::uint64_t seed = defaultseed;
  std::optional<Dist> dist;                // growth curve family; none: chosen by Z
  std::vector<double> T{10, 20, 50, 100, 200};  // return periods, F = 1 - 1/T
  double rho = 0;                          // intersite correlation of the accuracy simulation
  int threads = 0;                         // 0: all cores
  Progress progress;                       // fraction of both simulations done; false cancels
};

// The most values the simulations may draw (nsim x the region's values), about
// five minutes of one core.
inline constexpr double maxwork = 2e10;

// Checks the options; the message of the first one out of range, empty when
// all are fine.
std::string checkoptions(const RegionOptions& o);

struct Excluded {
  double id = 0;
  std::string reason;
};

struct RegionResult {
  std::string region;
  std::vector<Site> sites;          // the sites analysed, file order
  std::vector<Excluded> excluded;   // the sites left out and why
  std::vector<double> D;
  double Dcrit = 3;
  std::vector<bool> discordant;     // D_i > Dcrit
  RegionalTest test;
  Dist dist = Dist::gev;            // of the growth curve
  bool given = false;               // dist chosen by the user
  bool accepted = false;            // dist accepted by its Z
  std::array<Fitted, 5> curves;     // the five candidates' growth curves
  std::array<double, 3> zorvgev{};  // the GEV growth curve as the program's gev [u, alpha, k]
  std::vector<double> T, F;
  std::optional<Accuracy> accuracy;
  std::string accuracyreason;       // why there is no accuracy table
  double rho = 0;
};

// The part without simulations: site L-moments, the sites left out,
// discordancy and the regional average (r.test.avg); nothing simulated.
RegionResult siteregion(const StationTable& table);

// Throws std::invalid_argument for options out of range, Cancelled when the
// progress says so. A region without a usable site gives a result with no
// sites and reasons.
RegionResult analyseregion(const StationTable& table, const RegionOptions& options);

// The text report, one string per line.
std::vector<std::string> regionreport(const RegionResult& r);

// The diagram's data from the result.
LmomDiagramData diagramdata(const RegionResult& r);

}  // namespace zorv::regional

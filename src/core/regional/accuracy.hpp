// The regional growth curve and its accuracy by simulation (Hosking and
// Wallis, ch. 6): index flood = at-site mean, growth curve = the candidate
// fitted to the record-length weighted (1, t^R, t3R).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regional/candidates.hpp"
#include "regional/regtest.hpp"
#include "regional/simulation.hpp"

namespace zorv::regional {

// The growth curve of d fitted to the region's average L-moments.
Fitted growthcurve(Dist d, const RegionalAverage& avg);

// The simulated region: site i has n[i] values of the distribution `dist`
// with L-moments (1, lcv[i], t3), equicorrelated between sites with rho in
// [0, 1) (the values of a year share one normal factor), no serial
// correlation.
struct World {
  Dist dist = Dist::gev;
  double t3 = 0;
  std::vector<double> lcv;
  std::vector<int> n;
  double rho = 0;
};

// Accuracy of one quantity at one F: relative bias, relative RMSE, and the
// 90% error bounds estimate/U95 <= true <= estimate/L05 from the 5% and 95%
// points L05, U95 of the ratio estimate/true over the simulations.
struct Bounds {
  double bias = 0, rmse = 0, lower = 0, upper = 0;
};

struct Accuracy {
  std::vector<double> F;
  std::vector<double> growth;               // q̂(F) of the data
  std::vector<Bounds> curve;                // of the growth curve, per F
  std::vector<std::vector<Bounds>> sites;   // of each site's quantile l1_i q̂(F), [site][F]
  std::vector<double> siteaverage;          // RMSE of the site quantiles averaged over sites, per F
  int nsim = 0;
  int failed = 0;                           // replicates whose growth curve could not be fitted
  std::uint64_t seed = defaultseed;
};

// Simulates nsim regions of `world`, fits `fit` to each by the regional
// L-moment algorithm and compares with the world's growth curves at F.
// qhat is the data's growth curve and l1 the data's site means (the
// estimates the bounds are put around); sizes as world.n. Growth curve
// RMSE and bias pool all sites and simulations; its bounds use the ratio to
// the harmonic mean of the sites' true growth curves. Throws
// std::invalid_argument for an inconsistent world or a run that would hold
// too many values, Cancelled when progress says so.
Accuracy simulateaccuracy(const World& world, Dist fit, const std::vector<double>& F, const Fitted& qhat,
                          const std::vector<double>& l1, int nsim, std::uint64_t seed = defaultseed,
                          int threads = 0, const Progress& progress = {});

// Largest nsim x sites x probabilities that simulateaccuracy accepts.
inline constexpr double maxstored = 4e7;

// Sample quantile of type 6 (position p (n + 1)); reorders the values.
double samplequantile(std::vector<double>& values, double p);

}  // namespace zorv::regional

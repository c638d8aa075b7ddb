// Screening and testing a region (Hosking and Wallis, ch. 3-5): discordancy
// D_i, heterogeneity H1-H3 against simulated kappa regions, and the
// goodness-of-fit Z of the five candidates.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "regional/candidates.hpp"
#include "regional/kappa.hpp"
#include "regional/simulation.hpp"

namespace zorv::regional {

// One site's record length and unbiased sample L-moments (t = l2/l1).
struct Site {
  double id = 0;
  int n = 0;
  double l1 = 0, l2 = 0, t = 0, t3 = 0, t4 = 0, t5 = 0;
};

// Record-length weighted averages t^R = Σ n_i t_i / Σ n_i and so on.
struct RegionalAverage {
  double t = 0, t3 = 0, t4 = 0, t5 = 0;
};
RegionalAverage regionalaverage(const std::vector<Site>& sites);

// D_i = (N/3) (u_i - ū)' A^-1 (u_i - ū), u_i = (t, t3, t4), ū the unweighted
// mean and A the matrix of sums of squares and products. Every D_i is 1 for
// N <= 3; all NaN when A is singular.
std::vector<double> discordancy(const std::vector<Site>& sites);
// Critical value of D_i at the 10% level (fivepercent: at 5%) for N sites;
// 3 (4) for N <= 4 and N >= 15 (19).
double dcrit(int N, bool fivepercent = false);

// V1 (weighted s.d. of t), V2 (mean distance in (t, t3)), V3 (in (t3, t4)),
// about the region's own weighted means.
std::array<double, 3> vstatistics(const std::vector<Site>& sites, const RegionalAverage& avg);

// H_j = (V_j - mean)/sd over simulated homogeneous regions.
struct Heterogeneity {
  std::array<double, 3> V{}, mean{}, sd{}, H{};
};
// "acceptably homogeneous" (H < 1), "possibly heterogeneous" (1 <= H < 2),
// "definitely heterogeneous" (H >= 2); "not defined" for NaN.
std::string verdict(double H);

// Z = (tau4^DIST - t4R + B4)/sigma4, accepted at |Z| <= 1.64.
struct GoodnessOfFit {
  Dist dist = Dist::gev;
  double tau4 = 0, Z = 0;
  bool accepted = false;
};

struct RegionalTest {
  RegionalAverage avg;
  RegionalKappa kappa;     // fitted to (1, t^R, t3R, t4R)
  Heterogeneity het;
  double B4 = 0, sigma4 = 0;  // bias and s.d. of the simulated regional t4
  std::array<GoodnessOfFit, 5> gof{};
  int nsim = 0;
  std::uint64_t seed = defaultseed;
  std::string reason;      // why the simulation could not be made (NaN results then)
};

// Simulates nsim regions of the sites' record lengths from the regional
// kappa (sorted uniforms from exponential spacings through its tabulated quantile), independent
// values throughout, each region with its own random stream, and forms H and
// Z. nsim >= 2. Throws Cancelled when progress says so.
RegionalTest regtest(const std::vector<Site>& sites, int nsim, std::uint64_t seed = defaultseed, int threads = 0,
                     const Progress& progress = {});

// The accepted candidate of smallest |Z|; failing that, the candidate of
// smallest |Z| (accepted false then).
Dist choosedist(const RegionalTest& r, bool* accepted = nullptr);

}  // namespace zorv::regional

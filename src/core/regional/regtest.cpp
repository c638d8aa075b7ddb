/*
 * Measures how much the sites of a region differ and whether that exceeds what chance would
 * produce. regtest averages the sites, fits a kappa distribution to the averages, simulates many
 * homogeneous regions from it and puts each through the same regionalaverage and vstatistics as
 * the observed one. The spread of those results scales H and Z, from which verdict and choosedist
 * draw their conclusions. NaN stands for "not defined" throughout, and comparisons are arranged so
 * that it is never accepted as a fit.
 */
#include "regional/regtest.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "regional/lmoments.hpp"

namespace zorv::regional {

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
}

RegionalAverage regionalaverage(const std::vector<Site>& sites) {
  RegionalAverage a;
  double w = 0;
  for (const Site& s : sites) {
    w += s.n;
    a.t += s.n * s.t;
    a.t3 += s.n * s.t3;
    a.t4 += s.n * s.t4;
    a.t5 += s.n * s.t5;
  }
  // No sites means zero total weight; NaN is returned in place of a division by zero.
  if (!(w > 0)) return {nan, nan, nan, nan};
  a.t /= w;
  a.t3 /= w;
  a.t4 /= w;
  a.t5 /= w;
  return a;
}

// The D_i sum to N, so their mean is 1, and none can exceed (N - 1)/3: for N = 5 that is 1.3333.
// With three sites or fewer the matrix A is always singular, hence the fixed 1.
std::vector<double> discordancy(const std::vector<Site>& sites) {
  const size_t N = sites.size();
  std::vector<double> D(N, 1.0);
  if (N <= 3) return D;
  Eigen::Vector3d ubar = Eigen::Vector3d::Zero();
  std::vector<Eigen::Vector3d> u(N);
  for (size_t i = 0; i < N; ++i) {
    u[i] = {sites[i].t, sites[i].t3, sites[i].t4};
    ubar += u[i];
  }
  ubar /= static_cast<double>(N);  // unweighted
  Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
  for (const auto& v : u) A += (v - ubar) * (v - ubar).transpose();
  // One factorization serves both the singularity test and the solve for each site. rcond does not
  // depend on the scale of A, unlike the determinant.
  const Eigen::FullPivLU<Eigen::Matrix3d> lu(A);
  // Singular (or nearly so relative to its size): D is not defined.
  if (!lu.isInvertible() || !(std::abs(lu.determinant()) > 1e-300) || lu.rcond() < 1e-12) {
    std::fill(D.begin(), D.end(), nan);
    return D;
  }
  for (size_t i = 0; i < N; ++i) {
    const Eigen::Vector3d d = u[i] - ubar;
    D[i] = static_cast<double>(N) / 3 * d.dot(lu.solve(d));
  }
  return D;
}

double dcrit(int N, bool fivepercent) {
  // Hosking and Wallis table 3.1 as LMOMENTS' DC1 (10%) and DC2 (5%), N = 5..18.
  static constexpr double dc1[] = {1.3330, 1.6481, 1.9166, 2.1401, 2.3287, 2.4906, 2.6321,
                                   2.7573, 2.8694, 2.9709, 3.0, 3.0, 3.0, 3.0};
  static constexpr double dc2[] = {1.3333, 1.6648, 1.9821, 2.2728, 2.5337, 2.7666, 2.9748,
                                   3.1620, 3.3310, 3.4844, 3.6246, 3.7532, 3.8718, 3.9816};
  // Also keeps the table index N - 5 within 0 .. 13; N = 7 reads entry 2, 1.9166 at the 10% level.
  if (N <= 4 || N >= 19) return fivepercent ? 4.0 : 3.0;
  return fivepercent ? dc2[N - 5] : dc1[N - 5];
}

// V1 is a root of a mean square, V2 and V3 are means of distances. Sites with n = 10 and 30 and t
// = 0.20 and 0.24 average 0.23, so V1 = sqrt(0.012/40) = 0.0173, while V2 with equal t3 is 0.6/40
// = 0.015.
std::array<double, 3> vstatistics(const std::vector<Site>& sites, const RegionalAverage& a) {
  double w = 0, v1 = 0, v2 = 0, v3 = 0;
  for (const Site& s : sites) {
    const double dt = s.t - a.t, d3 = s.t3 - a.t3, d4 = s.t4 - a.t4;
    w += s.n;
    v1 += s.n * dt * dt;
    v2 += s.n * std::sqrt(dt * dt + d3 * d3);
    v3 += s.n * std::sqrt(d3 * d3 + d4 * d4);
  }
  return {std::sqrt(v1 / w), v2 / w, v3 / w};
}

std::string verdict(double H) {
  // NaN must be tested first, since it would fail both comparisons and come out as "definitely
  // heterogeneous".
  if (std::isnan(H)) return "not defined";
  if (H < 1) return "acceptably homogeneous";
  if (H < 2) return "possibly heterogeneous";
  return "definitely heterogeneous";
}

namespace {

// Scratch space reused by one thread from replicate to replicate; each replicate overwrites what
// it reads.
struct SimWork {
  std::vector<double> x;
  std::vector<Site> sites;
};

}  // namespace

RegionalTest regtest(const std::vector<Site>& sites, int nsim, std::uint64_t seed, int threads,
                     const Progress& progress) {
  RegionalTest r;
  r.nsim = nsim;
  r.seed = seed;
  r.avg = regionalaverage(sites);
  r.het.V = vstatistics(sites, r.avg);
  // NaN goes in before the early returns below, so that a test without simulation never shows
  // zeros as results.
  r.het.mean.fill(nan);
  r.het.sd.fill(nan);
  r.het.H.fill(nan);
  r.B4 = r.sigma4 = nan;
  for (size_t j = 0; j < candidates.size(); ++j) {
    r.gof[j].dist = candidates[j];
    r.gof[j].tau4 = tau4(candidates[j], r.avg.t3);
    r.gof[j].Z = nan;
  }
  // The mean is set to 1 because the ratios do not depend on a site's scale.
  r.kappa = fitregionalkappa(1, r.avg.t, r.avg.t3, r.avg.t4);
  if (sites.empty()) {
    r.reason = "no sites";
    return r;
  }
  if (!r.kappa.ok) {
    r.reason = r.kappa.reason;
    return r;
  }
  if (nsim < 2) {
    r.reason = "fewer than 2 simulations";
    return r;
  }
  const Kappa kap = r.kappa.para;
  // Kappa quantile in the logit v = ln(F/(1 - F)): F = 1/(1 + e^-v).
  const Tabulated x([&kap](double v) { return kapquantile(kap, 1 / (1 + std::exp(-v))); }, -Tabulated::lmax,
                    Tabulated::lmax);
  std::vector<PwmWeights> weights;
  for (const Site& s : sites) weights.push_back(pwmweights(static_cast<size_t>(s.n)));
  const size_t M = static_cast<size_t>(nsim), N = sites.size();
  // Sizing the buffer for the longest record lets one allocation per thread serve every site.
  int nmax = 0;
  for (const Site& s : sites) nmax = std::max(nmax, s.n);
  std::vector<std::array<double, 4>> sim(M);  // V1, V2, V3, t4R of each simulated region
  forreplicates<SimWork>(M, threads, progress, [&](size_t m, SimWork& w) {
    // Seeding by m rather than by thread makes a replicate's values the same whichever thread runs
    // it.
    Stream rng(seed, 1, m);
    w.x.resize(static_cast<size_t>(nmax));
    std::vector<Site>& simsites = w.sites;
    simsites.resize(N);
    for (size_t i = 0; i < N; ++i) {
      const size_t n = static_cast<size_t>(sites[i].n);
      sortedlogits(rng, w.x.data(), n);  // ascending: the values come sorted
      // The quantile function is increasing, so the values stay ascending as samlmu4 requires.
      for (size_t j = 0; j < n; ++j) w.x[j] = x(w.x[j]);
      const auto l = samlmu4(w.x.data(), weights[i]);
      simsites[i].n = sites[i].n;
      simsites[i].t = l[1] / l[0];
      simsites[i].t3 = l[2];
      simsites[i].t4 = l[3];
    }
    const RegionalAverage a = regionalaverage(simsites);
    const auto v = vstatistics(simsites, a);
    // Slots 0 to 2 feed the H loop and slot 3 feeds B4 and sigma4 below.
    sim[m] = {v[0], v[1], v[2], a.t4};
  });
  // One site has no dispersion to measure: V is 0 up to rounding, H not defined.
  for (int j = 0; j < 3 && N >= 2; ++j) {
    double s = 0;
    for (const auto& v : sim) s += v[static_cast<size_t>(j)];
    const double mean = s / static_cast<double>(M);
    double ss = 0;
    for (const auto& v : sim) ss += (v[static_cast<size_t>(j)] - mean) * (v[static_cast<size_t>(j)] - mean);
    const double sd = std::sqrt(ss / static_cast<double>(M - 1));
    r.het.mean[static_cast<size_t>(j)] = mean;
    r.het.sd[static_cast<size_t>(j)] = sd;
    // V = 0.045 with mean 0.03 and s.d. 0.01 gives H = 1.5, "possibly heterogeneous".
    r.het.H[static_cast<size_t>(j)] = sd > 0 ? (r.het.V[static_cast<size_t>(j)] - mean) / sd : nan;
  }
  // B4 = mean(t4R[m] - t4R), sigma4 = sqrt((Σ (t4R[m] - t4R)^2 - M B4^2)/(M - 1)).
  double b = 0, ss = 0;
  for (const auto& v : sim) {
    b += v[3] - r.avg.t4;
    ss += (v[3] - r.avg.t4) * (v[3] - r.avg.t4);
  }
  r.B4 = b / static_cast<double>(M);
  // Rounding can push the difference slightly below zero when the spread is tiny; the clamp keeps
  // the root from becoming NaN.
  r.sigma4 = std::sqrt(std::max(0.0, ss - static_cast<double>(M) * r.B4 * r.B4) / static_cast<double>(M - 1));
  for (auto& g : r.gof) {
    // With tau4 = 0.170, t4R = 0.150, B4 = 0.004 and sigma4 = 0.015, Z = 0.024/0.015 = 1.6, which
    // is accepted. A NaN Z fails the test below.
    g.Z = r.sigma4 > 0 ? (g.tau4 - r.avg.t4 + r.B4) / r.sigma4 : nan;
    g.accepted = std::abs(g.Z) <= 1.64;
  }
  return r;
}

// The second pass can only pick something when the first found no accepted candidate. Equal |Z|
// keeps the earlier candidate, and GEV is returned when no Z is finite.
Dist choosedist(const RegionalTest& r, bool* accepted) {
  const GoodnessOfFit* best = nullptr;
  for (const auto& g : r.gof)
    if (g.accepted && (!best || std::abs(g.Z) < std::abs(best->Z))) best = &g;
  if (accepted) *accepted = best != nullptr;
  if (best) return best->dist;
  for (const auto& g : r.gof)
    if (std::isfinite(g.Z) && (!best || std::abs(g.Z) < std::abs(best->Z))) best = &g;
  return best ? best->dist : Dist::gev;
}

}  // namespace zorv::regional

/*
 * Estimates by simulation how far a regional growth curve and the site quantiles derived from it
 * may lie from the truth. Each replicate draws a sample for every site from a known world, fits
 * the regional curve to the samples' L-moments, and stores the ratios of estimated to true
 * quantiles less one. After all replicates have run, the ratios are reduced to bias, relative RMSE
 * and 5% to 95% bounds around the estimates from qhat and l1. Replicates share only read-only
 * tables and write to their own slots, which lets them run on several threads.
 */
#include "regional/accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "regional/lmoments.hpp"

namespace zorv::regional {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Scratch for one replicate. The body resizes and overwrites both members, so nothing carries over
// from an earlier replicate.
struct AccWork {
  std::vector<std::vector<double>> x;
  std::vector<Site> sites;
};

}  // namespace

Fitted growthcurve(Dist d, const RegionalAverage& avg) { return pel(d, 1, avg.t, avg.t3); }

// Interpolates between order statistics at position p(n + 1) - 1, held to the smallest and largest
// value. With 1000 values and p = 0.05 the position is 49.05: the 50th smallest plus 0.05 of the
// step to the 51st. The order of v is changed; an empty v gives NaN.
double samplequantile(std::vector<double>& v, double p) {
  if (v.empty()) return nan;
  const double h = p * (static_cast<double>(v.size()) + 1) - 1;  // 0-based position
  auto nth = [&v](size_t j) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(j), v.end());
    return v[j];
  };
  if (h <= 0) return nth(0);
  if (h >= static_cast<double>(v.size() - 1)) return nth(v.size() - 1);
  const size_t j = static_cast<size_t>(h);
  const double lo = nth(j);
  // After nth(j) no later element is below v[j], so the least of them is the next order statistic
  // and no full sort is needed.
  const double hi = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(j) + 1, v.end());
  return lo + (h - static_cast<double>(j)) * (hi - lo);
}

Accuracy simulateaccuracy(const World& world, Dist fit, const std::vector<double>& F, const Fitted& qhat,
                          const std::vector<double>& l1, int nsim, std::uint64_t seed, int threads,
                          const Progress& progress) {
  const size_t N = world.n.size(), nF = F.size();
  if (world.lcv.size() != N || l1.size() != N || N == 0) throw std::invalid_argument("accuracy: world sizes differ");
  // Written as a negation so that NaN is refused too.
  if (!(world.rho >= 0 && world.rho < 1)) throw std::invalid_argument("accuracy: rho must lie in [0, 1)");
  if (nsim < 2) throw std::invalid_argument("accuracy: fewer than 2 simulations");
  if (static_cast<double>(nsim) * static_cast<double>(N) * static_cast<double>(std::max<size_t>(nF, 1)) > maxstored)
    throw std::invalid_argument("accuracy: simulations x sites x return periods above " +
                                std::to_string(static_cast<long long>(maxstored)) + "; use fewer simulations");
  double lref = 0;
  for (double v : world.lcv) lref += v / static_cast<double>(N);
  const Fitted ref = pel(world.dist, 1, lref, world.t3);
  if (!ref.ok) throw std::invalid_argument("accuracy: the world's distribution cannot be fitted: " + ref.reason);
  for (size_t i = 0; i < N; ++i)
    if (world.n[i] < 5 || !(world.lcv[i] > 0)) throw std::invalid_argument("accuracy: a site with n < 5 or L-CV <= 0");
  // Site i's growth curve is 1 + (lcv_i/lref)(g - 1): the candidates are
  // location-scale families, and the shape is fixed by t3.
  // Correlated sites: normals, in the normal deviate. Independent sites:
  // sorted samples from spacings, in the logit of F. Only the table needed.
  const Tabulated g = world.rho > 0
                          ? Tabulated([&ref](double z) { return quantilez(ref, z); }, -Tabulated::zmax, Tabulated::zmax)
                          : Tabulated([&ref](double v) { return quantile(ref, 1 / (1 + std::exp(-v))); },
                                      -Tabulated::lmax, Tabulated::lmax);
  // Stretches the reference curve about its mean of 1: with lref 0.25 and a site L-CV of 0.3 the
  // scale is 1.2, and a growth factor of 2 becomes 2.2.
  std::vector<double> scale(N);
  for (size_t i = 0; i < N; ++i) scale[i] = world.lcv[i] / lref;
  std::vector<double> gF(nF), qH(nF);
  std::vector<std::vector<double>> q(N, std::vector<double>(nF));  // true growth curves
  for (size_t f = 0; f < nF; ++f) {
    gF[f] = quantile(ref, F[f]);
    double inv = 0;
    for (size_t i = 0; i < N; ++i) {
      q[i][f] = 1 + scale[i] * (gF[f] - 1);
      inv += 1 / q[i][f];
    }
    // With this mean, qe / qH - 1 equals the average over sites of qe / q - 1. For true values 2
    // and 4, qH is 2 / 0.75 = 2.667; an estimate of 3 gives 1.125, the mean of 1.5 and 0.75.
    qH[f] = static_cast<double>(N) / inv;  // harmonic mean over sites
  }
  int nmax = 0;
  for (int n : world.n) nmax = std::max(nmax, n);
  // The squares add to 1, so the mixed deviate keeps unit variance and two sites in the same year
  // have correlation rho.
  const double a = std::sqrt(world.rho), b = std::sqrt(1 - world.rho);

  std::vector<PwmWeights> weights;
  for (int n : world.n) weights.push_back(pwmweights(static_cast<size_t>(n)));
  const size_t M = static_cast<size_t>(nsim);
  std::vector<double> eg(M * nF), s1(M * nF), s2(M * nF);  // growth ratio - 1; site means of e and e^2
  std::vector<float> es(M * N * nF);                        // site quantile ratio - 1
  // One byte per replicate; the packed bits of vector<bool> could not be set from several threads
  // without a race.
  std::vector<char> bad(M, 0);
  forreplicates<AccWork>(M, threads, progress, [&](size_t m, AccWork& w) {
    // The stream is built from the seed and the replicate number, so the draws do not depend on
    // which thread runs the replicate.
    Stream rng(seed, 2, m);
    w.x.resize(N);
    w.sites.resize(N);
    for (size_t i = 0; i < N; ++i) w.x[i].resize(static_cast<size_t>(world.n[i]));
    if (world.rho > 0) {
      // Year by year: one common normal, then each site that has a value that year.
      for (int y = 0; y < nmax; ++y) {
        const double common = rng.normal();
        for (size_t i = 0; i < N; ++i)
          if (y < world.n[i]) w.x[i][static_cast<size_t>(y)] = 1 + scale[i] * (g(a * common + b * rng.normal()) - 1);
      }
      // Puts these samples in ascending order for samlmu4; the other branch starts from sorted
      // logits, and its increasing transform keeps them sorted.
      for (auto& x : w.x) std::sort(x.begin(), x.end());
    } else {
      for (size_t i = 0; i < N; ++i) {
        sortedlogits(rng, w.x[i].data(), w.x[i].size());
        for (double& v : w.x[i]) v = 1 + scale[i] * (g(v) - 1);
      }
    }
    for (size_t i = 0; i < N; ++i) {
      const auto l = samlmu4(w.x[i].data(), weights[i]);
      w.sites[i] = {0, world.n[i], l[0], l[1], l[1] / l[0], l[2], 0, 0};
    }
    const Fitted est = growthcurve(fit, regionalaverage(w.sites));
    for (size_t f = 0; f < nF; ++f) {
      const double qe = quantile(est, F[f]);
      // One quantile that is not finite drops the whole replicate, so all entries of F rest on the
      // same replicates.
      if (!std::isfinite(qe)) bad[m] = 1;
      eg[m * nF + f] = qe / qH[f] - 1;
      double e1 = 0, e2 = 0;
      for (size_t i = 0; i < N; ++i) {
        const double e = qe / q[i][f] - 1;
        e1 += e;
        e2 += e * e;
        // The true mean is 1, so q is also the true site quantile; multiplying by the sample mean
        // adds the error of estimating that mean.
        es[(m * N + i) * nF + f] = static_cast<float>(w.sites[i].l1 * qe / q[i][f] - 1);
      }
      s1[m * nF + f] = e1 / static_cast<double>(N);
      s2[m * nF + f] = e2 / static_cast<double>(N);
    }
  });

  Accuracy acc;
  acc.F = F;
  acc.nsim = nsim;
  acc.seed = seed;
  for (char c : bad) acc.failed += c;
  const double good = static_cast<double>(M) - acc.failed;
  acc.growth.resize(nF);
  acc.curve.resize(nF);
  acc.sites.assign(N, std::vector<Bounds>(nF));
  acc.siteaverage.assign(nF, 0);
  std::vector<double> ratios;
  ratios.reserve(M);
  // For an estimate of 100 and ratio points 0.8 and 1.25, the bounds are 100 / 1.25 = 80 and 100 /
  // 0.8 = 125. r gets reordered, which is harmless as the callers refill it.
  auto bounds = [](std::vector<double>& r, double estimate, Bounds& b) {
    const double lo = samplequantile(r, 0.05), hi = samplequantile(r, 0.95);
    b.lower = estimate / hi;  // the ratio is inverted: the lower bound uses the upper point
    b.upper = estimate / lo;
  };
  for (size_t f = 0; f < nF; ++f) {
    acc.growth[f] = quantile(qhat, F[f]);
    double m1 = 0, m2 = 0;
    ratios.clear();
    for (size_t m = 0; m < M; ++m) {
      if (bad[m]) continue;
      m1 += s1[m * nF + f];
      m2 += s2[m * nF + f];
      ratios.push_back(1 + eg[m * nF + f]);
    }
    Bounds& c = acc.curve[f];
    c.bias = good > 0 ? m1 / good : nan;
    // Squares are averaged over sites and replicates before the root is taken. With no good
    // replicate the results are NaN, not a division by zero.
    c.rmse = good > 0 ? std::sqrt(m2 / good) : nan;
    bounds(ratios, acc.growth[f], c);
  }
  // Each site's quantiles on their own thread (each result depends on its own values only).
  forreplicates<std::vector<double>>(N, threads, {}, [&](size_t i, std::vector<double>& r) {
    for (size_t f = 0; f < nF; ++f) {
      double e1 = 0, e2 = 0;
      r.clear();
      for (size_t m = 0; m < M; ++m) {
        if (bad[m]) continue;
        const double e = es[(m * N + i) * nF + f];
        e1 += e;
        e2 += e * e;
        r.push_back(1 + e);
      }
      Bounds& s = acc.sites[i][f];
      s.bias = good > 0 ? e1 / good : nan;
      s.rmse = good > 0 ? std::sqrt(e2 / good) : nan;
      bounds(r, l1[i] * acc.growth[f], s);
    }
  });
  for (size_t f = 0; f < nF; ++f)
    for (size_t i = 0; i < N; ++i) acc.siteaverage[f] += acc.sites[i][f].rmse / static_cast<double>(N);
  return acc;
}

}  // namespace zorv::regional

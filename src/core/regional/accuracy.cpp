#include "regional/accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "regional/lmoments.hpp"

namespace zorv::regional {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double zmax = 6.361340902404056;  // Φ^-1(1 - 1e-10): simulated F kept in [1e-10, 1 - 1e-10]

// A growth curve as a function of the normal deviate, tabulated on
// [-zmax, zmax] and interpolated linearly (relative error about 1e-7 with
// these nodes); the simulation draws normals, and the table spares the gamma
// quantile of PE3 and the Φ of the others at every value.
class ZTable {
 public:
  explicit ZTable(const Fitted& f) : x_(nodes + 1) {
    for (int j = 0; j <= nodes; ++j) x_[static_cast<size_t>(j)] = quantilez(f, -zmax + j * step);
  }
  double operator()(double z) const {
    const double u = (std::clamp(z, -zmax, zmax) + zmax) / step;
    const int j = std::min(static_cast<int>(u), nodes - 1);
    const double w = u - j;
    return x_[static_cast<size_t>(j)] * (1 - w) + x_[static_cast<size_t>(j) + 1] * w;
  }

 private:
  static constexpr int nodes = 16384;
  static constexpr double step = 2 * zmax / nodes;
  std::vector<double> x_;
};

struct AccWork {
  std::vector<std::vector<double>> x;
  std::vector<Site> sites;
};

}  // namespace

Fitted growthcurve(Dist d, const RegionalAverage& avg) { return pel(d, 1, avg.t, avg.t3); }

double samplequantile(const std::vector<double>& s, double p) {
  if (s.empty()) return nan;
  const double h = p * (static_cast<double>(s.size()) + 1) - 1;  // 0-based position
  if (h <= 0) return s.front();
  if (h >= static_cast<double>(s.size() - 1)) return s.back();
  const size_t j = static_cast<size_t>(h);
  return s[j] + (h - static_cast<double>(j)) * (s[j + 1] - s[j]);
}

Accuracy simulateaccuracy(const World& world, Dist fit, const std::vector<double>& F, const Fitted& qhat,
                          const std::vector<double>& l1, int nsim, std::uint64_t seed, int threads,
                          const Progress& progress) {
  const size_t N = world.n.size(), nF = F.size();
  if (world.lcv.size() != N || l1.size() != N || N == 0) throw std::invalid_argument("accuracy: world sizes differ");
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
  const ZTable g(ref);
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
    qH[f] = static_cast<double>(N) / inv;  // harmonic mean over sites
  }
  int nmax = 0;
  for (int n : world.n) nmax = std::max(nmax, n);
  const double a = std::sqrt(world.rho), b = std::sqrt(1 - world.rho);

  const size_t M = static_cast<size_t>(nsim);
  std::vector<double> eg(M * nF), s1(M * nF), s2(M * nF);  // growth ratio - 1; site means of e and e^2
  std::vector<float> es(M * N * nF);                        // site quantile ratio - 1
  std::vector<char> bad(M, 0);
  forreplicates<AccWork>(M, threads, progress, [&](size_t m, AccWork& w) {
    Stream rng(seed, 2, m);
    w.x.resize(N);
    w.sites.resize(N);
    for (size_t i = 0; i < N; ++i) w.x[i].resize(static_cast<size_t>(world.n[i]));
    // Year by year: one common normal, then each site that has a value that year.
    for (int y = 0; y < nmax; ++y) {
      const double common = world.rho > 0 ? rng.normal() : 0;
      for (size_t i = 0; i < N; ++i)
        if (y < world.n[i]) w.x[i][static_cast<size_t>(y)] = 1 + scale[i] * (g(a * common + b * rng.normal()) - 1);
    }
    for (size_t i = 0; i < N; ++i) {
      std::sort(w.x[i].begin(), w.x[i].end());
      const auto l = samlmu4(w.x[i].data(), w.x[i].size());
      w.sites[i] = {0, world.n[i], l[0], l[1], l[1] / l[0], l[2], 0, 0};
    }
    const Fitted est = growthcurve(fit, regionalaverage(w.sites));
    for (size_t f = 0; f < nF; ++f) {
      const double qe = quantile(est, F[f]);
      if (!std::isfinite(qe)) bad[m] = 1;
      eg[m * nF + f] = qe / qH[f] - 1;
      double e1 = 0, e2 = 0;
      for (size_t i = 0; i < N; ++i) {
        const double e = qe / q[i][f] - 1;
        e1 += e;
        e2 += e * e;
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
  auto bounds = [&](std::vector<double>& r, double estimate, Bounds& b) {
    std::sort(r.begin(), r.end());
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
    c.rmse = good > 0 ? std::sqrt(m2 / good) : nan;
    bounds(ratios, acc.growth[f], c);
    for (size_t i = 0; i < N; ++i) {
      double e1 = 0, e2 = 0;
      ratios.clear();
      for (size_t m = 0; m < M; ++m) {
        if (bad[m]) continue;
        const double e = es[(m * N + i) * nF + f];
        e1 += e;
        e2 += e * e;
        ratios.push_back(1 + e);
      }
      Bounds& s = acc.sites[i][f];
      s.bias = good > 0 ? e1 / good : nan;
      s.rmse = good > 0 ? std::sqrt(e2 / good) : nan;
      bounds(ratios, l1[i] * acc.growth[f], s);
      acc.siteaverage[f] += s.rmse / static_cast<double>(N);
    }
  }
  return acc;
}

}  // namespace zorv::regional

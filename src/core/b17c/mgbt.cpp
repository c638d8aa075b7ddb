// The Multiple Grubbs-Beck test (mgbt.hpp). The p-value is the published
// approximation, evaluated as written:
//   H = phi(z)/(1 - Phi(z)), E_0 = 1, E_1 = H, E_j = (j-1) E_(j-2) + z^(j-1) H   (normal truncated below at z)
//   mu2 = E2 - E1^2, mu3 = E3 - 3 E2 E1 + 2 E1^3, mu4 = E4 - 4 E3 E1 + 6 E2 E1^2 - 3 E1^4
//   Var M = mu2/m, Cov(M,S2) = mu3/sqrt(m(m-1)), Var S2 = (mu4 - mu2^2)/m + 2 mu2^2/(m(m-1))
//   S2 ~ Gamma(a = mu2^2/Var S2, b = Var S2/mu2), nu = 2a, E S = sqrt(b) G(a+1/2)/G(a)
//   lambda = Cov(M,S)/Var S, V' = Var M - Cov(M,S)^2/Var S
//   delta = (E1 - lambda E S - z)/sqrt(V'), q = -sqrt(mu2) (omega + lambda)/sqrt(V')
//   p(z) = 1 - T_(nu,delta)(q)   (nctupper: quadrature over the chi variable)
// and integrated against the density of the k-th order statistic,
//   f_(k)(z) = n!/((k-1)!(n-k)!) Phi^(k-1) (1 - Phi)^(n-k) phi.
#include "b17c/mgbt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <Eigen/Eigenvalues>
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <tbb/parallel_for.h>

#include "b17c/pearson.hpp"
#include "distributions/numeric.hpp"

namespace zorv::b17c {

namespace {

using num::Quiet;
constexpr double kAlphaOut = 0.005, kAlphaIn = 0.10, kZeroLog = -8;

// Gauss-Legendre nodes and weights on [-1, 1].
struct Rule {
  std::vector<double> x, w;
};
template <int N>
Rule legendre() {
  using G = boost::math::quadrature::gauss<double, N>;
  Rule r;
  for (size_t i = 0; i < G::abscissa().size(); ++i) {
    r.x.push_back(G::abscissa()[i]);
    r.w.push_back(G::weights()[i]);
    if (G::abscissa()[i] != 0) {
      r.x.push_back(-G::abscissa()[i]);
      r.w.push_back(G::weights()[i]);
    }
  }
  return r;
}

// Gauss-Hermite nodes and weights for exp(-t^2) on the line, by Golub-Welsch:
// the eigenvalues of the Jacobi matrix of the Hermite polynomials, weights
// sqrt(pi) times the squared first components of its eigenvectors.
Rule hermite(int N) {
  Eigen::VectorXd d = Eigen::VectorXd::Zero(N), e(N - 1);
  for (int i = 1; i < N; ++i) e[i - 1] = std::sqrt(i / 2.0);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es;
  es.computeFromTridiagonal(d, e, Eigen::ComputeEigenvectors);
  Rule r;
  for (int i = 0; i < N; ++i) {
    r.x.push_back(es.eigenvalues()[i]);
    r.w.push_back(std::sqrt(M_PI) * es.eigenvectors()(0, i) * es.eigenvectors()(0, i));
  }
  return r;
}

// P(T > q) for T noncentral t with 2a degrees of freedom and noncentrality
// delta, as E Phi(delta - q W) over W = sqrt(G/a), G ~ Gamma(a, 1):
//   f_W(w) = 2 a^a w^(2a-1) exp(-a w^2) / Gamma(a), log-concave, mode w0.
// Where Phi(delta - q w) is within Phi(-7) of 1 the mass of W is taken
// whole (incomplete gamma); where it is within Phi(-7) of 0 nothing; the
// rest, cut where f_W has fallen by e^-25 from its mode, by 30-point
// Gauss-Legendre in w: within 3e-11 of Boost's noncentral t for 10 or more
// values above rank k (n 12 to 250); with fewer, Boost's is used.
double nctupper(double a, double delta, double q) {
  static const Rule R = legendre<30>();
  constexpr double cut = 7, drop = 25;
  const double w0 = std::sqrt((2 * a - 1) / (2 * a));
  // With w = w0 e^(v/2), log f_W falls from its mode by b (e^v - 1 - v),
  // b = a - 1/2: Newton on e^v - 1 - v = drop/b, convex, from +-sqrt(2 drop/b).
  auto edge = [&](int side) {
    const double r = drop / (a - 0.5);
    double v = side * std::sqrt(2 * r);
    for (int i = 0; i < 40; ++i) {
      const double ev = std::exp(v), step = (ev - 1 - v - r) / (ev - 1);
      v -= step;
      if (!(std::fabs(step) > 1e-9)) break;
    }
    return w0 * std::exp(0.5 * v);
  };
  double lo = edge(-1), hi = edge(1), mass = 0;
  if (q > 0) {
    if (delta + cut <= 0) return 0;
    if (delta - cut > 0) {
      const double wa = (delta - cut) / q;
      mass = boost::math::gamma_p(a, a * wa * wa, Fast());
      lo = std::max(lo, wa);
    }
    hi = std::min(hi, (delta + cut) / q);
  } else if (q < 0) {
    if (delta - cut >= 0) return 1;
    const double wb = (delta - cut) / q;
    mass = boost::math::gamma_q(a, a * wb * wb, Fast());
    hi = std::min(hi, wb);
    if (delta + cut < 0) lo = std::max(lo, (delta + cut) / q);
  } else {
    return 0.5 * std::erfc(-delta / std::sqrt(2.0));
  }
  if (!(hi > lo)) return mass;
  const double c = 0.5 * (hi + lo), h = 0.5 * (hi - lo);
  const double lognorm = std::log(2.0) + a * std::log(a) - std::lgamma(a);
  double s = 0;
  for (size_t j = 0; j < R.x.size(); ++j) {
    const double w = c + h * R.x[j];
    s += R.w[j] * std::exp(lognorm + (2 * a - 1) * std::log(w) - a * w * w) * std::erfc(-(delta - q * w) / std::sqrt(2.0));
  }
  return mass + 0.5 * h * s;
}

// p(z) given tail = 1 - Phi(z) and phi = phi(z).
double conditional(int n, int k, double omega, double z, double tail, double phi) {
  const double m = n - k;
  if (!(tail > 0)) return 1;
  const double H = phi / tail;
  const double E1 = H, E2 = 1 + z * H, E3 = 2 * E1 + z * z * H, E4 = 3 * E2 + z * z * z * H;
  const double mu2 = E2 - E1 * E1;
  const double mu3 = E3 - 3 * E2 * E1 + 2 * E1 * E1 * E1;
  const double mu4 = E4 - 4 * E3 * E1 + 6 * E2 * E1 * E1 - 3 * E1 * E1 * E1 * E1;
  const double varM = mu2 / m;
  const double covMS2 = mu3 / std::sqrt(m * (m - 1));
  const double varS2 = (mu4 - mu2 * mu2) / m + 2 * mu2 * mu2 / (m * (m - 1));
  const double a = mu2 * mu2 / varS2, b = varS2 / mu2;
  if (!(a > 0 && b > 0)) return 1;
  const double ES = std::sqrt(b) * boost::math::tgamma_ratio(a + 0.5, a, Fast());
  const double varS = mu2 - ES * ES;
  if (!(varS > 0)) return 1;
  const double covMS = covMS2 / (2 * ES);
  const double lambda = covMS / varS;
  const double Vp = varM - covMS * covMS / varS;
  if (!(Vp > 0)) return 1;
  const double delta = (E1 - lambda * ES - z) / std::sqrt(Vp);
  const double q = -std::sqrt(mu2) * (omega + lambda) / std::sqrt(Vp);
  if (m >= 10 && a >= 2) return nctupper(a, delta, q);
  const boost::math::non_central_t_distribution<double, Quiet> T(2 * a, delta);
  return boost::math::cdf(boost::math::complement(T, q));
}

}  // namespace

double mgbtconditional(int n, int k, double omega, double z) {
  return conditional(n, k, omega, z, 0.5 * std::erfc(z / std::sqrt(2.0)), std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI));
}

namespace {

// Mode of the k-th order statistic's density in z and the curvature there,
// by Newton on its log
//   (k-1) log Phi(z) + (n-k) log(1 - Phi(z)) - z^2/2,
// which is concave, so the steps shrink; held inside [zlo, zhi].
struct Mode {
  double z, curvature;  // curvature: minus the second derivative of the log
};
Mode ordermode(int n, int k, double zlo, double zhi) {
  const boost::math::normal_distribution<double, Fast> N;
  double z = boost::math::quantile(N, std::max(0.5 / n, (k - 1.0) / (n - 1.0))), h = 1;
  for (int i = 0; i < 30; ++i) {
    z = std::clamp(z, zlo, zhi);
    const double ph = boost::math::pdf(N, z);
    const double r1 = ph / boost::math::cdf(N, z), r2 = ph / boost::math::cdf(boost::math::complement(N, z));
    const double g = (k - 1) * r1 - (n - k) * r2 - z;
    const double d2 = -(k - 1) * r1 * (z + r1) + (n - k) * r2 * (z - r2) - 1;
    if (!(d2 < 0) || !std::isfinite(g)) break;
    h = -d2;
    const double step = g / d2;
    z -= step;
    if (std::fabs(step) < 1e-9) break;
  }
  return {std::clamp(z, zlo, zhi), h};
}

}  // namespace

double mgbtpvalue(int n, int k, double omega) {
  if (k < 1 || n - k < 2 || std::isnan(omega)) return std::nan("");
  // p_k = int p(z) f_(k)(z) dz over z (in u = F_(k)(z) the integrand is not
  // smooth: dz/du blows up at the ends). From rank 3 on, f_(k) is close to a
  // normal density, so Gauss-Hermite about its mode with its curvature
  // (f_(k) p / the normal is smooth there): 16 nodes, 20 below rank 20, 24
  // below rank 10, 32 below rank 5. Ranks 1 and 2 have a long Gaussian tail
  // on the left: Gauss-Legendre, 40 points either side of the mode, over the
  // range that leaves 1e-13 of the mass out at either end. Within 1.4e-9 of
  // 16 panels of 30 for n 10 to 250. Longer records skew the low ranks'
  // density more than these rules allow (2.7e-6 at n 700): 8 equal panels of
  // 30 there (1e-12). With fewer than 5 values above, p(z) has kinks: 20
  // equal panels of 30.
  auto range = [&] {
    const boost::math::beta_distribution<double, Fast> B(k, n + 1 - k);
    const boost::math::normal_distribution<double, Fast> N;
    return std::pair{boost::math::quantile(N, boost::math::quantile(B, 1e-13)),
                     boost::math::quantile(N, boost::math::quantile(boost::math::complement(B, 1e-13)))};
  };
  // f_(k)(z) from its logarithm, with 1 - Phi and phi shared with p(z).
  const double logc = std::lgamma(n + 1.0) - std::lgamma(k * 1.0) - std::lgamma(n - k + 1.0);
  auto f = [&](double z) {
    const double P = 0.5 * std::erfc(-z / std::sqrt(2.0)), Q = 0.5 * std::erfc(z / std::sqrt(2.0));
    const double phi = std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI);
    const double density = std::exp(logc + (k > 1 ? (k - 1) * std::log(P) : 0) + (n - k) * std::log(Q)) * phi;
    return density > 0 ? conditional(n, k, omega, z, Q, phi) * density : 0.0;
  };
  double p = 0;
  if (n - k >= 5 && k >= 3 && n <= 250) {
    static const Rule H16 = hermite(16), H20 = hermite(20), H24 = hermite(24), H32 = hermite(32);
    const Rule& H = k >= 20 ? H16 : k >= 10 ? H20 : k >= 5 ? H24 : H32;
    const Mode mode = ordermode(n, k, -40, 40);
    const double scale = std::sqrt(2 / mode.curvature);
    for (size_t i = 0; i < H.x.size(); ++i) p += H.w[i] * std::exp(H.x[i] * H.x[i]) * f(mode.z + scale * H.x[i]);
    p *= scale;
  } else if (n - k >= 5 && n <= 250) {
    const auto [zlo, zhi] = range();
    const double zm = ordermode(n, k, zlo, zhi).z;
    for (const auto& [a, b] : {std::pair{zlo, zm}, std::pair{zm, zhi}})
      p += boost::math::quadrature::gauss<double, 40>::integrate(f, a, b);
  } else {
    const auto [zlo, zhi] = range();
    const int panels = n - k >= 5 ? 8 : 20;
    const double h = (zhi - zlo) / panels;
    for (int i = 0; i < panels; ++i)
      p += boost::math::quadrature::gauss<double, 30>::integrate(f, zlo + i * h, zlo + (i + 1) * h);
  }
  return std::clamp(p, 0.0, 1.0);
}

MgbtResult mgbt(const std::vector<double>& flows) {
  MgbtResult r;
  std::vector<double> q = flows;
  std::sort(q.begin(), q.end());
  const int n = static_cast<int>(q.size());
  r.n = n;
  std::vector<double> z(q.size());
  for (size_t i = 0; i < q.size(); ++i) z[i] = q[i] > 0 ? std::log10(q[i]) : kZeroLog;
  int nzero = 0;
  while (nzero < n && !(q[static_cast<size_t>(nzero)] > 0)) ++nzero;

  auto sweep = [&](int n2, double alphaout) {
    r.tests.clear();
    // Suffix sums give mean and sd of z_(k+1..n) for every k; the sd is taken
    // about the suffix mean, so nothing large cancels.
    for (int k = 1; k <= n2; ++k) {
      const auto first = z.begin() + k;
      const double cnt = n - k;
      double mean = 0;
      for (auto it = first; it != z.end(); ++it) mean += *it;
      mean /= cnt;
      double ss = 0;
      for (auto it = first; it != z.end(); ++it) ss += (*it - mean) * (*it - mean);
      const double sd = std::sqrt(ss / (cnt - 1));
      const double omega = (z[static_cast<size_t>(k - 1)] - mean) / sd;
      r.tests.push_back({k, q[static_cast<size_t>(k - 1)], omega, std::nan("")});
    }
    // The p-values are independent integrals: in parallel.
    tbb::parallel_for(size_t{0}, r.tests.size(), [&](size_t i) {
      MgbtTest& t = r.tests[i];
      if (std::isfinite(t.omega)) t.p = mgbtpvalue(n, t.rank, t.omega);
    });
    r.j1 = r.j2 = 0;
    for (const MgbtTest& t : r.tests)
      if (t.p < alphaout) r.j1 = t.rank;
    for (const MgbtTest& t : r.tests) {
      if (!(t.p < kAlphaIn)) break;
      r.j2 = t.rank;
    }
    return std::max({r.j1, r.j2, nzero});
  };

  if (n < 4) {  // omega needs n - k >= 2 values above
    r.count = nzero;
    r.threshold = nzero > 0 && nzero < n ? q[static_cast<size_t>(nzero)] : 0;
    if (nzero > 0) r.warnings.push_back("too few flows for the test: only the zeros are low outliers");
    return r;
  }
  int n2 = n / 2;
  int j = sweep(n2, kAlphaOut);
  double alphaout = kAlphaOut;
  if (j >= n2 && n - 5 > n2) {
    r.fallback = true;
    alphaout = 0.01;
    n2 = n - 5;
    j = sweep(n2, alphaout);
    r.warnings.push_back("low outliers reached half the record: test rerun with alpha 0.01 over n - 5 order statistics");
  }
  for (const MgbtTest& t : r.tests) {
    for (double alpha : {alphaout, kAlphaIn}) {
      if (std::fabs(t.p - alpha) / alpha < 0.05) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "p-value %.6g of rank %d (flow %g) lies within 5%% of alpha %g", t.p,
                      t.rank, t.flow, alpha);
        r.warnings.emplace_back(buf);
      }
    }
  }
  r.threshold = j > 0 && j < n ? q[static_cast<size_t>(j)] : 0;
  r.count = static_cast<int>(std::count_if(q.begin(), q.end(), [&](double v) { return v < r.threshold; }));
  return r;
}

}  // namespace zorv::b17c

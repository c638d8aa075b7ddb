// The EMA variance and the quantile limits (limits.hpp has the formulas).
// Everything is computed for X - mean of the fit, which leaves the
// covariance of (mean, variance, skew) as it is and keeps the non-central
// moments of order up to 6 small.
#include "b17c/limits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "distributions/numeric.hpp"

namespace zorv::b17c {

namespace {

using Eigen::Matrix2d;
using Eigen::Matrix3d;
using Eigen::Vector3d;
using Vector6d = Eigen::Matrix<double, 6, 1>;
using Matrix6d = Eigen::Matrix<double, 6, 6>;

struct Region {
  double p = 0;
  std::array<double, 7> M{};  // M[k] = E[X^k | region]
};

Region region(const Moments& t, double a, double b) {
  Region r;
  if (!(a < b)) return r;
  double z[7];
  r.p = p3partial(t, a, b, 6, z);
  static constexpr int binom[7][7] = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1},
                                      {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1}};
  double mp[7] = {1}, sp[7] = {1};  // powers of the mean and the sd
  for (int j = 1; j <= 6; ++j) {
    mp[j] = mp[j - 1] * t.mean;
    sp[j] = sp[j - 1] * t.sd;
  }
  for (int k = 0; k <= 6; ++k) {
    double s = 0;
    for (int j = 0; j <= k; ++j) s += binom[k][j] * mp[k - j] * sp[j] * z[j];
    r.M[static_cast<size_t>(k)] = s;
  }
  return r;
}

Vector3d first3(const Region& r) { return {r.M[1], r.M[2], r.M[3]}; }

// Central moments c = (mean, variance, skew) and the non-central m = (E X, E X^2, E X^3).
Vector3d noncentral(const Vector3d& c) {
  const double u = c[0], v = c[1];
  return {u, v + u * u, c[2] * v * std::sqrt(v) + 3 * u * v + u * u * u};
}

Vector3d central(const Vector3d& m) {
  const double v = m[1] - m[0] * m[0];
  return {m[0], v, (m[2] - 3 * m[0] * m[1] + 2 * m[0] * m[0] * m[0]) / (v * std::sqrt(v))};
}

Moments asmoments(const Vector3d& c) { return {c[0], std::sqrt(c[1]), c[2]}; }
Vector3d ascentral(const Moments& t) { return {t.mean, t.sd * t.sd, t.skew}; }

// dM/dm of one region by central differences in m.
Matrix3d jacobian(const Moments& t, double a, double b) {
  Matrix3d J;
  const Vector3d m = noncentral(ascentral(t));
  for (int i = 0; i < 3; ++i) {
    const double h = 1e-4 * std::pow(t.sd, i + 1);
    Vector3d mp = m, mm = m;
    mp[i] += h;
    mm[i] -= h;
    J.col(i) = (first3(region(asmoments(central(mp)), a, b)) - first3(region(asmoments(central(mm)), a, b))) / (2 * h);
  }
  return J;
}

// Covariance of the non-central moments fitted by EMA, at the fit t.
Matrix3d momentcovariance(const Moments& t, const std::vector<std::pair<Span, double>>& thresholds, double shift) {
  Matrix3d V = Matrix3d::Zero(), D = Matrix3d::Zero();
  double N = 0;
  for (const auto& [span, Nh] : thresholds) {
    const double tl = span.lo - shift, tu = span.hi - shift;
    const double inf = INFINITY;
    const Region rl = region(t, -inf, tl), rb = region(t, tl, tu), rg = region(t, tu, inf);
    const Vector3d p{rl.p, rb.p, rg.p};
    Matrix3d M;
    M.col(0) = first3(rl);
    M.col(1) = first3(rb);
    M.col(2) = first3(rg);
    const Matrix3d omega = Nh * (Matrix3d(p.asDiagonal()) - p * p.transpose());
    Matrix3d C;
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k)
        C(j - 1, k - 1) = rb.M[static_cast<size_t>(j + k)] - rb.M[static_cast<size_t>(j)] * rb.M[static_cast<size_t>(k)];
    V += M * omega * M.transpose() + Nh * rb.p * C;
    if (rl.p > 0) D += Nh * rl.p * jacobian(t, -inf, tl);
    if (rg.p > 0) D += Nh * rg.p * jacobian(t, tu, inf);
    N += Nh;
  }
  const Matrix3d A = (Matrix3d::Identity() - D / N).inverse();
  return A * V * A.transpose() / (N * N);
}

// d(central)/d(non-central) at c.
Matrix3d deltamap(const Vector3d& c) {
  const Vector3d m = noncentral(c);
  const double var = c[1], sd = std::sqrt(var);
  const double c3 = m[2] - 3 * m[0] * m[1] + 2 * m[0] * m[0] * m[0];
  Matrix3d G;
  G.row(0) << 1, 0, 0;
  G.row(1) << -2 * m[0], 1, 0;
  const Vector3d dc3{-3 * m[1] + 6 * m[0] * m[0], -3 * m[0], 1};
  G.row(2) = (dc3 / (var * sd) - 1.5 * c3 / (var * var * sd) * G.row(1).transpose()).transpose();
  return G;
}

Vector6d vech(const Matrix3d& S) { return (Vector6d() << S(0, 0), S(0, 1), S(0, 2), S(1, 1), S(1, 2), S(2, 2)).finished(); }
Matrix3d unvech(const Vector6d& v) {
  Matrix3d S;
  S << v[0], v[1], v[2], v[1], v[3], v[4], v[2], v[4], v[5];
  return S;
}

// Gauss rule of a distribution from its Jacobi matrix (Golub-Welsch): the
// nodes are its eigenvalues, the weights the squared first components.
using Small = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 4, 1>;  // up to 4 nodes, no allocation
struct Rule {
  Small x, w;
};

Rule gaussrule(const Small& diag, const Small& sub) {
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 4, 4>> es;
  es.computeFromTridiagonal(diag, sub);
  return {es.eigenvalues(), es.eigenvectors().row(0).transpose().array().square()};
}

// Standard normal: exact for polynomials of degree < 2n (n = 1..4).
const Rule& normalrule(int n) {
  static const std::array<Rule, 4> rules = [] {
    std::array<Rule, 4> r;
    for (int k = 1; k <= 4; ++k) {
      Small sub(k - 1);
      for (int i = 0; i + 1 < k; ++i) sub[i] = std::sqrt(i + 1.0);
      r[static_cast<size_t>(k - 1)] = gaussrule(Small::Zero(k), sub);
    }
    return r;
  }();
  return rules[static_cast<size_t>(std::clamp(n, 1, 4) - 1)];
}

// (G - a)/sqrt(a) with G ~ Gamma(a, 1): mean 0, variance 1 (n = 1..4).
Rule gammarule(int n, double a) {
  n = std::clamp(n, 1, 4);
  Small diag(n), sub(n - 1);
  for (int i = 0; i < n; ++i) diag[i] = a + 2 * i;
  for (int i = 0; i + 1 < n; ++i) sub[i] = std::sqrt((i + 1) * (i + a));
  Rule r = gaussrule(diag, sub);
  r.x = (r.x.array() - a) / std::sqrt(a);
  return r;
}

// Rows P such that c + z_0 P.row(0) + z_1 P.row(1) + z_2 P.row(2) has
// covariance S for uncorrelated unit z: a Cholesky factor taken in the
// order variance, mean, skew, so that the variance loads on z_1 alone.
bool factor(const Matrix3d& S, Matrix3d& P) {
  P.setZero();
  if (!(S(1, 1) > 0)) return false;
  P(1, 1) = std::sqrt(S(1, 1));
  P(1, 0) = S(1, 0) / P(1, 1);
  P(1, 2) = S(1, 2) / P(1, 1);
  const double mm = S(0, 0) - P(1, 0) * P(1, 0);
  if (!(mm > 0)) return false;
  P(0, 0) = std::sqrt(mm);
  P(0, 2) = (S(2, 0) - P(1, 2) * P(1, 0)) / P(0, 0);
  const double ss = S(2, 2) - P(1, 2) * P(1, 2) - P(0, 2) * P(0, 2);
  if (!(ss >= 0)) return false;
  P(2, 2) = std::sqrt(ss);
  return true;
}

}  // namespace

// The variance as a gamma variable stays positive at every node.
Matrix3d noncentralcovariance(const Vector3d& c, const Matrix3d& S, const std::array<int, 3>& n) {
  Matrix3d P;
  if (!factor(S, P)) return Matrix3d::Constant(std::nan(""));
  const Rule &r0 = normalrule(n[0]), &r2 = normalrule(n[2]), r1 = gammarule(n[1], c[1] * c[1] / S(1, 1));
  std::array<Vector3d, 64> m;
  std::array<double, 64> w;
  size_t count = 0;
  for (Eigen::Index i = 0; i < r0.x.size(); ++i)
    for (Eigen::Index j = 0; j < r1.x.size(); ++j)
      for (Eigen::Index k = 0; k < r2.x.size(); ++k, ++count) {
        const Vector3d x = c + r0.x[i] * P.row(0).transpose() + r1.x[j] * P.row(1).transpose() + r2.x[k] * P.row(2).transpose();
        m[count] = noncentral(x);
        w[count] = r0.w[i] * r1.w[j] * r2.w[k];
      }
  double W = 0;
  Vector3d mean = Vector3d::Zero();
  for (size_t i = 0; i < count; ++i) {
    W += w[i];
    mean += w[i] * m[i];
  }
  mean /= W;
  Matrix3d C = Matrix3d::Zero();
  for (size_t i = 0; i < count; ++i) C += w[i] * (m[i] - mean) * (m[i] - mean).transpose();
  return C / W;
}

namespace {

// The covariance of the central moments whose quadrature image (3 nodes
// each) is Sn, or none: Newton's chord method from a start, its Jacobian
// taken there, the steps halved to keep it positive definite. (The delta
// method takes the non-central moments as linear in the central ones;
// m3 = skew var^1.5 + ... is far from linear over the spread of a skew.)
std::optional<Matrix3d> solve(const Vector3d& c, const Matrix3d& Sn, Matrix3d S) {
  constexpr std::array<int, 3> n{3, 3, 3};
  auto image = [&](const Vector6d& x) { return vech(noncentralcovariance(c, unvech(x), n)); };
  Matrix3d P;
  Vector6d scale;
  for (int i = 0, q = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j, ++q) scale[q] = std::sqrt(S(i, i) * S(j, j));
  if (!(scale.minCoeff() > 0) || !factor(S, P)) return std::nullopt;
  // Forward differences: the chord's Jacobian sets only the rate.
  Matrix6d J;
  const Vector6d x0 = vech(S), f0 = image(x0);
  for (int q = 0; q < 6; ++q) {
    Vector6d xp = x0;
    const double h = 1e-6 * scale[q];
    xp[q] += h;
    J.col(q) = (image(xp) - f0) / h;
  }
  const Eigen::FullPivLU<Matrix6d> lu(J);
  if (!lu.isInvertible()) return std::nullopt;
  double last = INFINITY;
  for (int pass = 0; pass < 50; ++pass) {
    const Vector6d x = vech(S);
    Vector6d d = -lu.solve(image(x) - vech(Sn));
    if (!d.allFinite()) return std::nullopt;
    int halvings = 0;
    while (!factor(unvech(x + d), P))
      if (++halvings > 50) return std::nullopt;
      else d /= 2;
    S = unvech(x + d);
    const double step = (d.array().abs() / scale.array()).maxCoeff();
    if (step <= 1e-11) return S;
    if (step >= last) return step <= 1e-8 ? std::optional<Matrix3d>(S) : std::nullopt;  // stalled
    last = step;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Matrix3d> centralcovariance(const Vector3d& c, const Matrix3d& Sn) {
  const Matrix3d G = deltamap(c);
  return solve(c, Sn, G * Sn * G.transpose());
}

std::optional<Matrix3d> continuedcovariance(const Vector3d& c, const Matrix3d& Sn) {
  constexpr int K = 16;
  const Matrix3d G = deltamap(c);
  Matrix3d S = G * Sn * G.transpose() / K;
  for (int k = 1; k <= K; ++k) {
    const auto r = solve(c, Sn * k / K, k == 1 ? S : Matrix3d(S * k / (k - 1)));
    if (!r) return std::nullopt;
    S = *r;
  }
  return S;
}

namespace {

double stationweight(const SkewWeight& sw, double skew, double n) {
  switch (sw.source) {
    case SkewWeight::Station: return 1;
    case SkewWeight::Regional: return 0;
    case SkewWeight::Weighted: break;
  }
  return sw.mser / (skewmse(skew, n) + sw.mser);
}

// Delta: the delta method. Continued: the roots continued from it (kept
// in roots). Near: the roots from those of a nearby fit.
enum class Map { Delta, Continued, Near };
struct Roots {
  Matrix3d first = Matrix3d::Zero(), second = Matrix3d::Zero();
};

// The covariance of (mean, variance, skew); folded is set when the map
// asked for has no root on its branch (the result is then the delta method's).
Matrix3d covariance(const Moments& fit, const std::vector<std::pair<Span, double>>& thresholds, const SkewWeight& sw,
                    Map map, Roots& roots, bool& folded) {
  const Moments t{0, fit.sd, fit.skew};
  const Vector3d c = ascentral(t);
  const Matrix3d Sn = momentcovariance(t, thresholds, fit.mean);
  const Matrix3d G = deltamap(c);
  auto invert = [&](const Matrix3d& M, Matrix3d& root) {
    if (map == Map::Delta) return false;
    const auto r = map == Map::Continued ? continuedcovariance(c, M) : solve(c, M, root);
    if (r) root = *r;
    return r.has_value();
  };
  auto weighted = [&](Matrix3d S) {
    double N = 0;
    for (const auto& th : thresholds) N += th.second;
    const double w = stationweight(sw, fit.skew, N);
    S(2, 2) = w * w * S(2, 2) + (1 - w) * (1 - w) * sw.mser;
    for (int i = 0; i < 2; ++i) S(2, i) = S(i, 2) = w * S(i, 2);
    return S;
  };
  folded = false;
  const Matrix3d linear = weighted(G * Sn * G.transpose());
  if (map == Map::Delta) return linear;
  if (!invert(Sn, roots.first)) {
    folded = true;
    return linear;
  }
  const Matrix3d S = weighted(roots.first);
  // Through the two-node map to non-central moments and back, as the
  // method's reference code does (on every skew, weighted or not). A
  // regional skew taken as known has no spread to map.
  if (!(S(2, 2) > 0)) return S;
  folded = !invert(noncentralcovariance(c, S, {2, 2, 3}), roots.second);
  return folded ? linear : roots.second;
}

}  // namespace

Matrix3d emacovariance(const Moments& fit, const std::vector<std::pair<Span, double>>& thresholds,
                       const SkewWeight& sw, bool* linearized) {
  Roots roots;
  bool folded = false;
  const Matrix3d S = covariance(fit, thresholds, sw, Map::Continued, roots, folded);
  if (linearized) *linearized = folded;
  return S;
}

namespace {

// Gradient of y = mean + sd K(skew, aep) in (mean, variance, skew).
Vector3d quantilegradient(const Moments& t, double aep) {
  const double h = 1e-4;
  const double K = p3k(t.skew, aep);
  const double dK = (p3k(t.skew + h, aep) - p3k(t.skew - h, aep)) / (2 * h);
  return {1, K / (2 * t.sd), t.sd * dK};
}

// Covariance of (y_p, s_y) at each AEP, s_y differentiated by central
// differences about the fit with its skew held within +-1.41. The roots of
// the quadrature map at the fit start those of the differences; where any
// of them folds, the delta method serves throughout (linearized: in, use
// it; out, it was used).
std::vector<Matrix2d> quantilecovariance(const Moments& th, const std::vector<std::pair<Span, double>>& thresholds,
                                         const SkewWeight& sw, const std::vector<double>& aeps, bool& linearized) {
  Roots roots;
  bool fold = false;
  const Matrix3d S = covariance(th, thresholds, sw, linearized ? Map::Delta : Map::Continued, roots, fold);
  if (fold) return quantilecovariance(th, thresholds, sw, aeps, linearized = true);
  const Map map = linearized ? Map::Delta : Map::Near;
  const Vector3d c{th.mean, th.sd * th.sd, std::clamp(th.skew, -1.41, 1.41)};
  // Steps 0.05 sd se_i in natural-log units, at most half the variance and skew.
  const double ln10 = std::log(10.0);
  std::array<double, 3> h{};
  for (int i = 0; i < 3; ++i) h[static_cast<size_t>(i)] = 0.05 * ln10 * th.sd * std::sqrt(S(i, i));
  h[1] = std::min(h[1], std::fabs(c[1]) / 2);
  h[2] = std::min(h[2], std::fabs(c[2]) / 2);
  std::array<std::vector<double>, 3> ds;
  for (int i = 0; i < 3; ++i) {
    auto sy = [&](double sign) {
      Vector3d ci = c;
      ci[i] += sign * h[static_cast<size_t>(i)];
      const Moments t = asmoments(ci);
      Roots near = roots;
      bool folded = false;
      const Matrix3d Si = covariance({t.mean, t.sd, std::clamp(t.skew, -1.45, 1.45)}, thresholds, sw, map, near, folded);
      fold = fold || folded;
      std::vector<double> s;
      for (double aep : aeps) {
        const Vector3d g = quantilegradient(t, aep);
        s.push_back(std::sqrt(std::max(0.0, g.dot(Si * g))));
      }
      return s;
    };
    const auto up = sy(1), down = sy(-1);
    for (size_t k = 0; k < aeps.size(); ++k) ds[static_cast<size_t>(i)].push_back((up[k] - down[k]) / (2 * h[static_cast<size_t>(i)]));
  }
  if (fold) return quantilecovariance(th, thresholds, sw, aeps, linearized = true);
  std::vector<Matrix2d> out;
  for (size_t k = 0; k < aeps.size(); ++k) {
    Eigen::Matrix<double, 3, 2> g;
    g.col(0) = quantilegradient(th, aeps[k]);
    g.col(1) << ds[0][k], ds[1][k], ds[2][k];
    out.push_back(g.transpose() * S * g);
  }
  return out;
}

}  // namespace

std::vector<QuantileLimits> quantilelimits(const Moments& th,
                                           const std::vector<std::pair<Span, double>>& thresholds,
                                           const SkewWeight& sw, const std::vector<double>& aeps, double level) {
  // Near zero skew the covariances are mixed from those at +-0.08.
  constexpr double g0 = 0.08;
  std::vector<Matrix2d> V;
  bool linearized = false, other = false;
  if (std::fabs(th.skew) >= g0) {
    V = quantilecovariance(th, thresholds, sw, aeps, linearized);
  } else {
    const double w = (g0 - th.skew) / (2 * g0);
    const auto lo = quantilecovariance({th.mean, th.sd, -g0}, thresholds, sw, aeps, linearized);
    const auto hi = quantilecovariance({th.mean, th.sd, g0}, thresholds, sw, aeps, other);
    linearized = linearized || other;
    for (size_t k = 0; k < aeps.size(); ++k) V.push_back(w * lo[k] + (1 - w) * hi[k]);
  }
  std::vector<QuantileLimits> out;
  for (size_t k = 0; k < aeps.size(); ++k) {
    const double aep = aeps[k];
    const double y = p3quantile(th, aep);
    const double Vyy = V[k](0, 0), Vys = V[k](0, 1), Vss = V[k](1, 1);
    const double sy = std::sqrt(std::max(0.0, Vyy));
    QuantileLimits q{aep, y, std::nan(""), std::nan(""), Vyy, linearized};
    if (Vyy > 0 && std::isfinite(Vyy)) {
      const double b = Vys / Vyy, v = Vss - Vys * Vys / Vyy;
      const double nu = 0.5 * std::max(1.0, v > 0 ? Vyy / v : INFINITY);
      auto limit = [&](double prob) {
        const double t = std::isinf(nu) ? boost::math::quantile(boost::math::normal_distribution<double, num::Quiet>(), prob)
                                        : boost::math::quantile(boost::math::students_t_distribution<double, Fast>(nu), prob);
        return y + sy * t / std::max(0.5, 1 - b * t);
      };
      q.nu = nu;
      // Below one degree of freedom the t quantile runs away (41 at nu = 1/2):
      // the variance of the quantile's standard error outweighs the quantile's
      // own, and the adjusted limits say nothing (no limits, rather than 1e10).
      if (nu >= 1) {
        q.lower = limit((1 - level) / 2);
        q.upper = limit((1 + level) / 2);
      }
    }
    out.push_back(q);
  }
  // Limits monotone away from the median (AEP 0.5): the AEPs come in
  // decreasing order; a row without limits is passed over.
  if (out.empty()) return out;
  size_t mid = 0;
  while (mid + 1 < out.size() && out[mid].aep > 0.5) ++mid;
  auto monotone = [&](auto first, auto last, auto keep) {
    double lo = NAN, hi = NAN;
    for (auto it = first; it != last; ++it) {
      if (std::isnan(it->lower)) continue;
      if (!std::isnan(lo)) it->lower = keep(it->lower, lo), it->upper = keep(it->upper, hi);
      lo = it->lower, hi = it->upper;
    }
  };
  monotone(out.begin() + static_cast<long>(mid), out.end(), [](double a, double b) { return std::max(a, b); });
  monotone(out.rbegin() + static_cast<long>(out.size() - mid - 1), out.rend(),
           [](double a, double b) { return std::min(a, b); });
  return out;
}

}  // namespace zorv::b17c

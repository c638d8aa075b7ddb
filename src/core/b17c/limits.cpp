// The EMA variance and the quantile limits (limits.hpp has the formulas).
// Everything is computed for X - mean of the fit, which leaves the
// covariance of (mean, variance, skew) as it is and keeps the non-central
// moments of order up to 6 small.
#include "b17c/limits.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "distributions/numeric.hpp"

namespace zorv::b17c {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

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

Moments frommoments(const Vector3d& m) {
  const double v = m[1] - m[0] * m[0];
  const double sd = std::sqrt(v);
  return {m[0], sd, (m[2] - 3 * m[0] * m[1] + 2 * m[0] * m[0] * m[0]) / (v * sd)};
}

Vector3d tomoments(const Moments& t) {
  const double u = t.mean, s = t.sd;
  return {u, s * s + u * u, t.skew * s * s * s + 3 * u * s * s + u * u * u};
}

// dM/dm of one region by central differences in m.
Matrix3d jacobian(const Moments& t, double a, double b) {
  Matrix3d J;
  const Vector3d m = tomoments(t);
  for (int i = 0; i < 3; ++i) {
    const double h = 1e-4 * std::pow(t.sd, i + 1);
    Vector3d mp = m, mm = m;
    mp[i] += h;
    mm[i] -= h;
    J.col(i) = (first3(region(frommoments(mp), a, b)) - first3(region(frommoments(mm), a, b))) / (2 * h);
  }
  return J;
}

}  // namespace

Matrix3d emacovariance(const Moments& fit, const std::vector<std::pair<Span, double>>& thresholds,
                       const SkewWeight& sw) {
  const Moments t{0, fit.sd, fit.skew};
  Matrix3d V = Matrix3d::Zero(), D = Matrix3d::Zero();
  double N = 0;
  for (const auto& [span, Nh] : thresholds) {
    const double tl = span.lo - fit.mean, tu = span.hi - fit.mean;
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
  const Matrix3d Cm = A * V * A.transpose() / (N * N);
  // Delta method m -> (mean, variance, skew) at mean 0.
  const Vector3d m = tomoments(t);
  const double var = m[1] - m[0] * m[0], sd = std::sqrt(var);
  const double c3 = m[2] - 3 * m[0] * m[1] + 2 * m[0] * m[0] * m[0];
  Matrix3d G;
  G.row(0) << 1, 0, 0;
  G.row(1) << -2 * m[0], 1, 0;
  const Vector3d dc3{-3 * m[1] + 6 * m[0] * m[0], -3 * m[0], 1};
  G.row(2) = (dc3 / (var * sd) - 1.5 * c3 / (var * var * sd) * G.row(1).transpose()).transpose();
  Matrix3d S = G * Cm * G.transpose();
  // Weighted skew.
  S(2, 2) = sw.w * sw.w * S(2, 2) + (1 - sw.w) * (1 - sw.w) * sw.mser;
  for (int i = 0; i < 2; ++i) S(2, i) = S(i, 2) = sw.w * S(i, 2);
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

std::vector<double> standarderrors(const Moments& t, const std::vector<std::pair<Span, double>>& thresholds,
                                   const SkewWeight& sw, const std::vector<double>& aeps) {
  const Matrix3d S = emacovariance(t, thresholds, sw);
  std::vector<double> s;
  for (double aep : aeps) {
    const Vector3d g = quantilegradient(t, aep);
    s.push_back(std::sqrt(std::max(0.0, g.dot(S * g))));
  }
  return s;
}

}  // namespace

std::vector<QuantileLimits> quantilelimits(const Moments& th,
                                           const std::vector<std::pair<Span, double>>& thresholds,
                                           const SkewWeight& sw, const std::vector<double>& aeps, double level) {
  const Matrix3d S = emacovariance(th, thresholds, sw);
  // s_y as a function of (mean, variance, skew), the skew held within +-1.41.
  const std::array<double, 3> h{1e-3 * th.sd, 1e-3 * th.sd * th.sd, 1e-3};
  std::array<std::vector<double>, 3> ds;
  for (int i = 0; i < 3; ++i) {
    auto at = [&](double sign) {
      double mean = th.mean, var = th.sd * th.sd, skew = th.skew;
      (i == 0 ? mean : i == 1 ? var : skew) += sign * h[static_cast<size_t>(i)];
      return standarderrors({mean, std::sqrt(var), std::clamp(skew, -1.41, 1.41)}, thresholds, sw, aeps);
    };
    const auto up = at(1), down = at(-1);
    for (size_t k = 0; k < aeps.size(); ++k) ds[static_cast<size_t>(i)].push_back((up[k] - down[k]) / (2 * h[static_cast<size_t>(i)]));
  }
  std::vector<QuantileLimits> out;
  for (size_t k = 0; k < aeps.size(); ++k) {
    const double aep = aeps[k];
    const Vector3d g = quantilegradient(th, aep);
    const Vector3d gs{ds[0][k], ds[1][k], ds[2][k]};
    const double y = p3quantile(th, aep);
    const double Vyy = g.dot(S * g), Vys = g.dot(S * gs), Vss = gs.dot(S * gs);
    const double sy = std::sqrt(std::max(0.0, Vyy));
    QuantileLimits q{aep, y, std::nan(""), std::nan(""), Vyy};
    if (Vyy > 0 && std::isfinite(Vyy)) {
      const double b = Vys / Vyy, v = Vss - Vys * Vys / Vyy;
      const double nu = 0.5 * std::max(1.0, v > 0 ? Vyy / v : INFINITY);
      auto limit = [&](double prob) {
        const double t = std::isinf(nu) ? boost::math::quantile(boost::math::normal_distribution<double, num::Quiet>(), prob)
                                        : boost::math::quantile(boost::math::students_t_distribution<double, Fast>(nu), prob);
        return y + sy * t / std::max(0.5, 1 - b * t);
      };
      q.lower = limit((1 - level) / 2);
      q.upper = limit((1 + level) / 2);
    }
    out.push_back(q);
  }
  // Limits monotone away from the median (AEP 0.5): the AEPs come in decreasing order.
  size_t mid = 0;
  while (mid + 1 < out.size() && out[mid].aep > 0.5) ++mid;
  for (size_t k = mid + 1; k < out.size(); ++k) {
    out[k].lower = std::max(out[k].lower, out[k - 1].lower);
    out[k].upper = std::max(out[k].upper, out[k - 1].upper);
  }
  for (size_t k = mid; k-- > 0;) {
    out[k].lower = std::min(out[k].lower, out[k + 1].lower);
    out[k].upper = std::min(out[k].upper, out[k + 1].upper);
  }
  return out;
}

}  // namespace zorv::b17c

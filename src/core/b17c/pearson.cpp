// Pearson type III by its moments (pearson.hpp has the formulas).
//
// The conditional moments use the central moments of the truncated gamma,
// C_j = E[(Y - alpha)^j | yl < Y < yu], by the recursion that follows from
// d/dy [u^(j-1) y f(y)] = (j-1) u^(j-2) (u + alpha) f - u^j f,  u = y - alpha:
//   C_j = (j-1) (C_(j-1) + alpha C_(j-2)) - [u^(j-1) y f(y)]_yl^yu / D
// It has no cancellation of large raw moments, so it stays accurate as
// alpha grows (error about eps in E[Z^j]).
#include "b17c/pearson.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <boost/math/special_functions/gamma.hpp>

#include "distributions/numeric.hpp"

namespace zorv::b17c {

namespace {

constexpr double kSmall = 0.02;  // below this |skew| the Lagrange branch holds
constexpr std::array<double, 4> kNodes{-0.02, -0.01, 0.01, 0.02};
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lagrange weights of the four nodes at g.
std::array<double, 4> lagrange(double g) {
  std::array<double, 4> w{};
  for (size_t i = 0; i < 4; ++i) {
    double v = 1;
    for (size_t j = 0; j < 4; ++j)
      if (j != i) v *= (g - kNodes[j]) / (kNodes[i] - kNodes[j]);
    w[i] = v;
  }
  return w;
}

double gammacdf(double skew, double z) {
  const double alpha = 4 / (skew * skew);
  const double y = std::max(0.0, alpha + 2 * z / skew);
  if (std::isinf(y)) return skew > 0 ? 1 : 0;
  return skew > 0 ? boost::math::gamma_p(alpha, y, Fast()) : boost::math::gamma_q(alpha, y, Fast());
}

double gammak(double skew, double aep) {
  const double alpha = 4 / (skew * skew);
  const double y = skew > 0 ? boost::math::gamma_q_inv(alpha, aep, Fast()) : boost::math::gamma_p_inv(alpha, aep, Fast());
  return skew / 2 * (y - alpha);
}

// y f(y) for the Gamma(alpha) density f; zero at both ends of the support.
double yf(double alpha, double y) {
  if (y <= 0 || std::isinf(y)) return 0;
  return y * boost::math::gamma_p_derivative(alpha, y, Fast());
}

double gammapartial(double skew, double za, double zb, int K, double* z) {
  const double alpha = 4 / (skew * skew);
  auto toy = [&](double zz) { return std::clamp(alpha + 2 * zz / skew, 0.0, kInf); };
  double yl = toy(za), yu = toy(zb);
  if (skew < 0) std::swap(yl, yu);
  // The difference of the tail nearer zero keeps its digits.
  double D = yl >= alpha ? boost::math::gamma_q(alpha, yl, Fast()) - (std::isinf(yu) ? 0 : boost::math::gamma_q(alpha, yu, Fast()))
                         : (std::isinf(yu) ? 1 : boost::math::gamma_p(alpha, yu, Fast())) - boost::math::gamma_p(alpha, yl, Fast());
  if (!(D > 1e-300)) {
    // All the mass sits at the end point nearer the mean.
    const double zn = (za > 0) ? za : (zb < 0 ? zb : 0.0);
    double p = 1;
    for (int k = 0; k <= K; ++k, p *= zn) z[k] = p;
    return 0;
  }
  const double wl = yf(alpha, yl), wu = yf(alpha, yu);
  const double ul = yl - alpha, uu = yu - alpha;
  double C[7] = {1, 0, 0, 0, 0, 0, 0};
  double pl = 1, pu = 1;  // u^(j-1) at the two ends
  for (int j = 1; j <= K; ++j) {
    const double bound = (std::isinf(yu) ? 0 : pu * wu) - (yl == 0 ? 0 : pl * wl);
    C[j] = (j - 1) * (C[j - 1] + alpha * (j >= 2 ? C[j - 2] : 0)) - bound / D;
    pl *= ul;
    pu *= uu;
  }
  double s = 1;
  for (int k = 0; k <= K; ++k, s *= skew / 2) z[k] = s * C[k];
  return D;
}

}  // namespace

double p3cdf(const Moments& m, double x) {
  if (!(m.sd > 0) || std::isnan(x) || std::isnan(m.skew) || std::isnan(m.mean)) return std::nan("");
  const double z = (x - m.mean) / m.sd;
  if (std::fabs(m.skew) >= kSmall) return gammacdf(m.skew, z);
  const auto w = lagrange(m.skew);
  double v = 0;
  for (size_t i = 0; i < 4; ++i) v += w[i] * gammacdf(kNodes[i], z);
  return std::clamp(v, 0.0, 1.0);
}

double p3k(double skew, double aep) {
  if (!(aep > 0 && aep < 1) || std::isnan(skew)) return std::nan("");
  if (std::fabs(skew) >= kSmall) return gammak(skew, aep);
  const auto w = lagrange(skew);
  double v = 0;
  for (size_t i = 0; i < 4; ++i) v += w[i] * gammak(kNodes[i], aep);
  return v;
}

double p3partial(const Moments& m, double a, double b, int K, double* z) {
  K = std::clamp(K, 0, 6);
  const double za = (a - m.mean) / m.sd, zb = (b - m.mean) / m.sd;
  if (std::fabs(m.skew) >= kSmall) return gammapartial(m.skew, za, zb, K, z);
  const auto w = lagrange(m.skew);
  double acc[7] = {0, 0, 0, 0, 0, 0, 0}, t[7];
  double D = 0;
  for (size_t i = 0; i < 4; ++i) {
    D += w[i] * gammapartial(kNodes[i], za, zb, K, t);
    for (int k = 0; k <= K; ++k) acc[k] += w[i] * t[k];
  }
  for (int k = 0; k <= K; ++k) z[k] = acc[k];
  return std::max(D, 0.0);
}

}  // namespace zorv::b17c

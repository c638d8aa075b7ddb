/*
 * Turns L-moments into the parameters of five candidate distributions, evaluates the fitted
 * quantile functions and gives the L-kurtosis that goes with an L-skewness. pel returns a Fitted
 * that holds either usable parameters or NaN with a reason, and the quantile functions test its ok
 * flag before they read it. GLO, GEV and GPA are evaluated from F and GNO and PE3 from the normal
 * deviate z, so quantile and quantilez pass a call on to each other when given the other variable.
 * tau4 chains pel, quantile and lmomquadrature for the two candidates without a closed form.
 */
#include "regional/candidates.hpp"

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>

#include "distributions/gev.hpp"
#include "distributions/numeric.hpp"

namespace zorv::regional {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = std::numbers::pi;
constexpr double euler = 0.57721566490153286;
using num::Quiet;

// Takes the inverse of erfc at 2F rather than of erf at 2F - 1, so a tiny F keeps its digits; F =
// 0.5 gives erfc_inv(1) = 0.
double zofF(double F) { return -std::numbers::sqrt2 * boost::math::erfc_inv(2 * F, Quiet()); }
double Phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

// (1 - y^k)/k as -expm1(k ln y)/k, exact near k = 0; -ln y at k = 0.
double boxcox(double lny, double k) { return k == 0 ? -lny : -std::expm1(k * lny) / k; }

Fitted failed(Dist d, std::string reason) {
  Fitted f;
  f.dist = d;
  f.para = {nan, nan, nan};
  f.reason = std::move(reason);
  return f;
}

// Last check of each fit: b is the scale in all five parameter sets, so a formula that overflows
// or yields a scale <= 0 ends here as a failure and the cases of pel need no tests of their own.
Fitted fitted(Dist d, double a, double b, double c) {
  Fitted f;
  f.dist = d;
  f.para = {a, b, c};
  f.ok = std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && b > 0;
  if (!f.ok) {
    f.para = {nan, nan, nan};
    f.reason = "no finite parameters";
  }
  return f;
}

}  // namespace

const char* code(Dist d) {
  // Indexed by the enum value, so the order must follow Dist; the same holds for the table in
  // name.
  static const char* const c[] = {"glo", "gev", "gno", "pe3", "gpa"};
  return c[static_cast<int>(d)];
}
const char* name(Dist d) {
  static const char* const n[] = {"GLO", "GEV", "GNO", "PE3", "GPA"};
  return n[static_cast<int>(d)];
}
std::optional<Dist> distfromcode(std::string_view s) {
  std::string l(s);
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (Dist d : candidates)
    if (l == code(d)) return d;
  return std::nullopt;
}

Fitted pel(Dist d, double l1, double l2, double t3) {
  // The comparisons are negated so that NaN input fails too.
  if (!(l2 > 0) || !(std::abs(t3) < 1) || !std::isfinite(l1))
    return failed(d, "L-moments invalid (l2 <= 0 or |t3| >= 1)");
  switch (d) {
    case Dist::glo: {
      // k = -t3, l2 = alpha k pi/sin(k pi), l1 = xi + alpha (1/k - pi/sin(k pi)); series near k = 0.
      const double k = -t3;
      // At k = 1e-4 both 1/k and pi/sin(k pi) are near 10^4 but differ by only 1.6e-4, which loses
      // about 8 digits; at k = 0 the closed form is 0/0.
      if (std::abs(k) < 1e-4) {
        const double alpha = l2 / (1 + pi * pi * k * k / 6);
        return fitted(d, l1 + alpha * (pi * pi * k / 6 + 7 * std::pow(pi, 4) * k * k * k / 360), alpha, k);
      }
      const double alpha = l2 * std::sin(k * pi) / (k * pi);
      return fitted(d, l1 - alpha * (1 / k - pi / std::sin(k * pi)), alpha, k);
    }
    case Dist::gev: {
      // (3 + t3)/2 = (1 - 3^-k)/(1 - 2^-k), the program's Newton solution;
      // alpha = l2 k/((1 - 2^-k) Γ(1 + k)), xi = l1 - alpha (1 - Γ(1 + k))/k.
      const double k = kfromt3(t3);
      if (!std::isfinite(k)) return failed(d, "no GEV shape for this t3");
      if (std::abs(k) < 1e-6) {  // series of (1 - Γ(1 + k))/k and of (1 - 2^-k)/k
        const double alpha = l2 / (std::log(2.0) * (1 - std::log(2.0) * k / 2) * (1 - euler * k));
        return fitted(d, l1 - alpha * (euler - (euler * euler / 2 + pi * pi / 12) * k), alpha, k);
      }
      const double g = boost::math::tgamma(1 + k, Quiet());
      const double alpha = l2 * k / (-std::expm1(-k * std::log(2.0)) * g);
      return fitted(d, l1 - alpha * (1 - g) / k, alpha, k);
    }
    case Dist::gno: {
      // Hosking's rational approximation of the shape in t3 (|t3| < 0.95).
      if (std::abs(t3) >= 0.95) return failed(d, "|t3| >= 0.95: outside the GNO approximation");
      // The general formula is 0/0 at k = 0; since erf(k/2) tends to k/sqrt(pi), alpha tends to l2
      // sqrt(pi), the normal's standard deviation.
      if (std::abs(t3) <= 1e-8) return fitted(d, l1, l2 * std::sqrt(pi), 0);
      constexpr double a0 = 2.0466534, a1 = -3.6544371, a2 = 1.8396733, a3 = -0.20360244;
      constexpr double b1 = -2.0182173, b2 = 1.2420401, b3 = -0.21741801;
      const double tt = t3 * t3;
      // The shape has the opposite sign to t3: t3 = 0.1 gives k of about -0.205.
      const double k = -t3 * (a0 + tt * (a1 + tt * (a2 + tt * a3))) / (1 + tt * (b1 + tt * (b2 + tt * b3)));
      const double e = std::exp(k * k / 2);
      const double alpha = l2 * k / (e * std::erf(k / 2));
      return fitted(d, l1 + alpha * (e - 1) / k, alpha, k);
    }
    case Dist::pe3: {
      // Hosking's rational approximation of the gamma shape a in |t3|;
      // sigma = sqrt(pi) l2 sqrt(a) Γ(a)/Γ(a + 1/2), gamma = 2/sqrt(a).
      const double t = std::abs(t3);
      if (t <= 1e-6) return fitted(d, l1, l2 * std::sqrt(pi), 0);
      double a;
      // The two approximations meet at t = 1/3, where both give a = 1, the exponential: sigma = 2
      // l2 and gamma = 2.
      if (t < 1.0 / 3) {
        const double z = 3 * pi * t * t;
        a = (1 + 0.2906 * z) / (z * (1 + z * (0.1882 + z * 0.0442)));
      } else {
        const double z = 1 - t;
        a = z * (0.36067 + z * (-0.59567 + z * 0.25361)) / (1 + z * (-2.78861 + z * (2.56096 + z * -0.77045)));
      }
      // The ratio is taken in one call because a grows like 1/(3 pi t^2), and Γ(a) alone would
      // overflow for small t.
      const double sigma = std::sqrt(pi) * l2 * std::sqrt(a) * boost::math::tgamma_delta_ratio(a, 0.5, Quiet());
      return fitted(d, l1, sigma, std::copysign(2 / std::sqrt(a), t3));
    }
    case Dist::gpa: {
      // k = (1 - 3 t3)/(1 + t3), alpha = (1 + k)(2 + k) l2, xi = l1 - (2 + k) l2.
      const double k = (1 - 3 * t3) / (1 + t3);
      return fitted(d, l1 - (2 + k) * l2, (1 + k) * (2 + k) * l2, k);
    }
  }
  return failed(d, "unknown distribution");
}

double quantile(const Fitted& f, double F) {
  if (!f.ok || !(F >= 0 && F <= 1)) return nan;
  const auto [a, b, c] = f.para;
  switch (f.dist) {
    // Each case passes ln y of its own y to boxcox. At F = 1 ln y is -Inf, so a shape c > 0 gives
    // the upper bound a + b/c without a special case.
    case Dist::glo: return a + b * boxcox(std::log((1 - F) / F), c);
    case Dist::gev: return a + b * boxcox(std::log(-std::log(F)), c);
    case Dist::gpa: return a + b * boxcox(std::log1p(-F), c);
    case Dist::gno:
    case Dist::pe3: return quantilez(f, zofF(F));
  }
  return nan;
}

double quantilez(const Fitted& f, double z) {
  if (!f.ok || std::isnan(z)) return nan;
  const auto [a, b, c] = f.para;
  switch (f.dist) {
    case Dist::gno: return c == 0 ? a + b * z : a - b * std::expm1(-c * z) / c;
    case Dist::pe3: {
      // Below |gamma| = 1e-6 the first Cornish-Fisher term; above, the gamma
      // quantile about its mean: mu + beta (G - a) keeps the digits that the
      // location mu - 2 sigma/gamma would cancel.
      if (std::abs(c) <= 1e-6) return a + b * (z + c * (z * z - 1) / 6);
      const double shape = 4 / (c * c), beta = std::abs(b * c / 2);
      const double F = Phi(z);
      if (c > 0) return a + beta * (boost::math::gamma_p_inv(shape, F, Quiet()) - shape);
      // Negative skewness mirrors the gamma about the mean; the upper-tail inverse makes G fall as
      // F rises, so the quantile still increases with z.
      return a - beta * (boost::math::gamma_q_inv(shape, F, Quiet()) - shape);
    }
    // This cannot loop, since quantile sends only GNO and PE3 back here.
    default: return quantile(f, Phi(z));
  }
}

// Returns l1, l2, t3, t4 in that order, from four separate integrations that each evaluate x anew.
// For x(F) = F the result is 1/2, 1/6, 0, 0.
std::array<double, 4> lmomquadrature(const std::function<double(double)>& x) {
  boost::math::quadrature::tanh_sinh<double> integrator;
  auto integral = [&](auto P) {
    return integrator.integrate([&](double F) { return x(F) * P(F); }, 0.0, 1.0);
  };
  const double l1 = integral([](double) { return 1.0; });
  const double l2 = integral([](double F) { return 2 * F - 1; });
  const double l3 = integral([](double F) { return (6 * F - 6) * F + 1; });
  const double l4 = integral([](double F) { return ((20 * F - 30) * F + 12) * F - 1; });
  return {l1, l2, l3 / l2, l4 / l2};
}

double tau4(Dist d, double t3) {
  if (!(std::abs(t3) < 1)) return nan;
  switch (d) {
    case Dist::glo: return (1 + 5 * t3 * t3) / 6;
    case Dist::gpa: return t3 * (1 + 5 * t3) / (5 + t3);
    case Dist::gev: {
      // [5(1 - 4^-k) - 10(1 - 3^-k) + 6(1 - 2^-k)]/(1 - 2^-k), each 1 - a^-k as -expm1(-k ln a).
      const double k = kfromt3(t3);
      if (!std::isfinite(k)) return nan;
      // For small k each e(a) is about k ln a and k cancels, leaving 10 - 10 log2(3) + 6, about
      // 0.1504 (Gumbel).
      if (std::abs(k) < 1e-12) return 16 - 10 * std::log2(3.0);
      auto e = [k](double a) { return -std::expm1(-k * std::log(a)); };
      return (5 * e(4) - 10 * e(3) + 6 * e(2)) / e(2);
    }
    case Dist::gno:
    case Dist::pe3: {
      // Location 0 and scale 1 will do, because L-moment ratios do not depend on them.
      const Fitted f = pel(d, 0, 1, t3);
      if (!f.ok) return nan;
      if (f.para[2] == 0) return 30 * std::atan(std::numbers::sqrt2) / pi - 9;  // the normal
      return lmomquadrature([&f](double F) { return quantile(f, F); })[3];
    }
  }
  return nan;
}

// Needs no fit or quadrature, but does not test t3 as tau4 does. The values are close, not equal:
// GNO at t3 = 0 gives 0.12282 here and about 0.1226 there.
double tau4poly(Dist d, double t3) {
  const double t = t3;
  switch (d) {
    case Dist::glo: return 0.16667 + 0.83333 * t * t;
    case Dist::gev:
      return 0.10701 + t * (0.11090 + t * (0.84838 + t * (-0.06669 + t * (0.00567 + t * (-0.04208 + t * 0.03763)))));
    case Dist::gno: {
      const double s = t * t;
      return 0.12282 + s * (0.77518 + s * (0.12279 + s * (-0.13638 + s * 0.11368)));
    }
    case Dist::pe3: {
      const double s = t * t;
      return 0.12240 + s * (0.30115 + s * (0.95812 + s * (-0.57488 + s * 0.19383)));
    }
    case Dist::gpa: return t * (0.20196 + t * (0.95924 + t * (-0.20096 + t * 0.04061)));
  }
  return nan;
}

}  // namespace zorv::regional

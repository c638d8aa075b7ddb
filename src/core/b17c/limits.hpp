// The EMA variance of the fitted moments and the confidence limits of the
// quantiles (Cohn, Lane & Stedinger 2001).
//
// Years are grouped by perception threshold (Tl, Tu), N_h years in group h.
// Under the fit, p = (F(Tl), F(Tu) - F(Tl), 1 - F(Tu)) and M_r the conditional
// non-central moments (E X, E X^2, E X^3) below, between and above; J_r = dM_r/dm.
//   V = Sum_h [M_l M_b M_g] N_h (diag p - p p') [M_l M_b M_g]' + N_h p_b Cov(X^j, X^k | b)
//   D = Sum_h N_h (p_l J_l + p_g J_g),   A = (I - D/N)^-1
//   Cov(m) = A V A' / N^2.
// To the central moments c = (mean, variance, skew) not by the delta method
// but by the quadrature map (Cohn's reference code): the covariance S of c
// whose image is Cov(m) when c spreads normally in mean and skew and as a
// gamma variable in the variance, the image by a product Gauss rule.
// A weighted skew with station weight w: Var = w^2 Var(g) + (1 - w)^2 MSE_r, Cov = w Cov(g, .);
// then through the two-node image and back by the three-node map.
// Limits: y = mean + sd K, s_y^2 = g' S g, s_y differentiated about the fit
// (skew held within +-1.41, steps 0.05 sd se in natural-log units); with
// b = V_ys/V_yy, v = V_ss - V_ys^2/V_yy, nu = max(1, V_yy/v)/2,
//   y + s_y t_nu / max(0.5, 1 - b t_nu)   at t_nu((1 -+ c)/2).
// For |skew| < 0.08 the (y, s_y) covariances are mixed from skew -+0.08 with
// weights (0.08 -+ skew)/0.16.
#pragma once

#include <cmath>

#include <Eigen/Dense>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "b17c/ema.hpp"

namespace zorv::b17c {

// The skew the limits hold: the station skew, the weighted skew (station
// weight w = MSE_r/(MSE_G + MSE_r), MSE_G at the skew of the fit over its
// years), or the regional skew alone.
struct SkewWeight {
  enum Source { Station, Weighted, Regional } source = Station;
  double mser = 0;  // mean square error of the regional skew
};

// Covariance of the non-central moments (E X, E X^2, E X^3) when the central
// moments c = (mean, variance, skew) spread with covariance S: normal in the
// mean and the skew, the variance c_1 G/a with G ~ Gamma(a = c_1^2/S_11), by
// the product Gauss rule with nodes[i] nodes in each (1..4). NaN when S is
// not positive definite.
Eigen::Matrix3d noncentralcovariance(const Eigen::Vector3d& c, const Eigen::Matrix3d& S, const std::array<int, 3>& nodes);

// The S whose three-node image is Sn, or none when that does not converge.
std::optional<Eigen::Matrix3d> centralcovariance(const Eigen::Vector3d& c, const Eigen::Matrix3d& Sn);

// The same, continued from the small-spread limit (where the map is the
// delta method) in 16 steps of Sn: none when that branch folds before Sn
// (it does on censored records of strong negative skew, Ex2 and Ex5).
std::optional<Eigen::Matrix3d> continuedcovariance(const Eigen::Vector3d& c, const Eigen::Matrix3d& Sn);

// Covariance of (mean, variance, skew) of X at the fit th; by the delta
// method where the quadrature map folds (linearized then set).
Eigen::Matrix3d emacovariance(const Moments& th, const std::vector<std::pair<Span, double>>& thresholds,
                              const SkewWeight& sw, bool* linearized = nullptr);

struct QuantileLimits {
  double aep;
  double x;             // quantile of X
  double lower, upper;  // confidence limits of X
  double var;           // Var of the quantile of X
  bool linearized = false;  // by the delta method: the quadrature map folds at this fit
  double nu = std::nan("");  // degrees of freedom of the limits; below 1 the limits are NaN
};

std::vector<QuantileLimits> quantilelimits(const Moments& th,
                                           const std::vector<std::pair<Span, double>>& thresholds,
                                           const SkewWeight& sw, const std::vector<double>& aeps,
                                           double level = 0.90);

}  // namespace zorv::b17c

// The EMA variance of the fitted moments and the confidence limits of the
// quantiles (Cohn, Lane & Stedinger 2001).
//
// Years are grouped by perception threshold (Tl, Tu), N_h years in group h.
// Under the fit, p = (F(Tl), F(Tu) - F(Tl), 1 - F(Tu)) and M_r the conditional
// non-central moments (E X, E X^2, E X^3) below, between and above; J_r = dM_r/dm.
//   V = Sum_h [M_l M_b M_g] N_h (diag p - p p') [M_l M_b M_g]' + N_h p_b Cov(X^j, X^k | b)
//   D = Sum_h N_h (p_l J_l + p_g J_g),   A = (I - D/N)^-1
//   Cov(m) = A V A' / N^2,  then the delta method to (mean, variance, skew).
// A weighted skew with station weight w: Var = w^2 Var(g) + (1 - w)^2 MSE_r, Cov = w Cov(g, .).
// Limits: y = mean + sd K, s_y^2 = g' S g; with b = V_ys/V_yy, v = V_ss - V_ys^2/V_yy,
//   nu = max(1, V_yy/v)/2,  y + s_y t_nu / max(0.5, 1 - b t_nu)   at t_nu((1 -+ c)/2).
#pragma once

#include <Eigen/Dense>
#include <utility>
#include <vector>

#include "b17c/ema.hpp"

namespace zorv::b17c {

struct SkewWeight {
  double w = 1;     // weight of the station skew (1: station skew only, 0: regional only)
  double mser = 0;  // mean square error of the regional skew
};

// Covariance of (mean, variance, skew) of X at the fit th.
Eigen::Matrix3d emacovariance(const Moments& th, const std::vector<std::pair<Span, double>>& thresholds,
                              const SkewWeight& sw);

struct QuantileLimits {
  double aep;
  double x;             // quantile of X
  double lower, upper;  // confidence limits of X
  double var;           // Var of the quantile of X
};

std::vector<QuantileLimits> quantilelimits(const Moments& th,
                                           const std::vector<std::pair<Span, double>>& thresholds,
                                           const SkewWeight& sw, const std::vector<double>& aeps,
                                           double level = 0.90);

}  // namespace zorv::b17c

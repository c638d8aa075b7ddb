#pragma once
namespace zorv {
// Chi-square distribution function with v degrees of freedom: P(v/2, x/2);
// 0 for x < 0, NaN for v <= 0 or NaN input.
double chi2cdf(double x, double v);
}  // namespace zorv

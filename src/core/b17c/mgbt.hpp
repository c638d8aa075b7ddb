// The Multiple Grubbs-Beck test for potentially influential low floods
// (Cohn et al. 2013).
//
//   z_(1) <= ... <= z_(n) the log10 flows (zeros as -8);  for k = 1 .. n/2:
//   omega_k = [z_(k) - mean(z_(k+1..n))] / sd(z_(k+1..n))     (divisor n - k - 1)
//   p_k = P(omega_k <= observed) for an iid normal sample:
//   p_k = int p(z) f_(k)(z) dz,   f_(k) the density of the k-th normal order statistic,
//   p(z) = 1 - T_(nu, delta)(q) from the moments of the n - k values above z
//   (mgbt.cpp writes the steps out).
//   outward: j1 = largest k with p_k < 0.005;  inward: j2 = end of the run p_1, p_2, ... < 0.10
//   low outliers = max(j1, j2), threshold L = the next larger flow.
#pragma once

#include <string>
#include <vector>

namespace zorv::b17c {

struct MgbtTest {
  int rank;      // k, 1 = smallest
  double flow;   // the k-th smallest flow
  double omega;  // the statistic
  double p;      // its p-value
};

struct MgbtResult {
  int n = 0;                      // flows tested
  std::vector<MgbtTest> tests;    // every tested order statistic, k = 1 .. n2
  int count = 0;                  // low outliers (flows below threshold)
  double threshold = 0;           // L; 0 when none
  int j1 = 0, j2 = 0;             // outward and inward sweeps
  bool fallback = false;          // count reached n/2: rerun with alpha_out 0.01 over n - 5
  std::vector<std::string> warnings;  // p-values within 5% of an alpha, the fallback
};

// p(z): the p-value given that the k-th smallest lies at z.
double mgbtconditional(int n, int k, double omega, double z);

// p-value of omega for the k-th smallest of n (1 <= k, n - k >= 2).
double mgbtpvalue(int n, int k, double omega);

// The test on flows (any order; zeros count as -8 in log10).
MgbtResult mgbt(const std::vector<double>& flows);

}  // namespace zorv::b17c

// Unbiased sample L-moments (Hosking's SAMLMU with A = B = 0) from the
// probability weighted moments b_r = n^-1 Σ_j C(j-1, r)/C(n-1, r) x_(j).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zorv::regional {

// l1, l2, t3, t4, t5 of the values x[0..n-1] sorted ascending. NaN from the
// first ratio the record is too short for (t3 needs n >= 3, t4 n >= 4, t5
// n >= 5) and for every ratio when l2 = 0.
std::array<double, 5> samlmu(const double* x, size_t n);

// The same for l1, l2, t3, t4 only.
std::array<double, 4> samlmu4(const double* x, size_t n);

// The weights of b_0 .. b_3 for one record length, computed once so that the
// simulations' inner loop is four multiply-adds a value.
struct PwmWeights {
  size_t n = 0;
  std::vector<double> w;  // n x 4, row j: the weights of x_(j) in b_0 .. b_3, over n
};
PwmWeights pwmweights(size_t n);
// samlmu4 with the weights of x's length (w.n values).
std::array<double, 4> samlmu4(const double* x, const PwmWeights& w);

}  // namespace zorv::regional

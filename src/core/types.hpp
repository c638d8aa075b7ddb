// Plain numerical types shared by every area of the core.
#pragma once

#include <Eigen/Dense>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorv {

using Vec = std::vector<double>;                 // a row or column of doubles
using CVec = std::vector<std::complex<double>>;  // standard errors (may be imaginary)
using Matrix = Eigen::MatrixXd;                  // column-major, as the station table

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

// Ends the command in progress: the report keeps what was printed and gains
// one line with what() (unknown estimator, the two fatal fit errors).
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Row r (0-based) of a matrix as a Vec.
inline Vec row(const Matrix& m, Eigen::Index r) {
  Vec v(static_cast<size_t>(m.cols()));
  for (Eigen::Index j = 0; j < m.cols(); ++j) v[static_cast<size_t>(j)] = m(r, j);
  return v;
}

}  // namespace zorv

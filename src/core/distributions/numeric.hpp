// Small numerical pieces every distribution family uses: element access,
// sign, principal complex logarithm, polynomials, quiet Boost policies, the
// distribution function of a shape-bounded family, and the bounded complex
// Newton iteration of the three-parameter ML fits.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/policies/policy.hpp>
#include <cmath>
#include <complex>
#include <cstddef>

#include "types.hpp"

namespace zorv::num {

using C = std::complex<double>;

// Element i of v, NaN when v is too short.
inline double at(const Vec& v, size_t i) { return i < v.size() ? v[i] : NaN; }

// -1, 0 or 1; NaN stays NaN.
inline double sign(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : x == 0 ? 0.0 : x; }

// Principal logarithm: a negative real argument gives +i pi whatever the sign
// of its zero imaginary part.
inline C plog(C z) { return z.imag() == 0 ? std::log(C(z.real(), 0.0)) : std::log(z); }

// c[0] + c[1] t + c[2] t^2 + ...
template <size_t N>
double poly(const double (&c)[N], double t) {
  double s = 0;
  for (size_t i = 0; i < N; ++i) s += c[i] * std::pow(t, static_cast<double>(i));
  return s;
}

// Boost.Math without exceptions: domain errors give NaN, poles and overflow Inf.
namespace bp = boost::math::policies;
using Quiet = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                         bp::overflow_error<bp::ignore_error>, bp::underflow_error<bp::ignore_error>,
                         bp::denorm_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>,
                         bp::rounding_error<bp::ignore_error>>;

// F(x) at each x for a family whose support is w = 1 - k (x - u)/a > 0 and
// whose F is cdf(w) there: 1 above an upper bound (k > 0), 0 below a lower
// bound (k < 0).
template <class Cdf>
Vec boundedpp(const Vec& x, double u, double a, double k, Cdf cdf) {
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 1 - k * (x[i] - u) / a;
    if (w < 0 && k > 0)
      p[i] = 1;
    else if (w < 0 && k < 0)
      p[i] = 0;
    else
      p[i] = cdf(w);
  }
  return p;
}

// Where a Newton iteration on three parameters ended.
struct Newton3 {
  Eigen::Vector3cd p;                                          // the parameters
  Eigen::Vector3cd from = p;                                   // where the last step started
  Eigen::Vector3cd d = Eigen::Vector3cd::Zero();               // the last step
  Eigen::Matrix3cd B = Eigen::Matrix3cd::Constant(C(NaN, 0));  // S^-1 of the last pass
  bool bounded = false;                                        // the pass bound was reached
  bool stalled = false;                                        // no progress over stallpasses passes
  bool ranoff = false;                                         // an iterate beyond runoff times the start
};

// Passes without a new smallest score after which a Newton iteration counts
// as stalled.
inline constexpr int stallpasses = 25;

// How far beyond the largest starting parameter an iterate counts as running
// off to infinity (the equations then vanish only because the parameters grow).
inline constexpr double runoff = 1e10;

// Newton's method in complex arithmetic on the likelihood equations g(p) = 0:
// eqs(p, S) returns g and sets S to minus its Jacobian (the observed
// information), and each pass steps p += S^-1 g until every |g_i| <= 1e-6.
// It stops as stalled when the largest |g_i| has not reached a new low for
// stallpasses passes (the equations are met no better than their rounding),
// and as ran off when an iterate is larger than runoff times the start.
template <class Eqs>
Newton3 newton3(const Eigen::Vector3cd& p0, int maxpass, Eqs eqs) {
  Newton3 r{p0};
  Eigen::Vector3cd g = Eigen::Vector3cd::Constant(C(1, 0));
  double low = Inf;
  int since = 0;
  const double far = runoff * p0.cwiseAbs().maxCoeff();
  for (int pass = 0; std::abs(g(0)) > 1e-6 || std::abs(g(1)) > 1e-6 || std::abs(g(2)) > 1e-6; ++pass) {
    if (pass == maxpass) {
      r.bounded = true;
      break;
    }
    if (r.p.cwiseAbs().maxCoeff() > far) {
      r.ranoff = true;
      break;
    }
    if (pass > 0) {
      const double gmax = std::max({std::abs(g(0)), std::abs(g(1)), std::abs(g(2))});
      if (gmax < low) {
        low = gmax;
        since = 0;
      } else if (++since == stallpasses) {
        r.stalled = true;
        break;
      }
    }
    Eigen::Matrix3cd S;
    g = eqs(r.p, S);
    r.B = S.inverse();
    r.d = r.B * g;
    r.from = r.p;
    r.p += r.d;
  }
  return r;
}

}  // namespace zorv::num

// Chi-square distribution function through the regularised lower incomplete
// gamma function, with every Boost error turned into a returned value.
#include "hypothesis/chisquare.hpp"

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

namespace zorv {

namespace {

using namespace boost::math::policies;
using quiet = policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
                     underflow_error<ignore_error>, denorm_error<ignore_error>, evaluation_error<ignore_error>,
                     rounding_error<ignore_error>, indeterminate_result_error<ignore_error>>;

}  // namespace

double chi2cdf(double x, double v) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(x) || std::isnan(v) || v <= 0) return nan;
  if (x < 0) return 0;
  if (std::isinf(x)) return 1;
  if (std::isinf(v)) return 0;  // all mass escapes to infinity
  try {
    return boost::math::gamma_p(v / 2, x / 2, quiet());
  } catch (...) {
    return nan;
  }
}

}  // namespace zorv

// The real passes of the gev and glg likelihood iteration. While u, a and k
// are real and every observation lies inside the support, the complex sums
// have zero imaginary parts and their real parts are the same double
// operations, except glibc's clog and cexp, mirrored here: clog's real part is
// log1p((x - 1)(x + 1))/2 for 0.5 <= x < 2, and cexp splits an argument above
// 709. Where a pass would leave these branches (or the support) it runs in
// complex arithmetic, so the iterates are the complex iteration's to the bit.
#pragma once

#include <cmath>
#include <complex>
#include <limits>

namespace zorv::num {

// The real part of clog(z + 0i) for z > 0; false where clog rescales or z is not positive.
inline bool reallog(double z, double& r) {
  if (!(z >= std::numeric_limits<double>::min() && z <= std::numeric_limits<double>::max() / 2)) return false;
  r = z >= 0.5 && z < 2 ? std::log1p((z - 1) * (z + 1)) / 2 : std::log(z);
  return true;
}

// The real part of cexp(x + 0i); false where cexp splits x or x is not finite.
inline bool realexp(double x, double& r) {
  if (!(std::isfinite(x) && x <= 709)) return false;
  r = std::exp(x);
  return true;
}

}  // namespace zorv::num

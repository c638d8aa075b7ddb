// The five three-parameter candidates of the regional L-moment algorithm, in
// Hosking's parameters (the growth curve is fitted to (1, t, t3)):
//
//   GLO [xi, alpha, k]      x(F) = xi + (alpha/k) (1 - ((1 - F)/F)^k)
//   GEV [xi, alpha, k]      x(F) = xi + (alpha/k) (1 - (-ln F)^k)
//   GNO [xi, alpha, k]      x(F) = xi + (alpha/k) (1 - exp(-k z)),  z = Φ^-1(F)
//   PE3 [mu, sigma, gamma]  mean, standard deviation, skewness of a Pearson III
//   GPA [xi, alpha, k]      x(F) = xi + (alpha/k) (1 - (1 - F)^k)
//
// k -> 0 gives the logistic, Gumbel, normal and exponential distributions,
// gamma -> 0 the normal; each limit is its own branch. The GEV of this list is
// the program's gev family (u = xi, alpha, k: the same sign of the shape).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::regional {

enum class Dist { glo, gev, gno, pe3, gpa };
inline constexpr std::array<Dist, 5> candidates{Dist::glo, Dist::gev, Dist::gno, Dist::pe3, Dist::gpa};

const char* code(Dist d);  // "glo"
const char* name(Dist d);  // "GLO"
std::optional<Dist> distfromcode(std::string_view code);  // any letter case

struct Fitted {
  Dist dist = Dist::gev;
  std::array<double, 3> para{};
  bool ok = false;
  std::string reason;  // why the fit failed
};

// L-moment fit to (l1, l2, t3) (Hosking's PELGLO, PELGEV, PELGNO, PELPE3,
// PELGPA). Fails (NaN parameters, a reason) for l2 <= 0 or |t3| >= 1, and for
// GNO at |t3| >= 0.95 where its rational approximation ends.
Fitted pel(Dist d, double l1, double l2, double t3);

// Quantile at F in [0, 1]; NaN for a failed fit or F outside [0, 1].
double quantile(const Fitted& f, double F);
// The quantile of the fit as a function of the standard normal deviate z
// (GNO: no Φ^-1 needed).
double quantilez(const Fitted& f, double z);

// L-kurtosis of the candidate that has L-skewness t3: closed forms for GLO,
// GEV and GPA, quadrature of the fitted quantile function for GNO and PE3.
double tau4(Dist d, double t3);
// The same by the polynomial approximations of LMOMENTS' REGTST.
double tau4poly(Dist d, double t3);

// lambda_2 and lambda_4/lambda_2 of a quantile function by quadrature over
// F in (0, 1) against the shifted Legendre polynomials (tanh-sinh, which
// takes the integrable singularities at the ends).
std::array<double, 4> lmomquadrature(const std::function<double(double)>& x);

}  // namespace zorv::regional

// Calling conventions of the distribution library: the member signatures, the
// catalogue and registry, the validity rule and the fit report texts.
#pragma once

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

// Second result of an ML fit: the 3 x 3 inverse of the last Newton matrix for
// gev, glg and wei, else the 1 x 1 zero; for a fit of the second stage the
// covariance of observedstp. stage: 1 the Newton iteration gave the fit, 2 the
// profile-likelihood search, 0 no fit (why: the reason, when one is known).
struct MlFit {
  Vec para;
  Matrix stp = Matrix::Zero(1, 1);
  int stage = 0;
  std::string why;
};

// A second-stage fit hands its covariance (the inverse observed information,
// para order) to the standard-error members as stp: the 3 x 3 matrix and one
// more row of ones, which marks it.
Matrix observedstp(const Eigen::Matrix3d& cov);
std::optional<Eigen::Matrix3d> observedcov(const Matrix& stp);

struct Quantiles {
  Vec qrs;  // quantiles of rpara (regional) at f
  Vec qs;   // quantiles of spara (at-site) at f
};

// The eight members, with the argument list of their kind. Every member accepts
// its whole list even where it uses part of it. Fits print through `out`.
using FitFn = Vec (*)(const Vec& lmom, const Vec& tau, const Vec& malpha, int kk, ReportSink& out);
using FitmFn = Vec (*)(const Vec& mom, const Vec& mratio, int kk, ReportSink& out);
using FitlFn = MlFit (*)(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out);
using QFn = Quantiles (*)(const Vec& f, const Vec& rpara, const Vec& spara);
using StdFn = CVec (*)(const Vec& f, const Vec& spara, double n);
using StdmFn = CVec (*)(const Vec& f, const Vec& spara, const Vec& mom, const Vec& mratio, double n);
using StdlFn = CVec (*)(const Vec& f, const Vec& spara, double n, const Matrix& stp);
using PpFn = Vec (*)(const Vec& r, const Vec& x);

// One row of the catalogue: a family and its members (null where the family has
// none, or has not been built).
struct Family {
  const char* code;      // "gev"
  const char* shortname; // "GEV   " (six characters)
  const char* label;     // "Generalized Extreme Value (GEV)"
  const char* checkbox;  // "Generalized Extreme Value" ("" for the Wakeby distributions)
  int npara;             // length of para
  FitFn fit;
  FitmFn fitm;
  FitlFn fitl;
  QFn q;
  StdFn std;
  StdmFn stdm;
  StdlFn stdl;
  PpFn pp;
};

inline constexpr int ndist = 15;
// The catalogue, in catalogue order (distno 1 is catalogue()[0]).
const std::array<Family, ndist>& catalogue();
// Row distno (1-based); throws std::out_of_range outside 1..15.
const Family& family(int distno);
// The row of a code ("gev"), or nullptr.
const Family* family(std::string_view code);

// Registry: a composed name (code + suffix) to its member.
using Member = std::variant<FitFn, FitmFn, FitlFn, QFn, StdFn, StdmFn, StdlFn, PpFn>;
std::optional<Member> lookup(std::string_view name);

// A member that the registry does not hold.
struct LookupError : CommandError {
  explicit LookupError(const std::string& name);
  std::string name;
};

// lookup(name) as the member type Fn; throws LookupError when the registry does
// not hold it (never returns null).
template <class Fn>
Fn member(std::string_view name) {
  if (auto m = lookup(name))
    if (auto* f = std::get_if<Fn>(&*m)) return *f;
  throw LookupError(std::string(name));
}

// Methods: 1 ML, 2 MOM, 3 PWM.
struct Method {
  const char* fitsuffix;   // "fitl", "fitm", "fit"
  const char* stdsuffix;   // "stdl", "stdm", "std"
  const char* plotlabel;   // "ML", "MOM", "PWM"
  const char* popup;       // " Maximum Likelihood         ", ...
};
const Method& method(int m);

// Validity rule: real values unchanged, an imaginary part below 0.0001 (signed)
// gives the real part, otherwise NaN.
double validity(std::complex<double> v);

// The support of the distribution of code with para (q its quantile
// member): lower and upper bound, -inf / +inf where unbounded. The bounds are
// those of each family's formulas; the median says which side each bounds
// (a negative scale turns a lower bound into an upper one).
struct Support {
  double lower = -Inf, upper = Inf;
};
Support support(std::string_view code, QFn q, const Vec& para);

// Rule of a valid fit: para is a distribution that describes the record when
// its parameters are finite, its quantiles are finite and strictly increasing
// over the return periods T (those above 1.1, in increasing order; para is
// passed to q as both sets) and, when outside is true, no flow of x lies
// outside its support. Returns "" for a valid fit, else the reason. With a
// share p0 of zero flows para is the fit of the non-zero flows: each T is read
// at the conditional non-exceedance 1 - (1/T)/(1 - p0), the periods whose
// quantile is a zero flow (1/T >= 1 - p0) are passed over, and the others must
// lie above zero.
std::string fitfault(std::string_view code, QFn q, const Vec& para, const Vec& T, const Vec& x, bool outside,
                     double p0 = 0);

// Whether the quantile of non-exceedance F is a zero flow when a share p0 of
// the flows are zeros: 1 - F >= 1 - p0, up to the rounding of F = 1 - 1/T (a
// period at 1/(1 - p0) itself is a zero flow, not the fit's far lower tail).
inline bool zeroflowat(double F, double p0) { return p0 > 0 && 1 - F >= (1 - p0) * (1 - 1e-12); }

// The flows of x outside the support of para, as one sentence ("the fitted
// upper bound 19.55 lies below 11 of the 20 flows"); "" when there are none.
std::string supportnote(std::string_view code, QFn q, const Vec& para, const Vec& x);

// The report texts of a fit ("gevfit", "ln2fitm", ...).
struct FitTexts {
  const char* title;
  const char* names;
  const char* atsite;
  const char* regional;
};
const FitTexts* fittexts(std::string_view fitname);

// The print flag: kk 1 title, names and at-site line; kk 2 the regional line;
// else nothing. Prints para in the order of the names line (the leading 0 of
// ln2, gam and wk4 dropped; ln2fitm prints sigma before mu).
void printfit(ReportSink& out, std::string_view fitname, const Vec& para, int kk);

// st = st2^0.5, imaginary where st2 < 0.
CVec sqrtse(const Vec& st2);

// Standard errors of the at-site quantiles of q at f by the delta method on
// the covariance cov of spara (central differences of the quantile, steps of
// 1e-5 of each parameter's size).
CVec deltase(const Vec& f, const Vec& spara, const Eigen::Matrix3d& cov, QFn q);

// A sample L-skewness that no distribution has (|t3| >= 1, which the default
// plotting-position estimator gives on some logarithms): the PWM fit fails.
// impossiblet3 says so; printimpossible prints the NaN parameters (npara of
// them) and the reason (kk 1) and returns them.
bool impossiblet3(const Vec& tau);
Vec printimpossible(ReportSink& out, std::string_view fitname, int npara, int kk);

// The ML fit printed under fitname: printfit, with the stage line under the
// title for a second-stage fit and the reason under a failed one (kk 1).
void printmlfit(ReportSink& out, std::string_view fitname, const MlFit& r, int kk);

}  // namespace zorv

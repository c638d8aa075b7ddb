// The GEV with a location and a log-scale linear in a covariate (the year or a
// column of the record), fitted by maximum likelihood:
//   u_t = mu0 + mu1 t,   log alpha_t = phi0 + phi1 t,   k constant
//   -l = sum_t [ log alpha_t + (1 - k) y_t + exp(-y_t) ],  y_t = -log(1 - k (x_t - u_t)/alpha_t)/k
// The shape is ZORV's k (k > 0: an upper bound); the xi of Coles and of the R
// packages is -k. t is the year minus an origin (the first year unless given)
// or the covariate as it stands; the fit itself runs on the covariate centred
// and scaled to unit spread, which keeps the observed information well
// conditioned, and maps the estimates and their covariance back.
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "types.hpp"

namespace zorv::trend {

// Which parameters depend on the covariate.
struct NsModel {
  bool location = false;  // mu1 fitted
  bool scale = false;     // phi1 fitted
  std::string covariate = "year";  // "year" or the name of a covariate column
  double origin = NaN;    // year models: t = year - origin (NaN: the first year)
  bool stationary() const { return !location && !scale; }
  std::string name() const;  // "gev", "gev(mu~year)", "gev(mu~year, log sigma~year)"
};

// The values with their years and covariate values (t before the origin shift).
struct NsData {
  Vec x;
  std::vector<int> years;
  Vec cov;  // the covariate; for year models the years themselves
  int zeros = 0;  // zero flows taken out of x by dropzeros
  double p0() const { return zeros > 0 ? double(zeros) / double(x.size() + static_cast<size_t>(zeros)) : 0.0; }
};

// The systematic record of a station with its years and the covariate
// ("year" or a column name); throws std::invalid_argument naming the columns
// when the station has no such covariate, or when its years are unknown.
NsData nsdata(const records::Station& st, const std::string& covariate);

// Zero flows as a point mass (the conditional probability adjustment): the
// GEV is fitted to the non-zero flows and P(Q > q) = (1 - p0) P_t(Q > q), with
// p0 = zeros / n the same in every year. Takes the zeros out of d and counts them.
void dropzeros(NsData& d);

// Parameters in the order mu0, mu1, phi0, phi1, k.
using P5 = Eigen::Matrix<double, 5, 1>;
inline constexpr const char* kParamNames[5] = {"mu0", "mu1", "phi0", "phi1", "k"};

struct NsFit {
  NsModel model;
  double origin = 0;          // t = covariate - origin
  P5 para = P5::Constant(NaN);
  Eigen::Matrix<double, 5, 5> cov = Eigen::Matrix<double, 5, 5>::Zero();  // zero rows for held parameters
  bool free[5] = {true, false, true, false, true};
  double nllh = NaN;          // -l at the estimate
  int stage = 0;              // 1 Newton from the stationary fit, 2 the profile over k
  std::string why;            // reason when there is no estimate
  // The fit's own coordinates: theta on s = (cov - centre)/spread, and its covariance.
  P5 theta = P5::Constant(NaN);
  Eigen::Matrix<double, 5, 5> thcov = Eigen::Matrix<double, 5, 5>::Zero();
  double centre = 0, spread = 1;
  bool ok() const { return std::isfinite(nllh); }
  int nparams() const;
  double se(int i) const;     // NaN for a held parameter
  double u(double t) const { return para(0) + para(1) * t; }
  double alpha(double t) const { return std::exp(para(2) + para(3) * t); }
};

// -l at para for the data with t = cov - origin (Inf outside the support).
double nsnllh(const NsData& d, double origin, const P5& para);

// The maximum-likelihood fit of model; the stationary fit with model = {}.
NsFit nsfit(const NsData& d, const NsModel& model);
// The same with some parameters held at their values in para (free[i] false).
NsFit nsfitheld(const NsData& d, const NsModel& model, const P5& para, const bool (&free)[5]);

// The effective return level of return period T at covariate value c (a year
// for year models): z = u + alpha/k (1 - y^k), y = -log(1 - 1/T), with its
// delta-method standard error and 95% intervals (delta and profile likelihood;
// NaN where the profile does not cross the chi-square level). With zero flows
// the exceedance probability is 1/T / (1 - p0), and the level is 0 from
// 1/T >= 1 - p0; the delta error adds the binomial variance of p0, the profile
// takes p0 as known.
struct Level {
  double c = NaN, T = NaN, q = NaN, se = NaN;
  double lower = NaN, upper = NaN;            // delta method
  double plower = NaN, pupper = NaN;          // profile likelihood
};
Level effectivelevel(const NsData& d, const NsFit& f, double c, double T, bool profile = true);

// Stationary against non-stationary: LR = 2 (nllh0 - nllh1), chi-square with
// the added parameters' number of degrees of freedom; AIC = 2 nllh + 2 p.
struct NsComparison {
  NsFit stationary, fit;
  double lr = NaN, lr_p = NaN, aic = NaN, stationary_aic = NaN;
  int df = 0;
};
NsComparison nscompare(const NsData& d, const NsModel& model);

}  // namespace zorv::trend

// Maximum likelihood with censored and historical values, for every family
// with a density. Each year contributes one factor:
//   exact x                        f(x)
//   interval [a, b]                F(b) - F(a)
//   known below c (count years)    F(c)^count   (a historical year with no flood above
//                                                its perception threshold, a "less than")
//   known above c                  1 - F(c)     (a "greater than")
// so a historical period of h years with threshold T and k recorded floods adds
// the k floods and (h - k) log F(T). A term that is 0 (c at or below a lower
// bound, above an upper one) puts the parameters outside the support.
//
// The fit runs in two stages, as the fits of exact records do: a Newton
// iteration on the free parameters from a start (the fit of the exact values),
// then, where it fails and the family has a profile-likelihood search, that
// search on the censored likelihood. The exact values' part keeps its exact
// derivatives; the censored terms are differenced (central differences of
// smooth functions, about 8 digits, ample for the Newton steps and the
// observed information).
#pragma once

#include <Eigen/Dense>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/record.hpp"
#include "types.hpp"

namespace zorv {

struct CensoredSample {
  Vec exact;
  std::vector<std::pair<double, double>> interval;  // [a, b], b may be Inf
  std::vector<std::pair<double, int>> below;        // (c, number of years known below c)
  Vec above;                                        // known above c

  // Anything besides the exact values.
  bool censored() const { return !interval.empty() || !below.empty() || !above.empty(); }
  int years() const;
  // "31 exact values, 2 intervals, 49 years below a threshold, 1 value above a threshold"
  std::string summary() const;
};

// What a station's record tells the likelihood: its exact values (systematic and
// historical), its less-than, greater-than and interval values, and one year
// below the perception threshold for every year of a threshold period without
// an observation. Left out, as from the systematic record: years without a
// value and peaks that are not natural floods (dam failure).
CensoredSample censoredsample(const records::Station& s);

// The censored log-likelihood; -Inf outside the support, NaN for a parameter
// vector outside its domain or a family without a density.
double censoredloglik(std::string_view code, const Vec& para, const CensoredSample& s);

struct CensoredFit {
  Vec para;                  // NaN when there is no estimate
  Eigen::MatrixXd cov;       // inverse observed information, the family's parameter order (fixed ones 0)
  std::string why;           // the reason where there is no estimate
  int stage = 0;             // 1 Newton, 2 the profile-likelihood search
  double loglik = NaN;
  bool ok() const { return why.empty(); }
};

// The maximum of the censored likelihood of family code from start (the
// family's parameter vector; NaN: the PWM fit of the exact values).
CensoredFit censoredfit(std::string_view code, const CensoredSample& s, const Vec& start);

// True for the codes censoredfit takes (the families with a density).
bool cancensor(std::string_view code);

}  // namespace zorv

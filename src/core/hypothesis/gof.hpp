// Goodness-of-fit tests of an at-site fit: chi-square on eight octile classes
// and Kolmogorov-Smirnov.
#pragma once

#include <string>

#include "distributions/family.hpp"

namespace zorv {

struct GofResult {
  bool ran = false;       // false: the distribution function was NaN at an observation
  std::string notice;     // why the tests could not run (when !ran)
  double bb = NaN;        // chi-square statistic
  double chip = NaN;      // its p-value (7 degrees of freedom)
  double ff1 = NaN;       // printed KS statistic: max |F(i) - i/n|
  double klomop = NaN;    // asymptotic KS p-value of the two-sided statistic
};

GofResult goftests(const Vec& ordobs, const Vec& spara, const Vec& rpara, QFn q, PpFn pp);

// Asymptotic two-sided KS p-value for statistic D and sample size n.
double kspvalue(double D, double n);

// "Accepted at 95% level" when p > 0.05, else "Rejected at 95% level".
const char* verdict(double p);

// The test table of the station report (or the notice when the tests did not run).
void printgof(ReportSink& out, const GofResult& g);

}  // namespace zorv

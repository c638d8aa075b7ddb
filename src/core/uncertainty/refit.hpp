// One record fitted as the station report fits it: the same family, method
// and estimator (moment bias, plotting-position constants), with print flag
// 0. The bootstrap refits its resamples through this, started warm.
#pragma once

#include <string>

#include "distributions/family.hpp"
#include "types.hpp"

namespace zorv {

// How a record is fitted. method: 1 ML, 2 MOM, 3 PWM; bias and a, b as in
// the settings (ML always takes the unbiased moments).
struct FitSpec {
  const Family* fam = nullptr;
  int method = 1;
  int bias = 1;
  double a = 0, b = 1;
};

struct RecordFit {
  Vec para;            // NaN when the fit failed
  std::string reason;  // why it failed (empty when it did not)
  bool ok() const { return reason.empty(); }
};

// The statistics of x for the method (product moments "bb"/"ub", PWMs
// "pp"/"ub", for lp3 under PWM those of the logarithms), then the method's
// fit member. A member the registry lacks, a fit with a non-finite parameter
// and a fit that ends the command (CommandError) are failures with a reason.
RecordFit fitrecord(const FitSpec& spec, const Vec& x);

// The same fit started warm from para (a fit of the same family to a similar
// record: the bootstrap's full-sample fit). An ML fit that ends in the
// likelihood polish (gev, glg, wei, pe3, par, ln3, lp3) climbs from para to
// an interior maximum of x's likelihood; where that climb does not reach one
// (unit-free score below 1e-7, negative definite Hessian) the cold fit runs,
// so the warm fit fails only where both do. Other fits are the cold fit.
RecordFit fitrecord(const FitSpec& spec, const Vec& x, const Vec& para);

// True when such a fit can be made: the family has the method's fit member and a
// quantile member.
bool canfit(const FitSpec& spec);

// A sink that drops every line (fits called with print flag 0 may still
// print their notes).
class NullSink : public ReportSink {
 public:
  void append(const std::vector<std::string>&) override {}
};

}  // namespace zorv

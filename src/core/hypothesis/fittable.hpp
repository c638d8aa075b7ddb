// The fit table of a station: every distribution of a comparison fitted by
// one method, side by side, ranked by AIC.
//
//   loglik  sum of ln f(x_i) under the at-site parameters
//   AIC = 2k - 2 loglik,  BIC = k ln n - 2 loglik  (k fitted parameters)
//   A-D     Anderson-Darling A^2 = -n - (1/n) sum (2i - 1) [ln F(x_(i)) + ln(1 - F(x_(n+1-i)))]
//   PPCC    correlation of the sorted record with the fitted quantiles at
//           the plotting positions (i + a)/(n + b)
//   L-dist  Euclidean distance of the sample (L-Cs, L-Ck), unbiased
//           estimators, from the family's curve (a point for two-parameter
//           families of fixed shape) on the L-moment ratio diagram; lp3 is
//           measured on the logarithms, where it is a Pearson type III
#pragma once

#include <string>
#include <vector>

#include "distributions/family.hpp"
#include "shell/report.hpp"

namespace zorv {

struct FitRow {
  std::string dist;   // code
  std::string name;   // short name
  Vec para;           // at-site parameters
  int k = 0;          // fitted parameters
  double loglik = NaN, aic = NaN, bic = NaN, ad = NaN, ppcc = NaN, lmomdist = NaN;
  bool valid = false; // false: the fit failed (reason says why)
  std::string reason; // a failed fit's reason, or a note on a valid one (zero likelihood)
  bool best = false;  // the smallest finite AIC of the table
};

struct FitTable {
  double station = 0;
  int method = 0;     // 1 ML, 2 MOM, 3 PWM
  std::vector<FitRow> rows;
};

// The statistics of a fit spara of the record x (any order). A spara with a
// non-finite element is a failed row with reason "the fit failed". An
// observation outside the fitted support keeps the row valid with loglik
// -Inf, AIC, BIC and A-D +Inf and a note in reason.
FitRow fitrow(const Family& fam, const Vec& spara, const Vec& x, double a, double b);
// A row for a fit that could not be made.
FitRow failedrow(const Family& fam, const std::string& reason);

// Sorts by AIC (finite first, ascending; then infinite; failed rows last,
// in their order) and marks the best.
void rankfits(std::vector<FitRow>& rows);

// A^2 from the fitted F at the sorted record; +Inf when an F is outside (0, 1).
double andersondarling(const Vec& Fsorted);
// Pearson correlation of x and y (equal lengths); NaN when undefined.
double correlation(const Vec& x, const Vec& y);
// Distance of (t3, t4) from the L-moment ratio curve of a code; NaN for a
// code without one.
double lmomdistance(const std::string& code, double t3, double t4);

// The report lines: title, header, one line per row, the legend line.
void printfittable(ReportSink& out, const FitTable& t);

}  // namespace zorv

// The Bulletin 17C result rendered: report text, CSV of the frequency table,
// and the probability plot as a figure model. Rendering never recomputes.
#pragma once

#include <string>
#include <vector>

#include "b17c/analysis.hpp"
#include "plots/figure.hpp"

namespace zorv::b17c {

// The report a hydrologist reads, one string per line.
std::vector<std::string> reportlines(const Result& r);
// Header line and one line per AEP: station,aep,return_period,q,lower,upper,var_log.
std::vector<std::string> csvlines(const Result& r, bool header = true);
// The probability plot: fitted curve, confidence limits, systematic and
// historical peaks, intervals, low outliers and thresholds.
Figure probabilityplot(const Result& r);

const char* skewname(SkewMode m);       // "station", "weighted", "regional"
const char* lowoutliername(LowOutlier m);  // "auto", "none", "fixed"

}  // namespace zorv::b17c

// A Bulletin 17C flood frequency analysis of one station's record:
// low-outlier test, EMA fit, weighted skew, quantiles with confidence limits,
// plotting positions. The result is data; report.hpp renders it.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "b17c/ema.hpp"
#include "b17c/limits.hpp"
#include "b17c/mgbt.hpp"
#include "records/record.hpp"

namespace zorv::b17c {

enum class Space { Log10, Real };  // log-Pearson III or Pearson III
enum class SkewMode { Station, Weighted, Regional };
enum class LowOutlier { Auto, None, Fixed };

struct Options {
  Space space = Space::Log10;
  SkewMode skew = SkewMode::Station;
  double regionalskew = std::nan("");
  double regionalmse = std::nan("");
  LowOutlier lowoutlier = LowOutlier::Auto;
  double threshold = std::nan("");  // LowOutlier::Fixed
  bool reporttest = true;           // run the test (to report it) when it does not set the threshold
  bool skewguard = false;           // the negative-skew guard (ema.hpp, guardedskew)
  double tolerance = kEmaTolerance;
  int maxpasses = kEmaMaxPasses;
  double plotting_a = 0;            // plotting-position constant
  double level = 0.90;
};

// The Bulletin's annual exceedance probabilities, 0.995 .. 0.002.
const std::vector<double>& bulletinaeps();

struct ThresholdPeriod {
  int start, end;
  double lower, upper;
  int unrecorded;  // years of the period without a peak (flow below lower)
};

struct PlottedValue {
  int year;
  double flow, low, high;  // low == high for an exact value
  double aep;              // plotting position (exceedance probability)
  bool historical;
  bool lowoutlier;         // below the low-outlier threshold (censored in the fit)
};

struct FrequencyRow {
  double aep, q, lower, upper, varlog;  // flows; varlog: Var of the fitted quantile of X
};

struct Result {
  std::string station, name, unit;
  Space space = Space::Log10;
  // Input summary.
  int firstyear = 0, lastyear = 0;
  int systematicyears = 0, systematicfirst = 0, systematiclast = 0;
  int historicalyears = 0;    // years in historical periods (recorded or not)
  int zeros = 0;
  double n = 0, ne = 0;       // years carrying information; exact values used as points
  std::vector<ThresholdPeriod> periods;
  std::vector<std::string> notes;  // what the input handling did (historic peak without a period, ...)
  // Low outliers.
  LowOutlier lowmode = LowOutlier::Auto;
  MgbtResult mgbt;            // the test on the systematic peaks (run in every mode)
  double lowthreshold = 0;    // the threshold used
  int lowcount = 0;           // systematic flows below it
  // Moments of X.
  Moments stationfit{std::nan(""), std::nan(""), std::nan("")};  // EMA, station skew
  Moments fit{std::nan(""), std::nan(""), std::nan("")};      // EMA with the skew used
  SkewMode skewmode = SkewMode::Station;
  double regionalskew = std::nan(""), regionalmse = std::nan(""), stationmse = std::nan("");
  double weightedskew = std::nan("");
  int passes = 0;
  bool skewguarded = false;  // the guard changed the adopted skew
  bool ok = false;
  std::string reason;  // why there is no fit
  std::vector<FrequencyRow> table;
  std::vector<PlottedValue> plotted;
  std::vector<std::string> warnings;
};

// Refuses options that cannot be used (std::invalid_argument with the reason).
void checkoptions(const Options& o);
Result analyse(const records::Station& s, const Options& o);

}  // namespace zorv::b17c

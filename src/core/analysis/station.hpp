// The single-station frequency analysis (one flow, three methods).
#pragma once

#include <array>

#include <optional>
#include <string>

#include "analysis/frontend.hpp"
#include "analysis/settings.hpp"
#include "analysis/stationci.hpp"
#include "distributions/family.hpp"
#include "hypothesis/gof.hpp"
#include "shell/station.hpp"

namespace zorv {

struct QuantileRow {
  double T, P, regional, atsite, observed;
  std::complex<double> se;
  double cilower = NaN, ciupper = NaN;  // the confidence interval, when shown
  std::string sereason = {};            // why se is not available (its 0.00 means nothing); empty when it is
};

// The reasons of an unavailable standard error.
inline constexpr const char* nosemethod = "no standard error for this method";
inline constexpr const char* noseshape = "no standard error at this shape";
inline constexpr const char* senegative = "variance estimate negative";

// The station statistics of the report's header: moments under ML and MOM
// (mean, sd; Cv, Cs, Ck), L-moments under PWM (mean, l2; L-Cv, L-Cs, L-Ck).
struct StationStats {
  bool lmoments = false;
  double mean = NaN, sd = NaN, l2 = NaN;
  std::array<double, 3> atsite{NaN, NaN, NaN}, regional{NaN, NaN, NaN};
};

// Everything a station report shows, for the JSON face.
struct StationResult {
  int position = 0;
  double station = 0;
  std::string id;          // the identifier as text ("01134500")
  std::vector<int> years;  // the year of each value, empty when the file has no years
  int n = 0;         // record length, zero flows included
  int zeros = 0;     // zero flows left to the conditional probability adjustment (p0 = zeros / n)
  std::string dist;  // code
  int method = 0;
  StationStats stats;
  Vec spara, rpara;
  bool valid = false;
  std::string why;          // an invalid at-site fit: the reason
  std::string supportnote;  // a valid MOM or PWM fit with flows outside its support: which
  int mlstage = 0;  // valid ML fits: 1 the Newton iteration, 2 the profile-likelihood search
  std::vector<QuantileRow> quantiles;
  std::optional<GofResult> tests;  // none for wk4/wk5 or invalid fits
  StationCi ci;                    // the intervals (method 0: none asked for)
  std::string regionalwhy;         // why the regional fit is missing, when it failed
  std::string history;             // what the censored and historical ML fit used ("" when none)
};

class Region;

// flag: draws the moment ratio diagrams (MOM and PWM) when 1 or 1.5.
// The analysis of station s.sn by the region's method and statistics.
StationResult zorvstation(const Region& region, const Settings& s, double flag, Frontend& fe);
// The same on a table alone (its region built for this analysis).
StationResult zorvmlk(const StationTable& t, const Settings& s, Frontend& fe);
StationResult zorvmom(const StationTable& t, const Settings& s, double flag, Frontend& fe);
StationResult zorvpwm(const StationTable& t, const Settings& s, double flag, Frontend& fe);

// The 81 probabilities of the plotting grid and the 12 tick probabilities.
const Vec& plotgrid();
const Vec& probticks();

}  // namespace zorv

// The comparison commands: several distributions at the current station
// (window 5), several stations against the regional growth curve (window 6),
// and the goodness-of-fit verdict of the current distribution at chosen
// stations (method of moments).
#pragma once

#include <string>
#include <vector>

#include "analysis/frontend.hpp"
#include "analysis/settings.hpp"
#include "hypothesis/fittable.hpp"
#include "hypothesis/gof.hpp"
#include "shell/station.hpp"

namespace zorv {

// The boxes of the distribution chooser: the first 13 catalogue entries.
inline constexpr int nchoice = 13;
// The reference distribution of the normal paper (catalogue number of "nrm").
inline constexpr int normalno = 8;

struct DistComparison {
  std::vector<int> fitted;  // catalogue numbers that fitted, in processing order (the reference first)
  bool drawn = false;       // window 5 drawn
  FitTable table;           // the ticked distributions ranked by AIC (appended to the report)
};

// Fits the distributions ticked in fe.choicefig() (the normal distribution
// always first, as the reference) to station s.sn and draws window 5. A fit
// that fails, or a member the registry lacks, leaves one notice line and the
// rest goes on. CommandError ends the command (station outside the table,
// the fatal fits).
DistComparison zorvmlkdist(const StationTable& t, const Settings& s, Frontend& fe);
DistComparison zorvmomdist(const StationTable& t, const Settings& s, Frontend& fe);
DistComparison zorvpwmdist(const StationTable& t, const Settings& s, Frontend& fe);

struct SiteComparison {
  std::vector<int> fitted;  // station positions that fitted, ascending
  bool drawn = false;       // window 6 drawn
  // The curves of window 6 over the non-exceedance probabilities of the plot:
  // each fitted station's at-site growth curve (quantile over its mean), and
  // the regional growth curve.
  Vec probabilities;
  std::vector<Vec> atsite;  // one per fitted station
  Vec regional;
};

// The growth curves of distribution s.distno at the chosen stations (positions,
// 1-based; processed ascending, repeats once) against the regional growth
// curve, window 6. A station whose at-site fit fails leaves one notice line.
// CommandError: a position outside the table, a member the registry lacks.
SiteComparison zorvmlkpool(const StationTable& t, const Settings& s, const std::vector<int>& snchoose, Frontend& fe);
SiteComparison zorvmompool(const StationTable& t, const Settings& s, const std::vector<int>& snchoose, Frontend& fe);
SiteComparison zorvpwmpool(const StationTable& t, const Settings& s, const std::vector<int>& snchoose, Frontend& fe);

struct StationVerdict {
  int position = 0;
  double station = 0;
  bool valid = false;     // false: the at-site fit failed, no tests
  GofResult tests;
  bool accepted = false;  // both p-values above 0.05
};

// The verdict line of distribution s.distno, fitted by the method of moments,
// at each station of snchoose in the given order. No figure.
std::vector<StationVerdict> testall(const StationTable& t, const Settings& s, const std::vector<int>& snchoose,
                                    Frontend& fe);

// Flag 2 (sites), 3 (distributions) or 4 (fit test, method of moments only)
// with its chooser; an empty station choice runs nothing, as does any other
// flag. A command that ends with an error leaves what it printed and one line
// saying why; false then, with the reason in `error`. The fit table of flag 3
// goes to *table when asked for.
// What a comparison computed, for the batch face: the fit table (flag 3),
// the site comparison (flag 2) or the verdicts (flag 4).
struct ComparisonResult {
  FitTable table;
  SiteComparison sites;
  std::vector<StationVerdict> verdicts;
};

bool runcomparison(const StationTable& t, const Settings& s, double flag, Frontend& fe, std::string& error,
                   FitTable* table = nullptr, ComparisonResult* result = nullptr);

}  // namespace zorv

/*
 * Reports on a newly loaded file and routes an action by its flag to the single-station analysis
 * or to the comparisons. An action gets its table from the region cache, and a station run then
 * takes from it the region matching its settings. A CommandError in a station run becomes one
 * report line, while a load error passes to the caller.
 */
#include "analysis/session.hpp"

#include <string>

#include "analysis/common.hpp"
#include "analysis/compare.hpp"
#include "distributions/profile.hpp"
#include "hypothesis/chisquare.hpp"
#include "hypothesis/wiltshire.hpp"
#include "records/table.hpp"

namespace zorv {

namespace {

std::string basename(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Collects lines so that a load that fails appends nothing.
class Buffer : public ReportSink {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  std::vector<std::string> lines;
};

}  // namespace

void loadlines(const std::string& filename, ReportSink& out) {
  const StationTable t = records::load_table(filename);
  Buffer b;
  kprint(b, "\n" + std::string(94, '+') + "\n");
  kprint(b, "\nData File: %s\n", {basename(filename)});
  kprint(b, "Region Name: %s\n", {t.region});
  kprint(b, "Number of sites: %d\n", {double(t.ns())});
  const Wiltshire w = wiltshir2(t);
  kprint(b, "Wiltshire Chi-square Statistic %6.2f, p-value = %5.3f\n", {w.s, 1 - chi2cdf(w.s, t.ns() - 1)});
  for (const auto& l : records::load_notes(t)) kprint(b, "%s\n", {l});
  out.append(b.lines);
}

std::optional<StationResult> runstation(Regions& regions, const Settings& s, double flag, Frontend& fe,
                                        std::string& error) {
  error.clear();
  // Must come before zorvstation, since a regional fit is made on first use there and the search
  // switch is not passed to it.
  ml::setrobust(s.robustml);
  try {
    return zorvstation(*regions.of(s), s, flag, fe);
  } catch (const CommandError& e) {
    error = e.what();
  }
  proc::stopline(fe, error);
  return std::nullopt;
}

std::optional<StationResult> runstation(const StationTable& t, const Settings& s, double flag, Frontend& fe,
                                        std::string& error) {
  // Works on a copy of the table with regions of its own, so no statistics or fits carry over to
  // the next call.
  Regions regions(std::make_shared<const StationTable>(t));
  return runstation(regions, s, flag, fe, error);
}

void zorvall(double flag, const Settings& s, Frontend& fe, RegionCache& cache) {
  // Comes first, so a malformed file throws before the procedure has printed anything.
  const std::shared_ptr<Regions> regions = cache.file(s.filename);
  std::string error;
  if (flag < 2) runstation(*regions, s, flag, fe, error);
  else runcomparison(regions->table(), s, flag, fe, error);
}

void zorvall(double flag, const Settings& s, Frontend& fe) { zorvall(flag, s, fe, RegionCache::shared()); }

}  // namespace zorv

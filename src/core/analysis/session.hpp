// The session's commands: loading a file and dispatching an action.
#pragma once

#include <optional>
#include <string>

#include "analysis/frontend.hpp"
#include "analysis/region.hpp"
#include "analysis/settings.hpp"
#include "analysis/station.hpp"

namespace zorv {

// The lines a load appends: the plus line, the data file, region, number of
// sites and the Wiltshire line. Throws LoadError (nothing appended then).
void loadlines(const std::string& filename, ReportSink& out);

// Runs the single-station procedure of s.method on a loaded table. A command
// that ends with an error leaves what it printed and one line saying why; its
// reason is returned in `error` and the result is empty.
std::optional<StationResult> runstation(const StationTable& t, const Settings& s, double flag, Frontend& fe,
                                        std::string& error);

// The same on the regions of a table (statistics and regional fits kept there).
std::optional<StationResult> runstation(Regions& regions, const Settings& s, double flag, Frontend& fe,
                                        std::string& error);

// The dispatcher: reads the station file and runs the procedure for the
// method and flag (0, 1, 1.5 single station; 2 sites; 3 distributions; 4 fit
// test). A command that ends with an error leaves what it printed and one line
// saying why. Throws LoadError when the file is malformed (nothing appended).
// The region is reused from the cache while the file's content is unchanged
// (by default the process-wide cache).
void zorvall(double flag, const Settings& s, Frontend& fe, RegionCache& cache);
void zorvall(double flag, const Settings& s, Frontend& fe);

}  // namespace zorv

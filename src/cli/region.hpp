// zorv region: the regional L-moment analysis of a station file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace zorv::cli {

// The help lines of the command, for the usage text.
extern const char* const regionusage;

// args[0] == "region". Prints the report (or one JSON object) on out, errors
// on err; returns the exit status (0 done, 1 unreadable file, 2 bad usage, 3
// a figure not written).
int regioncommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const FigureWriter* writer = nullptr);

}  // namespace zorv::cli

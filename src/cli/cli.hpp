// The command-line face: zorv load FILE, zorv report FILE [options].
#pragma once

#include <iosfwd>

namespace zorv::cli {

// Runs a command; returns the exit status. Report on out, errors on err.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace zorv::cli

// The command-line face: zorv load, report, compare-dists, compare-sites, fit-test, region, ...
// (the table of commands is in cli.cpp; cli/framework.hpp says how one joins).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "plots/figure.hpp"

namespace zorv::cli {

// Writes one figure to a picture file (format from the suffix); false with a
// reason when it cannot. Supplied by the desktop build for --figures.
using FigureWriter = std::function<bool(const Figure& fig, const std::string& path, std::string& reason)>;

// Runs a command; returns the exit status. Report on out, errors on err.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, const FigureWriter* writer = nullptr);

// True when name is a command of the batch face (or "help").
bool iscommand(const std::string& name);

// True when the arguments ask for figures (the caller then sets up a writer).
bool wantsfigures(int argc, char** argv);

}  // namespace zorv::cli

// zorv trend and zorv nonstationary: the trend tests of a record file's
// stations and the non-stationary GEV of one station.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "records/record.hpp"

namespace zorv::cli {

extern const char* const trendusage;

// args[0] is the command's name. Exit status: 0 done, 1 an unreadable file or
// a fit that failed, 2 bad usage, 3 a figure not written.
int trendcommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const FigureWriter* writer = nullptr);
int nscommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const FigureWriter* writer = nullptr);

// The stations of c named in the comma-separated list (each an identifier or
// id:identifier), all of them for an empty list; throws std::invalid_argument
// naming an unknown one.
std::vector<const records::Station*> pickstations(const records::Collection& c, const std::string& list);

// A figure written as <folder>/<name>.png and .svg; false with the message on err.
bool writefigure(const Figure& f, const std::string& folder, const std::string& name, const FigureWriter& writer,
                 const char* command, std::ostream& err);

}  // namespace zorv::cli

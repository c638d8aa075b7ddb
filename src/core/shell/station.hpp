// The station table and its loader.
#pragma once

#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "types.hpp"

namespace zorv {

namespace records {
struct Source;
}

struct StationTable {
  std::string region;  // line 1 of the file, without its line end (a CR of CRLF removed)
  Vec site;            // station identifiers, file order
  Vec nobs;            // record lengths, file order
  Matrix obs;          // (longest record) x ns; column i holds station i's record, zeros below
  // Zero flows taken out of each station's record (conditional probability
  // adjustment); empty when the table is the file's own.
  Vec zeros;
  // What the station file holds after the last announced station (never
  // read), as a report line; empty when nothing follows.
  std::string unread;

  // Identifiers as text ("01134500"), one per station, when the file is a
  // record file; empty for the station file (the numbers of site then).
  std::vector<std::string> ids;
  // The records the table was made from (years, codes, what was left out);
  // null for the station file.
  std::shared_ptr<const records::Source> source;

  int ns() const { return static_cast<int>(nobs.size()); }
  // The identifier of station i (0-based) as the report shows it.
  std::string id(int i) const;
  // Rows 1..nobs(i) of column i, file order (i is 0-based).
  Vec record(int i) const;
};

// The table with each station's zero flows taken out and counted in zeros.
// A station with fewer than two non-zero flows keeps its record (no conditional
// fit is possible); nullopt when no station holds a zero.
std::optional<StationTable> withoutzeros(const StationTable& t);

// A malformed or unreadable data file. what() says what is wrong and where.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the station data file. Throws LoadError.
StationTable qload(const std::string& filename);
// The bytes of the station data file (a plain file up to 64 MiB). Throws LoadError.
std::string qread(const std::string& filename);
// The same from the text of a file (used by qload and by the fuzzer).
StationTable qload_text(std::string_view text);

}  // namespace zorv

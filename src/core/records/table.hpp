// Records as the station table every analysis reads: each station's
// systematic values, its identifier as text, and the records kept beside.
#pragma once

#include <string>
#include <vector>

#include "records/record.hpp"
#include "shell/station.hpp"

namespace zorv::records {

// What a table made from records keeps of them.
struct Source {
  Collection records;
  std::vector<size_t> station;           // table position -> records.stations
  std::vector<Systematic> systematic;    // per table position
  std::vector<std::string> omitted;      // stations without a systematic value, as report lines
};

// The table of a collection. A station with no systematic value is not in
// the table (Source::omitted says so); none at all is a LoadError.
StationTable to_table(Collection c);

// Reads any record file (read_records) as a table; the station file is read by
// its own loader (no source then). Throws LoadError.
StationTable load_table(const std::string& path);
// The same when the file's bytes are already read.
StationTable load_table(const std::string& path, const std::string& text);

// The other files a read of path depends on: the thresholds file beside a CSV,
// the entries of a list.
std::vector<std::string> companions(const std::string& path, const std::string& text);

// Report lines: after a load (the format, the years, what each station left
// out), and under a station's header (its years and what it left out). For
// the station file only the note of text after its last station.
std::vector<std::string> load_notes(const StationTable& t);
std::vector<std::string> station_notes(const StationTable& t, int i);

// The record of station i (0-based position), null for the station file.
const Station* record_of(const StationTable& t, int i);

// The years of station i's systematic values (0-based position), empty when
// they are unknown.
std::vector<int> years_of(const StationTable& t, int i);

}  // namespace zorv::records

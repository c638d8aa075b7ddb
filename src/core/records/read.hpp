// Readers of the record formats. Every reader throws zorv::LoadError with the
// line, the field and the value when a file is malformed; a file that reads
// loses nothing the model holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"
#include "shell/station.hpp"

namespace zorv::records {

// Reads a record file, its format chosen by its content: the CSV form (with
// <stem>_thresholds.csv beside it when present), a USGS RDB or WATSTORE peak
// file, a list of such files (one path a line), or the station file.
Collection read_records(const std::string& path);
// A region made of several files: their stations in order, each identifier once.
Collection read_records(const std::vector<std::string>& paths);

// The thresholds file read with the CSV file at path: <stem>_thresholds.csv
// beside it (the stem is the name without .csv, .rdb, .txt, .dat or .list).
std::string thresholds_path(const std::string& path);

// The format of a text: "csv", "thresholds", "rdb", "watstore" or "station"
// (anything else; the station file's own reader says what is wrong with it).
std::string detect(std::string_view text);

// The readers on text (name: the collection's name).
Collection read_csv(std::string_view text, std::string_view thresholds, const std::string& name);
Collection read_rdb(std::string_view text, const std::string& name);
Collection read_watstore(std::string_view text, const std::string& name);
Collection from_table(const StationTable& t);

}  // namespace zorv::records

// Writers: the CSV form (and its thresholds file) and the station file.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace zorv::records {

// A collection that a form cannot hold; what() says why.
struct ConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The CSV form: every observation, with the optional columns that any of them
// needs. ConvertError when the years are unknown.
std::string csv_text(const Collection& c);
// The thresholds file, empty when no station has a threshold.
std::string thresholds_text(const Collection& c);

// The station file of the systematic values. ConvertError when an identifier
// is not a whole number or no station has a systematic value; `notes` gets
// one line for each thing the station file cannot hold.
std::string station_text(const Collection& c, std::vector<std::string>& notes);

}  // namespace zorv::records

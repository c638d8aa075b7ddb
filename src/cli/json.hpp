// JSON for the batch face, written with nlohmann-json: numbers shortest
// round-trip, whole numbers as integers, NaN as null, infinities as the strings
// "inf" and "-inf" (or null, with --nonfinite null), text made valid UTF-8
// whatever bytes a data file holds. docs/json.md describes the objects.
#pragma once

#include "shell/station.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::cli {

struct Options;

using Json = nlohmann::ordered_json;  // fields in insertion order

// The version of the objects' layout; "schema" in every object.
inline constexpr int jsonschema = 1;

// How infinities are written: the strings "inf"/"-inf" (false), or null (true).
// Set once before a command runs.
void setnonfinitenull(bool null);

// A number: integral values below 2^53 as integers, NaN as null, +-Inf as
// "inf" / "-inf" (or null).
Json jnum(double v);
// A station identifier: whole numbers as exact integers (any size a double
// holds), anything else as jnum.
Json jid(double id);
// Station i's identifier: the text of a record file ("01134500"), else jid of its number.
Json jstation(const StationTable& t, int i);
// Text as valid UTF-8: a byte that is not part of a UTF-8 sequence is read as Latin-1.
Json jstr(std::string_view s);
// A list of numbers.
Json jvec(const std::vector<double>& v);
// Named parameters {"u": .., "alpha": .., "k": ..} of a catalogue code
// (regional codes too), from the array in parameter order.
Json jpara(const std::string& code, const std::vector<double>& para);
// The parameter names of a code, in parameter order; empty for an unknown code.
const std::vector<std::string>& paranames(const std::string& code);
// Report lines as an array of strings.
Json jlines(const std::vector<std::string>& lines);
// The fields every object opens with: schema, command, file, version.
Json envelope(const Options& o);
// One line of compact JSON.
std::string jdump(const Json& j);

}  // namespace zorv::cli

// JSON for the batch face, written with nlohmann-json: numbers shortest
// round-trip, NaN as null, infinities as the strings "inf" and "-inf", text
// made valid UTF-8 whatever bytes a data file holds.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zorv::cli {

using Json = nlohmann::ordered_json;  // fields in insertion order

// A number: integral values as integers, NaN as null, +-Inf as "inf" / "-inf".
Json jnum(double v);
// Text as valid UTF-8: a byte that is not part of a UTF-8 sequence is read as Latin-1.
Json jstr(std::string_view s);
// One line of compact JSON.
std::string jdump(const Json& j);

}  // namespace zorv::cli

// Shared pieces of the record readers: lines, fields, numbers and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace zorv::records::detail {

// The text split into lines (LF, CRLF or a lone CR end a line), a UTF-8 byte
// order mark dropped. Throws on a byte that does not occur in a text file.
std::vector<std::string_view> split_lines(std::string_view text);

std::string_view trim(std::string_view s);
// The offending text as shown in a message: quoted, and cut when long.
std::string quoted(std::string_view s);

// "line N: " + what, as a zorv::LoadError.
[[noreturn]] void fail(size_t line, const std::string& what);

// A field's value: "line N, field F: "x" is not ...". Empty fields are the
// caller's business.
double number(std::string_view s, size_t line, std::string_view field, bool allow_inf);
int year(std::string_view s, size_t line, std::string_view field);

// A date YYYY-MM-DD or YYYY-MM with a real month and day.
bool valid_date(std::string_view s);

// Stations sorted by year; two observations in one year are an error.
void order_years(Station& s, const std::vector<size_t>& lines);

// The kind, low and high of a value known as exact, or from code 4 / 8.
void point_value(Observation& o, double v);

}  // namespace zorv::records::detail

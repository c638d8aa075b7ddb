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

// Compact JSON appended straight to a string, byte for byte what jdump
// writes for the same tree (numbers as jnum, text as jstr), without building
// the tree: for the objects written once per analysis. Keys and values are
// written in order; the commas are the writer's.
class JsonOut {
 public:
  explicit JsonOut(std::string& out) : out_(out) {}
  JsonOut& key(std::string_view k);  // the next value belongs to k
  JsonOut& object();                 // {
  JsonOut& array();                  // [
  JsonOut& end();                    // closes the innermost object or array
  JsonOut& num(double v);            // as jnum
  JsonOut& integer(long long v);
  JsonOut& str(std::string_view s);  // as jstr
  JsonOut& boolean(bool v);
  JsonOut& null();
  JsonOut& tree(const Json& j);      // as jdump
  // A number or null: the common field of the objects.
  JsonOut& numor(bool on, double v) { return on ? num(v) : null(); }
  JsonOut& stror(bool on, std::string_view s) { return on ? str(s) : null(); }

 private:
  void item();  // the comma before an item, unless it follows its key
  std::string& out_;
  std::vector<bool> open_;  // per open object or array: an item written
  std::string closers_;     // their closing brackets, innermost last
  bool afterkey_ = false;
};

}  // namespace zorv::cli

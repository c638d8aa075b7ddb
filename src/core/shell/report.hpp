// The report list and its writer kprint.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "types.hpp"

namespace zorv {

// Where complete report lines go. The report list, a frontend, a test recorder.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void append(const std::vector<std::string>& lines) = 0;
};

// The report list: an ordered list of lines that only grows.
class ReportList : public ReportSink {
 public:
  void append(const std::vector<std::string>& lines) override;
  const std::vector<std::string>& lines() const { return lines_; }
  size_t size() const { return lines_.size(); }

 private:
  std::vector<std::string> lines_;
};

// One argument of kprint: a number, a vector (all its elements), a matrix
// (all its elements, column by column) or a text (taken whole by %s).
using KArg = std::variant<double, Vec, Matrix, std::string>;

// printf-style formatting as the report writer does it: escapes \n \t \\ in the
// format are turned into characters, vectors and matrices are flattened, the
// format is applied again to values left over, output stops before a
// conversion that has no value, non-finite numbers print NaN/Inf/-Inf
// right-aligned in the field.
std::string kformat(std::string_view format, const std::vector<KArg>& args);

// Splits text at its line feeds; text after the last line feed is dropped.
std::vector<std::string> klines(const std::string& text);

// kformat + klines + append to the sink.
void kprint(ReportSink& out, std::string_view format, const std::vector<KArg>& args = {});

// Result of writing the report file.
struct SaveResult {
  bool ok = false;
  std::string path;    // the name actually written (".zrv" added when the name has no extension)
  std::string reason;  // the system's reason when !ok
  std::string notice;  // ok but worth a word: written in place, not atomically
};

// The name under which a report is saved: ".zrv" appended when the file name has no extension.
std::string reportname(const std::string& chosen);

// Writes every line followed by one line feed, whole or not at all (writewhole):
// a symbolic link is followed, a read-only target refused, and a writable
// report in a folder that takes no new file is written in place (with a notice).
SaveResult savereport(const std::string& chosen, const std::vector<std::string>& lines);

}  // namespace zorv

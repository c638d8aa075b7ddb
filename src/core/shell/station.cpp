// The station data file loader.
//
// Line 1 is the region name. The rest is a stream of numbers separated by white space:
// ns, then for each station its identifier, its record length n and its n values.
// Anything after the last value of station ns is not read; that something is
// there (a station count one short, say) is noted in StationTable::unread.
//
// Nothing is sized from an announced count: values are collected as they arrive, and
// obs is built once at the end, so a file that announces 10^12 stations or 10^9 values
// fails when its data run out without having allocated for the count.

#include "shell/station.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zorv {

Vec StationTable::record(int i) const {
  if (i < 0 || i >= ns() || i >= obs.cols())
    throw std::out_of_range("station position " + std::to_string(i + 1) + " is not in 1.." +
                            std::to_string(ns()));
  const double len = nobs[static_cast<size_t>(i)];
  const Eigen::Index n = std::clamp<Eigen::Index>(
      std::isfinite(len) ? static_cast<Eigen::Index>(len) : 0, 0, obs.rows());
  Vec v(static_cast<size_t>(n));
  for (Eigen::Index r = 0; r < n; ++r) v[static_cast<size_t>(r)] = obs(r, i);
  return v;
}

std::optional<StationTable> withoutzeros(const StationTable& t) {
  StationTable r = t;
  r.zeros.assign(static_cast<size_t>(t.ns()), 0.0);
  bool any = false;
  for (int i = 0; i < t.ns(); ++i) {
    const Vec x = t.record(i);
    Vec keep;
    for (double v : x)
      if (v != 0) keep.push_back(v);
    if (keep.size() == x.size() || keep.size() < 2) continue;
    any = true;
    for (Eigen::Index k = 0; k < r.obs.rows(); ++k)
      r.obs(k, i) = k < static_cast<Eigen::Index>(keep.size()) ? keep[static_cast<size_t>(k)] : 0.0;
    r.nobs[static_cast<size_t>(i)] = static_cast<double>(keep.size());
    r.zeros[static_cast<size_t>(i)] = static_cast<double>(x.size() - keep.size());
  }
  if (!any) return std::nullopt;
  return r;
}

std::string StationTable::id(int i) const {
  const auto k = static_cast<size_t>(i);
  if (k < ids.size()) return ids[k];
  if (k >= site.size()) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f", site[k]);
  return buf;
}

namespace {

// A station file is a few hundred KiB; anything this large is not one.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;
// Largest station count or record length taken seriously.
constexpr double kMaxCount = 1e7;
// Largest obs matrix (cells) the loader builds.
constexpr double kMaxCells = 1e7;
// Identifiers are stored as doubles: keep them exact.
constexpr double kMaxIdentifier = 9007199254740992.0;  // 2^53

bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
// Control characters other than white space (and DEL) do not occur in a text file.
bool is_binary(unsigned char c) { return (c < 0x20 && !is_blank(c)) || c == 0x7f; }

// The offending text as shown in a message: quoted, and cut when long.
std::string quoted(std::string_view tok) {
  constexpr size_t kShown = 40;
  std::string q(1, '"');
  q.append(tok.substr(0, kShown));
  q.append(tok.size() <= kShown ? "\"" : "...\"");
  return q;
}

std::string hex_byte(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(c));
  return buf;
}

[[noreturn]] void fail(int line, const std::string& what) {
  throw LoadError("line " + std::to_string(line) + ": " + what);
}

// White-space separated tokens after line 1, with the line each one starts on.
// A line end is LF, CRLF or a lone CR.
class Tokens {
 public:
  Tokens(std::string_view text, size_t pos, int line) : s_(text), pos_(pos), line_(line) {}

  // The next token, or an empty view at the end of the text.
  std::string_view next() {
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (!is_blank(c)) break;
      if (c == '\n' || (c == '\r' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '\n'))) ++line_;
      ++pos_;
    }
    const size_t start = pos_;
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (is_blank(c)) break;
      if (is_binary(c)) fail(line_, "not a text file (byte " + hex_byte(c) + ")");
      ++pos_;
    }
    if (pos_ > start) last_line_ = line_;
    return s_.substr(start, pos_ - start);
  }

  int line() const { return line_; }
  // The line of the next non-blank character, 0 at the end of the text (reads nothing).
  int peek() const {
    int line = line_;
    for (size_t p = pos_; p < s_.size(); ++p) {
      const auto c = static_cast<unsigned char>(s_[p]);
      if (!is_blank(c)) return line;
      if (c == '\n' || (c == '\r' && (p + 1 >= s_.size() || s_[p + 1] != '\n'))) ++line;
    }
    return 0;
  }
  // Line of the last token read (where the data end when the text runs out).
  int last_line() const { return last_line_; }

 private:
  std::string_view s_;
  size_t pos_;
  int line_;
  int last_line_ = 1;
};

enum class Parse { ok, word, not_finite, out_of_range };

// A decimal number: 120, 98.5, 1.2e3, with an optional sign. The whole token must be
// the number ("12abc" is a word); inf and nan are not finite; 1e999 and 1e-400 are out of range.
Parse parse_number(std::string_view tok, double& x) {
  const char* first = tok.data();
  const char* last = tok.data() + tok.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && (*first == '-' || *first == '+')) return Parse::word;
  }
  if (first == last) return Parse::word;
  const auto [ptr, ec] = std::from_chars(first, last, x, std::chars_format::general);
  if (ec == std::errc::invalid_argument || ptr != last) return Parse::word;
  if (ec == std::errc::result_out_of_range) return Parse::out_of_range;
  if (!std::isfinite(x)) return Parse::not_finite;
  return Parse::ok;
}

// Where an error occurred, for its message.
struct Place {
  long long k = 0;  // station position 1..ns, 0 before the first station
  double ns = 0;
  double id = NaN;  // identifier once read

  std::string text() const {
    if (k == 0) return "";
    std::string t = "station " + std::to_string(k) + " of " + std::to_string(static_cast<long long>(ns));
    if (!std::isnan(id)) t += " (identifier " + std::to_string(static_cast<long long>(id)) + ")";
    return t + ": ";
  }
};

// A whole number: the station count, a record length (limit kMaxCount, at least 1) or an
// identifier (any sign, limit kMaxIdentifier).
double parse_whole(std::string_view tok, int line, const Place& at, const char* what, bool count) {
  const std::string head = at.text() + what + " " + quoted(tok);
  double x = 0;
  switch (parse_number(tok, x)) {
    case Parse::word: fail(line, head + " is not a number");
    case Parse::not_finite: fail(line, head + " is not a finite number");
    case Parse::out_of_range: fail(line, head + " is out of the range of a double");
    case Parse::ok: break;
  }
  if (x != std::floor(x)) fail(line, head + " is not a whole number");
  if (count) {
    if (x < 0) fail(line, head + " is negative");
    if (x > kMaxCount) fail(line, head + " is too large (more than 10^7)");
  } else if (std::fabs(x) >= kMaxIdentifier) {
    fail(line, head + " is too large for an identifier");
  }
  return x == 0 ? 0.0 : x;  // no -0
}

}  // namespace

StationTable qload_text(std::string_view text) {
  if (text.empty()) throw LoadError("the data file is empty");

  // Line 1: the region, without its line end (and without a UTF-8 byte order mark).
  size_t start = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  size_t eol = start;
  while (eol < text.size() && text[eol] != '\n' && text[eol] != '\r') {
    if (is_binary(static_cast<unsigned char>(text[eol])))
      fail(1, "not a text file (byte " + hex_byte(static_cast<unsigned char>(text[eol])) + ")");
    ++eol;
  }
  StationTable t;
  t.region = std::string(text.substr(start, eol - start));
  size_t pos = eol;
  if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

  Tokens toks(text, pos, 2);
  Place at;

  std::string_view tok = toks.next();
  if (tok.empty()) fail(toks.line(), "the file ends before the number of stations (line 1 is the region name)");
  at.ns = parse_whole(tok, toks.last_line(), at, "number of stations", true);
  const int nsline = toks.last_line();
  if (at.ns == 0) fail(toks.last_line(), "the number of stations is 0; a file holds at least one station");

  // All values in file order; station k's record starts at first[k].
  Vec values;
  std::vector<size_t> first;
  Eigen::Index longest = 0;
  for (long long k = 1; k <= static_cast<long long>(at.ns); ++k) {
    at.k = k;
    at.id = NaN;
    tok = toks.next();
    if (tok.empty())
      fail(toks.last_line(), "the file ends before station " + std::to_string(k) + " of " +
                                 std::to_string(static_cast<long long>(at.ns)) + " (fewer stations than announced)");
    const double id = parse_whole(tok, toks.last_line(), at, "identifier", false);
    at.id = id;

    tok = toks.next();
    if (tok.empty()) fail(toks.last_line(), at.text() + "the file ends before the record length");
    const double n = parse_whole(tok, toks.last_line(), at, "record length", true);
    if (n == 0) fail(toks.last_line(), at.text() + "the record length is 0");

    first.push_back(values.size());
    const auto len = static_cast<long long>(n);
    for (long long j = 1; j <= len; ++j) {
      tok = toks.next();
      if (tok.empty())
        fail(toks.last_line(), at.text() + "the file ends after " + std::to_string(j - 1) + " of " +
                                   std::to_string(len) + " values");
      double x = 0;
      switch (parse_number(tok, x)) {
        case Parse::word:
          fail(toks.last_line(), at.text() + "value " + std::to_string(j) + " " + quoted(tok) + " is not a number");
        case Parse::not_finite:
          fail(toks.last_line(),
               at.text() + "value " + std::to_string(j) + " " + quoted(tok) + " is not a finite number");
        case Parse::out_of_range:
          fail(toks.last_line(),
               at.text() + "value " + std::to_string(j) + " " + quoted(tok) + " is out of the range of a double");
        case Parse::ok: break;
      }
      values.push_back(x);
    }
    t.site.push_back(id);
    t.nobs.push_back(n);
    longest = std::max<Eigen::Index>(longest, static_cast<Eigen::Index>(len));
  }

  if (const int rest = toks.peek(); rest > 0)
    t.unread = "Line " + std::to_string(rest) + ": the text after the last station's values is not read (the file announces " +
               std::to_string(static_cast<long long>(at.ns)) + (at.ns == 1 ? " station" : " stations") +
               " on line " + std::to_string(nsline) + ")";

  const auto ns = static_cast<Eigen::Index>(t.nobs.size());
  if (static_cast<double>(longest) * static_cast<double>(ns) > kMaxCells)
    throw LoadError("the table is too large: " + std::to_string(ns) + " stations with records of up to " +
                    std::to_string(longest) + " values");
  t.obs = Matrix::Zero(longest, ns);
  for (Eigen::Index i = 0; i < ns; ++i) {
    const auto n = static_cast<Eigen::Index>(t.nobs[static_cast<size_t>(i)]);
    const size_t f = first[static_cast<size_t>(i)];
    for (Eigen::Index r = 0; r < n; ++r) t.obs(r, i) = values[f + static_cast<size_t>(r)];
  }
  return t;
}

StationTable qload(const std::string& filename) {
  const std::string text = qread(filename);
  try {
    return qload_text(text);
  } catch (const LoadError& e) {
    throw LoadError(filename + ": " + e.what());
  }
}

std::string qread(const std::string& filename) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Only plain files: a folder reads as nothing, and a pipe or device may block or never end.
  std::error_code ec;
  const auto st = std::filesystem::status(filename, ec);
  if (!ec && std::filesystem::is_directory(st))
    throw LoadError("cannot read the data file \"" + filename + "\": it is a folder");
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
    throw LoadError("cannot read the data file \"" + filename + "\": it is not a regular file");
  std::unique_ptr<std::FILE, Closer> f(std::fopen(filename.c_str(), "rb"));
  if (!f) throw LoadError("cannot open the data file \"" + filename + "\": " + std::strerror(errno));

  const std::string too_large = "the data file \"" + filename + "\" is larger than 64 MiB; it is not a station file";
  const auto size = std::filesystem::file_size(filename, ec);
  if (!ec && size > kMaxFileBytes) throw LoadError(too_large);

  // Read in chunks up to the bound (the file may grow after its size was taken).
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const size_t got = std::fread(buf, 1, sizeof buf, f.get());
    text.append(buf, got);
    if (text.size() > kMaxFileBytes) throw LoadError(too_large);
    if (got < sizeof buf) break;
  }
  if (std::ferror(f.get())) throw LoadError("cannot read the data file \"" + filename + "\"");
  return text;
}

}  // namespace zorv

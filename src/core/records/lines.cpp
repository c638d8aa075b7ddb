/*
 * Cuts a record text into lines, turns single fields into numbers and years, checks dates, and
 * puts a station's observations in year order. The lines and trimmed fields are views into the
 * caller's text, which has to stay alive while they are used. A bad field is reported through
 * bad_field and fail, while valid_date only answers yes or no and leaves the message to its
 * caller. order_years is meant for a station whose rows are all in, and point_value for an
 * observation whose codes are already set.
 */
#include "records/lines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <system_error>

#include "shell/station.hpp"

namespace zorv::records::detail {

namespace {

// Bytes from 0x80 up pass, so UTF-8 and other 8-bit text is accepted; NUL and most other control
// characters are not.
bool is_binary(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f; }

// Largest |year| taken: paleoflood years reach back a few thousand years.
constexpr int kMaxYear = 99999;

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  // Left in place, the mark would stick to the first column name and keep it from being
  // recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      lines.push_back(text.substr(start, i - start));
      // Steps over the LF of a CRLF pair, which would otherwise count as a second, empty line and
      // shift the line numbers.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    } else if (is_binary(c)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
      fail(lines.size() + 1, std::string("not a text file (byte ") + hex + ")");
    }
  }
  // Takes a last line without a line end. A text that does end in one gets no extra empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string quoted(std::string_view s) {
  constexpr size_t kShown = 40;
  std::string q(1, '"');
  q.append(s.substr(0, kShown));
  q.append(s.size() <= kShown ? "\"" : "...\"");
  return q;
}

void fail(size_t line, const std::string& what) {
  throw LoadError("line " + std::to_string(line) + ": " + what);
}

namespace {
[[noreturn]] void bad_field(size_t line, std::string_view field, std::string_view s, const std::string& why) {
  fail(line, "field " + std::string(field) + ": " + quoted(s) + " " + why);
}
}  // namespace

// from_chars ignores the locale, so the decimal mark is a point everywhere. It takes no leading
// plus, hence the skip, and the test of ptr against last refuses trailing text such as 12x.
double number(std::string_view s, size_t line, std::string_view field, bool allow_inf) {
  if (allow_inf && (s == "inf" || s == "Inf" || s == "INF")) return Inf;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  double x = 0;
  const auto [ptr, ec] = std::from_chars(first, last, x, std::chars_format::general);
  if (first == last || ec == std::errc::invalid_argument || ptr != last) bad_field(line, field, s, "is not a number");
  if (ec == std::errc::result_out_of_range) bad_field(line, field, s, "is out of the range of a double");
  // from_chars itself accepts spellings of inf and nan, so they are caught here.
  if (!std::isfinite(x)) bad_field(line, field, s, allow_inf ? "is not a number or inf" : "is not a finite number");
  // Turns a negative zero into plain zero.
  return x == 0 ? 0.0 : x;
}

int year(std::string_view s, size_t line, std::string_view field) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  long long y = 0;
  const auto [ptr, ec] = std::from_chars(first, last, y);
  if (first == last || ec == std::errc::invalid_argument || ptr != last) bad_field(line, field, s, "is not a whole year");
  // On overflow from_chars leaves y at 0, which looks like a valid year, so ec has to be tested as
  // well as the range.
  if (ec == std::errc::result_out_of_range || y < -kMaxYear || y > kMaxYear)
    bad_field(line, field, s, "is not a year (-99999 to 99999)");
  return static_cast<int>(y);
}

bool valid_date(std::string_view s) {
  auto digits = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // The length is tested first, which keeps s[4] and the later indexes within the text.
  if ((s.size() != 7 && s.size() != 10) || s[4] != '-') return false;
  const int y = digits(0, 4), m = digits(5, 2);
  if (y < 0 || m < 1 || m > 12) return false;
  if (s.size() == 7) return true;
  if (s[7] != '-') return false;
  const int d = digits(8, 2);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // By this rule 2000 and 2024 are leap years and 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d >= 1 && d <= kDays[m - 1] && !(m == 2 && d == 29 && !leap);
}

// Sorts positions and not the observations themselves, so lines[i] still belongs to s.obs[i] when
// a repeated year is reported. It needs one line number for each observation.
void order_years(Station& s, const std::vector<size_t>& lines) {
  std::vector<size_t> order(s.obs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.obs[a].year < s.obs[b].year; });
  for (size_t k = 1; k < order.size(); ++k)
    if (s.obs[order[k]].year == s.obs[order[k - 1]].year) {
      const size_t a = std::min(lines[order[k - 1]], lines[order[k]]);
      const size_t b = std::max(lines[order[k - 1]], lines[order[k]]);
      fail(b, "station " + s.id + ": year " + std::to_string(s.obs[order[k]].year) + " occurs twice (lines " +
                  std::to_string(a) + " and " + std::to_string(b) + ")");
    }
  std::vector<Observation> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(std::move(s.obs[i]));
  s.obs = std::move(sorted);
}

void point_value(Observation& o, double v) {
  o.value = v;
  // Code 4 is tested first, so an observation with both codes becomes Below.
  if (o.has("4")) {
    o.kind = Kind::Below;
    o.low = 0;
    o.high = v;
  } else if (o.has("8")) {
    o.kind = Kind::Above;
    o.low = v;
    o.high = Inf;
  } else {
    o.kind = Kind::Exact;
    o.low = o.high = v;
  }
}

}  // namespace zorv::records::detail

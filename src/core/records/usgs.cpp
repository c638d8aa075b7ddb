// USGS annual peak files: NWIS RDB (tab-separated) and WATSTORE cards.
//
// Both give a date and a discharge for each peak and the agency's codes. The
// water year is the date's year, plus one for October to December; a date with
// an unknown month (blank or 00) counts as its own water year. A blank
// discharge is a year without a value. Code 4 makes the value an upper bound
// ([0, value]), code 8 a lower bound ([value, inf)). Gage heights are not kept.

#include <algorithm>
#include <map>

#include "records/lines.hpp"
#include "records/read.hpp"

namespace zorv::records {

using namespace detail;

namespace {

// A peak's date and water year from its year, month and day (0 when unknown).
void set_date(Observation& o, int y, int m, int d) {
  o.year = m >= 10 ? y + 1 : y;
  char buf[40];
  if (m == 0) o.date.clear();
  else if (d == 0) o.date = (std::snprintf(buf, sizeof buf, "%04d-%02d", y, m), buf);
  else o.date = (std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d), buf);
}

// Year, month and day of "YYYYMMDD" or "YYYY-MM-DD"; month and day blank or 0
// when unknown (a blank month with a day is an error). form is the file's own
// way of writing a date, for the message.
void parse_date(Observation& o, std::string_view s, size_t line, std::string_view field, std::string_view form) {
  const std::string shown = quoted(s);
  auto bad = [&] { fail(line, "field " + std::string(field) + ": " + shown + " is not a date " + std::string(form)); };
  std::string digits;
  for (char c : s)
    if (c != '-') digits += c;
  while (digits.size() < 8) digits += ' ';
  if (digits.size() != 8) bad();
  auto part = [&](size_t from, size_t n) {
    const std::string_view p = std::string_view(digits).substr(from, n);
    if (trim(p).empty()) return 0;
    int v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') bad();
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const int y = part(0, 4), m = part(4, 2), d = part(6, 2);
  if (trim(std::string_view(digits).substr(0, 4)).size() != 4 || m > 12 || (m == 0 && d != 0)) bad();
  if (m != 0 && d != 0) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    if (!valid_date(buf)) bad();
  }
  set_date(o, y, m, d);
}

// Codes as the agency writes them: "2,5", "25", "Bd" (a lower-case letter
// belongs to the code before it).
std::vector<std::string> split_codes(std::string_view s, size_t line, std::string_view field) {
  std::vector<std::string> out;
  for (char c : s) {
    if (c == ',' || c == ' ') continue;
    const bool upper = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (c >= 'a' && c <= 'z' && !out.empty()) out.back() += c;
    else if (upper) out.emplace_back(1, c);
    else fail(line, "field " + std::string(field) + ": " + quoted(s) + " is not a list of codes");
  }
  return out;
}

void set_value(Observation& o, std::string_view s, size_t line, std::string_view field) {
  s = trim(s);
  if (s.empty()) {
    o.kind = Kind::Missing;
    return;
  }
  const double v = number(s, line, field, false);
  if (v < 0) fail(line, "field " + std::string(field) + ": " + quoted(s) + " is negative");
  point_value(o, v);
}

// Stations by identifier in order of first appearance, with the line of each observation.
struct Gather {
  Collection c;
  std::map<std::string, size_t> index;
  std::vector<std::vector<size_t>> lines;

  Station& of(const std::string& id) {
    const auto [it, fresh] = index.emplace(id, c.stations.size());
    if (fresh) {
      Station s;
      s.id = id;
      s.unit = "cfs";
      c.stations.push_back(std::move(s));
      lines.emplace_back();
    }
    return c.stations[it->second];
  }
  void add(const std::string& id, Observation o, size_t line) {
    Station& s = of(id);
    s.obs.push_back(std::move(o));
    lines[index[id]].push_back(line);
  }
  Collection done(size_t last_line) {
    for (size_t i = 0; i < c.stations.size(); ++i) order_years(c.stations[i], lines[i]);
    std::erase_if(c.stations, [](const Station& s) { return s.obs.empty(); });
    if (c.stations.empty()) fail(last_line, "the file holds no peak");
    return std::move(c);
  }
};

std::vector<std::string_view> tabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t from = 0;;) {
    const size_t end = std::min(line.find('\t', from), line.size());
    out.push_back(trim(line.substr(from, end - from)));
    if (end >= line.size()) break;
    from = end + 1;
  }
  return out;
}

bool format_line(const std::vector<std::string_view>& f) {
  for (auto s : f) {
    if (s.size() < 2 || std::string_view("sdn").find(s.back()) == std::string_view::npos) return false;
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Field k of a card (columns from..to, 1-based), blank where the card is short.
std::string_view columns(std::string_view card, size_t from, size_t to) {
  if (card.size() < from) return {};
  return card.substr(from - 1, std::min(to, card.size()) - from + 1);
}

}  // namespace

Collection read_rdb(std::string_view text, const std::string& name) {
  const auto lines = split_lines(text);
  Gather g;
  g.c.name = name;
  g.c.format = "rdb";
  std::map<std::string, std::string> names;
  bool sites = false;
  size_t k = 0;
  for (; k < lines.size(); ++k) {
    const std::string_view l = lines[k];
    if (trim(l).empty()) continue;
    if (l[0] != '#') break;
    const std::string_view body = trim(l.substr(1));
    if (body.find("Sites in this file include") != std::string_view::npos) {
      sites = true;
      continue;
    }
    if (sites && body.empty()) sites = false;
    if (sites) {
      // "USGS 03335500 WABASH RIVER AT LAFAYETTE, IN"
      const size_t a = body.find(' ');
      const size_t b = a == std::string_view::npos ? a : body.find(' ', a + 1);
      if (b != std::string_view::npos)
        names[std::string(body.substr(a + 1, b - a - 1))] = std::string(trim(body.substr(b + 1)));
    }
  }
  if (k == lines.size()) fail(lines.size(), "the file has comments and no header line");
  const auto head = tabs(lines[k]);
  std::map<std::string, size_t> col;
  for (size_t i = 0; i < head.size(); ++i) col.emplace(std::string(head[i]), i);
  for (const char* need : {"site_no", "peak_dt", "peak_va"})
    if (!col.count(need)) fail(k + 1, std::string("header: the column \"") + need + "\" is missing");
  const size_t header_line = k + 1;
  ++k;
  if (k < lines.size() && format_line(tabs(lines[k]))) ++k;
  for (; k < lines.size(); ++k) {
    const size_t n = k + 1;
    if (trim(lines[k]).empty() || lines[k][0] == '#') continue;
    const auto f = tabs(lines[k]);
    if (f.size() > head.size())
      fail(n, std::to_string(f.size()) + " fields where the header has " + std::to_string(head.size()));
    auto field = [&](const char* c) -> std::string_view {
      const auto it = col.find(c);
      return it == col.end() || it->second >= f.size() ? std::string_view{} : f[it->second];
    };
    const std::string id(field("site_no"));
    if (id.empty()) fail(n, "field site_no is empty");
    Observation o;
    if (field("peak_dt").empty()) fail(n, "field peak_dt is empty");
    o.codes = split_codes(field("peak_cd"), n, "peak_cd");
    parse_date(o, field("peak_dt"), n, "peak_dt", "YYYY-MM-DD");
    set_value(o, field("peak_va"), n, "peak_va");
    if (!field("year_last_pk").empty()) o.year_last_peak = year(field("year_last_pk"), n, "year_last_pk");
    g.add(id, std::move(o), n);
  }
  Collection c = g.done(header_line);
  for (auto& s : c.stations)
    if (const auto it = names.find(s.id); it != names.end()) s.name = it->second;
  return c;
}

Collection read_watstore(std::string_view text, const std::string& name) {
  const auto lines = split_lines(text);
  Gather g;
  g.c.name = name;
  g.c.format = "watstore";
  for (size_t k = 0; k < lines.size(); ++k) {
    const size_t n = k + 1;
    const std::string_view card = lines[k];
    if (trim(card).empty()) continue;
    const std::string id(trim(columns(card, 2, 16)));
    const char type = card[0];
    if (std::string_view("ZHNY3").find(type) == std::string_view::npos)
      fail(n, "card type " + quoted(card.substr(0, 1)) + " is not one of Z, H, N, Y (headers) and 3 (a peak)");
    if (id.empty()) fail(n, "columns 2-16: the station number is blank");
    if (type == 'N') {
      g.of(id).name = std::string(trim(columns(card, 17, card.size())));
    } else if (type == '3') {
      Observation o;
      o.codes = split_codes(columns(card, 32, 43), n, "codes (columns 32-43)");
      parse_date(o, columns(card, 17, 24), n, "date (columns 17-24)", "YYYYMMDD");
      // The discharge is right-justified in 25-31: a card that ends inside it
      // has lost its last digits (a cut file), and would read ten times too small.
      if (card.size() < 31 && !trim(columns(card, 25, 31)).empty())
        fail(n, "field discharge (columns 25-31): the card ends at column " + std::to_string(card.size()) +
                    ", inside the right-justified discharge (is the file cut?)");
      set_value(o, columns(card, 25, 31), n, "discharge (columns 25-31)");
      const std::string_view since = trim(columns(card, 60, 63));
      if (!since.empty()) o.year_last_peak = year(since, n, "highest since (columns 60-63)");
      g.add(id, std::move(o), n);
    } else {
      g.of(id);
    }
  }
  return g.done(lines.size());
}

}  // namespace zorv::records

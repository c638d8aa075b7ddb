// The station-year CSV form and its thresholds file.
//
// Main file: a header naming the columns, then one row for each station-year.
// station, year, flow and code are required; flow_low and flow_high come
// together; date, year_last_pk and name (the station's name, the same on
// each of its rows or empty) are optional; any other column is a numeric
// covariate. Columns may come in any order. A field may be double-quoted (a
// quote inside doubled); spaces around a field are dropped; blank lines are
// skipped. A station's rows need not be adjacent nor in year order, but a
// station-year occurs once.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "records/lines.hpp"
#include "records/read.hpp"

namespace zorv::records {

using namespace detail;

namespace {

// Splits one line at its commas, taking a quoted field character by character and an unquoted one
// as a trimmed slice. An empty line still gives one empty field and a trailing comma adds an empty
// last one, so a,b, yields three. The text was cut into lines beforehand, so a quoted field cannot
// run over a line end; it fails as not closed.
std::vector<std::string> fields(std::string_view line, size_t n) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    std::string f;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) fail(n, "field " + std::to_string(out.size() + 1) + ": a quote is not closed");
        if (line[i] == '"') {
          // Two quotes in a row stand for one and keep the field open; a single one ends it.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            f += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f += line[i++];
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',')
        fail(n, "field " + std::to_string(out.size() + 1) + ": text after the closing quote");
    } else {
      // When no comma follows, find gives npos and min turns that into the end of the line, so the
      // last field needs no case of its own.
      const size_t end = std::min(line.find(',', i), line.size());
      f = std::string(trim(line.substr(i, end - i)));
      i = end;
    }
    out.push_back(std::move(f));
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return out;
}

// Changes A to Z only, so the result does not depend on the locale and the bytes of UTF-8 names
// pass unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A header: the position of each named column, the others covariates.
struct Header {
  // Keyed by the lower-case name; the values are 0-based positions in a row's fields.
  std::map<std::string, size_t> at;
  std::vector<std::pair<std::string, size_t>> covariates;
  size_t count = 0;

  std::optional<size_t> find(const std::string& name) const {
    const auto it = at.find(name);
    return it == at.end() ? std::nullopt : std::optional<size_t>(it->second);
  }
};

// Known names match in any letter case, while a covariate keeps its spelling, so Temp and temp are
// two covariates. With covariates false, a name that is not known is an error. On return every
// required column is present, so callers dereference find for those without a test.
Header header(std::string_view line, size_t n, const std::vector<std::string>& known,
              const std::vector<std::string>& required, bool covariates) {
  Header h;
  const auto names = fields(line, n);
  h.count = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string key = lower(names[i]);
    if (names[i].empty()) fail(n, "header: column " + std::to_string(i + 1) + " has no name");
    const bool is_known = std::find(known.begin(), known.end(), key) != known.end();
    if (is_known) {
      if (!h.at.emplace(key, i).second) fail(n, "header: column " + quoted(names[i]) + " occurs twice");
    } else if (covariates) {
      for (const auto& c : h.covariates)
        if (c.first == names[i]) fail(n, "header: column " + quoted(names[i]) + " occurs twice");
      h.covariates.emplace_back(names[i], i);
    } else {
      fail(n, "header: unknown column " + quoted(names[i]));
    }
  }
  for (const auto& r : required)
    if (!h.find(r)) {
      std::string all;
      for (const auto& q : required) all += (all.empty() ? "" : ",") + q;
      fail(n, "header: the column \"" + r + "\" is missing (the header begins " + all + ")");
    }
  return h;
}

// Lines that hold something: (line number, text).
std::vector<std::pair<size_t, std::string_view>> content(std::string_view text) {
  // The views point into text, which must outlive the result. Blank lines are left out but still
  // counted, so the numbers in messages are those of the file.
  std::vector<std::pair<size_t, std::string_view>> out;
  const auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (!trim(lines[i]).empty()) out.emplace_back(i + 1, lines[i]);
  return out;
}

// The count check lets callers index the result by any position held in the header without a
// bounds test of their own.
std::vector<std::string> row(std::string_view line, size_t n, const Header& h) {
  auto f = fields(line, n);
  if (f.size() != h.count)
    fail(n, std::to_string(f.size()) + " fields where the header has " + std::to_string(h.count));
  return f;
}

// Adds each period to the station it names, then sorts each station's periods by start year. The
// index gives a station's position in c.stations, so the rows of the main file must have been read
// first. A blank text means no thresholds and is not an error.
void read_thresholds(std::string_view text, Collection& c, std::map<std::string, size_t>& index) {
  const auto lines = content(text);
  if (lines.empty()) return;
  const Header h = header(lines[0].second, lines[0].first, {"station", "start_year", "end_year", "lower", "upper"},
                          {"station", "start_year", "end_year", "lower", "upper"}, false);
  for (size_t k = 1; k < lines.size(); ++k) {
    const auto [n, line] = lines[k];
    const auto f = row(line, n, h);
    const std::string& id = f[*h.find("station")];
    if (id.empty()) fail(n, "field station is empty");
    const auto it = index.find(id);
    if (it == index.end()) fail(n, "field station: " + quoted(id) + " has no row in the main file");
    Threshold t;
    t.start_year = year(f[*h.find("start_year")], n, "start_year");
    t.end_year = year(f[*h.find("end_year")], n, "end_year");
    t.lower = number(f[*h.find("lower")], n, "lower", false);
    t.upper = number(f[*h.find("upper")], n, "upper", true);
    if (t.end_year < t.start_year)
      fail(n, "end_year " + std::to_string(t.end_year) + " is before start_year " + std::to_string(t.start_year));
    if (t.lower < 0) fail(n, "field lower: " + quoted(f[*h.find("lower")]) + " is negative");
    // Equal bounds are refused too. An upper of inf passes, since it was read with allow_inf set.
    if (!(t.upper > t.lower))
      fail(n, "field upper: " + quoted(f[*h.find("upper")]) + " is not above lower " + quoted(f[*h.find("lower")]));
    Station& s = c.stations[it->second];
    // Both end years belong to a period, so sharing one year is an overlap: 1950-1980 against
    // 1900-1950 fails because 1950 <= 1950 and 1900 <= 1980, while 1951-1980 passes.
    for (const auto& o : s.thresholds)
      if (t.start_year <= o.end_year && o.start_year <= t.end_year)
        fail(n, "station " + id + ": the period " + std::to_string(t.start_year) + "-" + std::to_string(t.end_year) +
                    " overlaps " + std::to_string(o.start_year) + "-" + std::to_string(o.end_year));
    s.thresholds.push_back(t);
  }
  for (auto& s : c.stations)
    std::sort(s.thresholds.begin(), s.thresholds.end(),
              [](const Threshold& a, const Threshold& b) { return a.start_year < b.start_year; });
}

}  // namespace

// Checks the header, then makes one observation of each row, adding a station when its identifier
// first occurs, so stations keep the order of first occurrence. Years are sorted only after the
// last row, because a station's rows may be scattered.
Collection read_csv(std::string_view text, std::string_view thresholds, const std::string& name) {
  Collection c;
  c.name = name;
  c.format = "csv";
  const auto lines = content(text);
  if (lines.empty()) throw LoadError("the file is empty");
  const Header h = header(lines[0].second, lines[0].first,
                          {"station", "year", "flow", "code", "flow_low", "flow_high", "date", "year_last_pk", "name"},
                          {"station", "year", "flow", "code"}, true);
  if (h.find("flow_low").has_value() != h.find("flow_high").has_value())
    fail(lines[0].first, "header: flow_low and flow_high come together");
  std::vector<std::string> covariate_names;
  for (const auto& cv : h.covariates) covariate_names.push_back(cv.first);

  // The index holds positions, not pointers, because c.stations may move its elements as it grows.
  // line_of runs parallel to c.stations, and each inner list to that station's obs.
  std::map<std::string, size_t> index;
  std::vector<std::vector<size_t>> line_of;
  for (size_t k = 1; k < lines.size(); ++k) {
    const auto [n, line] = lines[k];
    const auto f = row(line, n, h);
    const std::string& id = f[*h.find("station")];
    if (id.empty()) fail(n, "field station is empty");
    // The size is taken before the push_back below, so it is the position the new station will
    // get.
    auto [it, fresh] = index.emplace(id, c.stations.size());
    if (fresh) {
      Station s;
      s.id = id;
      s.covariate_names = covariate_names;
      c.stations.push_back(std::move(s));
      line_of.emplace_back();
    }
    Station& s = c.stations[it->second];
    // The first name that is not empty is kept; later rows may leave it out but not contradict it.
    if (const auto at = h.find("name"); at && !f[*at].empty()) {
      if (s.name.empty()) s.name = f[*at];
      else if (s.name != f[*at])
        fail(n, "field name: " + quoted(f[*at]) + " is not station " + id + "'s name " + quoted(s.name));
    }

    Observation o;
    o.year = year(f[*h.find("year")], n, "year");
    // Splits the codes at semicolons, trims them and drops empty pieces: 7; B; gives 7 and B. The
    // codes must be in place before the flow is handled, because point_value chooses the kind from
    // them.
    for (size_t from = 0;;) {
      const std::string& cs = f[*h.find("code")];
      const size_t end = std::min(cs.find(';', from), cs.size());
      const std::string code(trim(std::string_view(cs).substr(from, end - from)));
      if (!code.empty()) {
        // These characters inside a piece show that another separator was used, as in a quoted
        // 7,B, which would otherwise become one odd code.
        for (char ch : code)
          if (ch == ' ' || ch == ',' || ch == '"') fail(n, "field code: " + quoted(cs) + " is not a list like 7;B");
        o.codes.push_back(code);
      }
      if (end >= cs.size()) break;
      from = end + 1;
    }
    const std::string& fv = f[*h.find("flow")];
    const bool has_flow = !fv.empty();
    const double v = has_flow ? number(fv, n, "flow", false) : NaN;
    bool interval = false;
    if (h.find("flow_low")) {
      const std::string& fl = f[*h.find("flow_low")];
      const std::string& fh = f[*h.find("flow_high")];
      if (fl.empty() != fh.empty()) fail(n, "flow_low and flow_high are given together or not at all");
      // Given bounds settle the kind by themselves; codes 4 and 8 are then kept but not consulted.
      if (!fl.empty()) {
        interval = true;
        o.low = number(fl, n, "flow_low", false);
        o.high = number(fh, n, "flow_high", true);
        if (o.low > o.high) fail(n, "flow_low " + quoted(fl) + " is above flow_high " + quoted(fh));
        if (has_flow && (v < o.low || v > o.high))
          fail(n, "field flow: " + quoted(fv) + " is outside [flow_low, flow_high] = [" + fl + ", " + fh + "]");
        o.value = v;
        // The order of the tests matters: 0 to 0 is Exact rather than Below, and 0 to inf is
        // Above. Otherwise 100 to inf is Above, 0 to 50 is Below and 100 to 200 is Interval.
        if (o.low == o.high) o.kind = Kind::Exact;
        else if (o.high == Inf) o.kind = Kind::Above;
        else if (o.low == 0) o.kind = Kind::Below;
        else o.kind = Kind::Interval;
        // The flow column may be empty beside equal bounds, which leaves value NaN until it is
        // filled here.
        if (o.kind == Kind::Exact) o.value = o.low;
      }
    }
    if (!interval) {
      if (has_flow) point_value(o, v);
      else o.kind = Kind::Missing;
    }
    if (const auto d = h.find("date")) {
      o.date = f[*d];
      if (!o.date.empty() && !valid_date(o.date))
        fail(n, "field date: " + quoted(o.date) + " is not a date YYYY-MM-DD or YYYY-MM");
    }
    if (const auto y = h.find("year_last_pk"); y && !f[*y].empty()) o.year_last_peak = year(f[*y], n, "year_last_pk");
    // An empty covariate is stored as NaN and not skipped, so that positions keep matching
    // covariate_names.
    for (const auto& [cname, at] : h.covariates)
      o.covariates.push_back(f[at].empty() ? NaN : number(f[at], n, cname, false));
    s.obs.push_back(std::move(o));
    // Must be pushed together with the observation, since order_years looks up line numbers by
    // position in obs.
    line_of[it->second].push_back(n);
  }
  if (c.stations.empty()) fail(lines[0].first, "the file has a header and no rows");
  for (size_t i = 0; i < c.stations.size(); ++i) order_years(c.stations[i], line_of[i]);
  // The prefix tells the reader that the line number in the message counts lines of the thresholds
  // file, not of the main one.
  try {
    read_thresholds(thresholds, c, index);
  } catch (const LoadError& e) {
    throw LoadError(std::string("thresholds file: ") + e.what());
  }
  return c;
}

}  // namespace zorv::records

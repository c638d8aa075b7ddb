/*
 * Turns a collection into text in three forms: the CSV, its thresholds file and the station file.
 * The CSV writer goes over the stations twice, first to find which optional columns are needed,
 * then to print rows in exactly the header's order. The station writer keeps only what
 * systematic() returns and tells through notes what is lost. The functions return the text and
 * leave storing it to the caller; the CSV and station forms throw ConvertError when they cannot
 * hold the collection.
 */
#include "records/write.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <map>

namespace zorv::records {

namespace {

// The shortest text that reads back as the same double; "inf" for infinity.
std::string num(double v) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Catches negative zero too, which would otherwise print as "-0".
  if (v == 0) return "0";
  char buf[40];
  // Without a precision to_chars gives the shortest round-trip form, far below 40 characters for a
  // double, so the error code needs no test.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A CSV field, quoted when it holds a comma, a quote or edge blanks.
std::string field(const std::string& s) {
  const bool quote = s.find_first_of(",\"") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t'));
  if (!quote) return s;
  std::string q = "\"";
  // Doubling tells an inner quote from the closing one: a"b becomes "a""b".
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Joined with semicolons, since a comma would force quotes round the field: codes 2 and 5 give
// 2;5.
std::string codes(const Observation& o) {
  std::string t;
  for (const auto& c : o.codes) t += (t.empty() ? "" : ";") + c;
  return t;
}

// True when the CSV needs the interval columns to hold the observation: a
// bound that code 4 or 8 on the value alone would not give.
bool needs_interval(const Observation& o) {
  // With code 4, value 500 and bounds 0 to 500, the code says it all; with bounds 100 to 500 the
  // 100 would be lost, so the columns are needed.
  switch (o.kind) {
    case Kind::Exact:
    case Kind::Missing: return false;
    case Kind::Below: return !(o.has("4") && o.low == 0 && o.high == o.value);
    case Kind::Above: return !(o.has("8") && o.low == o.value && std::isinf(o.high));
    case Kind::Interval: return true;
  }
  return true;
}

}  // namespace

std::string csv_text(const Collection& c) {
  bool interval = false, date = false, since = false, name = false;
  std::vector<std::string> covariates;
  for (const auto& s : c.stations) {
    if (!s.years_known)
      throw ConvertError("station " + s.id + " has no years; the CSV form needs the year of each value");
    name = name || !s.name.empty();
    for (const auto& cn : s.covariate_names)
      if (std::find(covariates.begin(), covariates.end(), cn) == covariates.end()) covariates.push_back(cn);
    for (const auto& o : s.obs) {
      interval = interval || needs_interval(o);
      date = date || !o.date.empty();
      since = since || o.year_last_peak != kNoYear;
    }
  }
  std::string out = "station,year,flow,code";
  if (interval) out += ",flow_low,flow_high";
  if (date) out += ",date";
  if (since) out += ",year_last_pk";
  if (name) out += ",name";
  for (const auto& cn : covariates) out += "," + field(cn);
  out += "\n";
  for (const auto& s : c.stations) {
    std::map<std::string, size_t> at;
    for (size_t k = 0; k < s.covariate_names.size(); ++k) at.emplace(s.covariate_names[k], k);
    for (const auto& o : s.obs) {
      out += field(s.id) + "," + std::to_string(o.year) + "," + (std::isfinite(o.value) ? num(o.value) : "") + "," +
             field(codes(o));
      // Once the columns exist every row must fill them: a row that needs no bounds gets two empty
      // fields, so later columns stay in place.
      if (interval)
        out += needs_interval(o) ? "," + num(o.low) + "," + num(o.high) : std::string(",,");
      if (date) out += "," + o.date;
      if (since) out += "," + (o.year_last_peak != kNoYear ? std::to_string(o.year_last_peak) : std::string());
      if (name) out += "," + field(s.name);
      for (const auto& cn : covariates) {
        // Stations may list covariates in different orders or lack some, so the column is looked
        // up by name; an absent name or a short row gives a blank.
        const auto it = at.find(cn);
        const double v = it != at.end() && it->second < o.covariates.size() ? o.covariates[it->second] : std::numeric_limits<double>::quiet_NaN();
        out += "," + (std::isnan(v) ? std::string() : num(v));
      }
      out += "\n";
    }
  }
  return out;
}

std::string thresholds_text(const Collection& c) {
  std::string out;
  for (const auto& s : c.stations)
    for (const auto& t : s.thresholds)
      out += field(s.id) + "," + std::to_string(t.start_year) + "," + std::to_string(t.end_year) + "," +
             num(t.lower) + "," + num(t.upper) + "\n";
  return out.empty() ? out : "station,start_year,end_year,lower,upper\n" + out;
}

std::string station_text(const Collection& c, std::vector<std::string>& notes) {
  std::string body;
  size_t ns = 0;
  bool years = false, extra = false, zeros = false;
  std::map<long long, std::string> seen;
  for (const auto& s : c.stations) {
    const std::string& id = s.id;
    // The minus sign is not a digit: "-12" has 2 digits and the search starts at position 1, while
    // "-" alone has none and is refused.
    const size_t digits = id.size() - (id.starts_with('-') ? 1 : 0);
    const bool whole = digits >= 1 && digits <= 15 &&
                       id.find_first_not_of("0123456789", id.size() - digits) == std::string::npos;
    if (!whole)
      throw ConvertError("station " + id + ": the station file takes whole-number identifiers of up to 15 digits");
    const long long n = std::stoll(id);
    // "007" and "7" both become 7. This comes before the systematic check, so a station later left
    // out still claims its number.
    if (const auto [it, fresh] = seen.emplace(n, id); !fresh)
      throw ConvertError("stations " + it->second + " and " + id + " would both be station " + std::to_string(n));
    zeros = zeros || std::to_string(n) != id;
    const Systematic sys = systematic(s);
    if (sys.values.empty()) {
      notes.push_back("station " + id + " is left out: no systematic value");
      continue;
    }
    if (const std::string why = sys.summary(); !why.empty()) notes.push_back("station " + id + ": " + why);
    // Set after the skip above, so these two notes speak only of stations that are written.
    years = years || s.years_known;
    extra = extra || !s.thresholds.empty() || !s.covariate_names.empty() || !s.name.empty();
    ++ns;
    body += std::to_string(n) + " " + std::to_string(sys.values.size());
    for (double v : sys.values) body += " " + num(v);
    body += "\n";
  }
  if (ns == 0) throw ConvertError("no station has a systematic value");
  if (zeros) notes.push_back("identifiers lose their leading zeros (the station file holds numbers)");
  if (years) notes.push_back("the years and codes are not in the station file");
  if (extra) notes.push_back("station names, thresholds and covariates are not in the station file");
  std::string region = c.name;
  // The region name must stay on one line; a break in it would push the station count off the
  // second line.
  for (char& ch : region)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return region + "\n" + std::to_string(ns) + "\n" + body;
}

}  // namespace zorv::records

/*
 * Converts parsed records into a matrix with one column per station, and words the report lines
 * about them. load_table picks the route: a station file without companions goes to its own
 * loader, other text through read_records and to_table. to_table keeps a Source beside the matrix,
 * and the lookups and notes read it. Column i of obs, ids[i], Source::station[i] and
 * Source::systematic[i] describe the same station, so they must grow together.
 */
#include "records/table.hpp"

#include <algorithm>
#include <cstdio>

#include "records/read.hpp"

namespace zorv::records {

namespace {

// Largest table (cells) built, as the station file's loader.
constexpr double kMaxCells = 1e7;

// A site number for the numeric face of the table: the identifier when it is
// a whole number of at most 15 digits, else the table position.
double site_number(const std::string& id, size_t position) {
  // A double holds a whole number of up to 15 digits exactly, so different numbers cannot merge.
  // Leading zeros do go: "03335500" gives 3335500, while ids keeps the text.
  const bool digits = !id.empty() && id.size() <= 15 && std::all_of(id.begin(), id.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  return digits ? std::stod(id) : static_cast<double>(position + 1);
}

std::string format_name(const std::string& f) {
  if (f == "csv") return "station-year CSV";
  if (f == "rdb") return "USGS RDB peak file";
  if (f == "watstore") return "USGS WATSTORE peak file";
  if (f == "list") return "list of record files";
  return f;
}

std::string span(int first, int last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

StationTable to_table(Collection c) {
  auto src = std::make_shared<Source>();
  StationTable t;
  t.region = c.name;
  size_t longest = 0;
  for (size_t k = 0; k < c.stations.size(); ++k) {
    const Station& s = c.stations[k];
    Systematic sys = systematic(s);
    if (sys.values.empty()) {
      src->omitted.push_back("Station " + s.id + " is not analysed: no systematic value (" +
                             (sys.left_out.empty() ? std::string("no row") : sys.summary()) + ")");
      continue;
    }
    longest = std::max(longest, sys.values.size());
    // station has not grown yet, so its size is this station's own table position, not its
    // position k in the collection.
    t.site.push_back(site_number(s.id, src->station.size()));
    t.nobs.push_back(static_cast<double>(sys.values.size()));
    t.ids.push_back(s.id);
    src->station.push_back(k);
    src->systematic.push_back(std::move(sys));
  }
  if (src->station.empty())
    throw LoadError("no station has a systematic value (an exact value without code 7, O or 3)");
  const auto ns = static_cast<Eigen::Index>(src->station.size());
  // The product is formed in double, so large counts cannot wrap round before the comparison.
  if (static_cast<double>(longest) * static_cast<double>(ns) > kMaxCells)
    throw LoadError("the table is too large: " + std::to_string(ns) + " stations with records of up to " +
                    std::to_string(longest) + " values");
  // Shorter records leave zeros at the foot of their column. A zero can also be a real flow, so
  // nobs, not the cell, tells where a record ends.
  t.obs = Matrix::Zero(static_cast<Eigen::Index>(longest), ns);
  for (Eigen::Index i = 0; i < ns; ++i) {
    const Vec& v = src->systematic[static_cast<size_t>(i)].values;
    for (size_t r = 0; r < v.size(); ++r) t.obs(static_cast<Eigen::Index>(r), i) = v[r];
  }
  // Moved only now, because the loop over the stations reads c; Source::station holds positions,
  // not pointers, so it stays valid after the move.
  src->records = std::move(c);
  t.source = std::move(src);
  return t;
}

StationTable load_table(const std::string& path) { return load_table(path, qread(path)); }

StationTable load_table(const std::string& path, const std::string& text) {
  if (detect(text) == "station" && companions(path, text).empty()) {
    try {
      return qload_text(text);
    } catch (const LoadError& e) {
      throw LoadError(path + ": " + e.what());
    }
  }
  // Errors from read_records pass through as they are; to_table is given no path, so its errors
  // get the path in front.
  Collection c = read_records(path);
  try {
    return to_table(std::move(c));
  } catch (const LoadError& e) {
    throw LoadError(path + ": " + e.what());
  }
}

std::vector<std::string> load_notes(const StationTable& t) {
  if (!t.source) return t.unread.empty() ? std::vector<std::string>{} : std::vector<std::string>{t.unread};
  const Source& src = *t.source;
  int first = 0, last = 0;
  size_t rows = 0, periods = 0;
  bool any = false;
  for (const auto& s : src.records.stations) {
    periods += s.thresholds.size();
    for (const auto& o : s.obs) {
      ++rows;
      if (o.year == kNoYear) continue;
      // any seeds both ends with the first known year; otherwise the initial 0 would become the
      // lower end.
      first = any ? std::min(first, o.year) : o.year;
      last = any ? std::max(last, o.year) : o.year;
      any = true;
    }
  }
  std::vector<std::string> out;
  out.push_back("Records: " + format_name(src.records.format) + ", " + std::to_string(rows) + " station-years" +
                (any ? ", years " + span(first, last) : "") +
                (periods == 0 ? ""
                              : ", " + std::to_string(periods) + " perception-threshold period" +
                                    (periods == 1 ? "" : "s")));
  for (size_t i = 0; i < src.station.size(); ++i)
    if (const std::string s = src.systematic[i].summary(); !s.empty())
      out.push_back("Station " + t.ids[i] + ": " + s);
  out.insert(out.end(), src.omitted.begin(), src.omitted.end());
  return out;
}

std::vector<std::string> station_notes(const StationTable& t, int i) {
  const Station* s = record_of(t, i);
  if (!s) return {};
  const Systematic& sys = t.source->systematic[static_cast<size_t>(i)];
  std::vector<std::string> out;
  if (!s->name.empty()) out.push_back("Name: " + s->name);
  // The ends are taken by position, so the span relies on the observations being in year order.
  if (s->years_known && !sys.years.empty())
    out.push_back("Years: " + span(sys.years.front(), sys.years.back()) + ", " + std::to_string(sys.values.size()) +
                  " systematic values");
  if (const std::string l = sys.summary(); !l.empty()) out.push_back(l);
  return out;
}

// The pointer looks into the shared source, so it lasts only as long as something holds that
// source.
const Station* record_of(const StationTable& t, int i) {
  if (!t.source || i < 0 || static_cast<size_t>(i) >= t.source->station.size()) return nullptr;
  return &t.source->records.stations[t.source->station[static_cast<size_t>(i)]];
}

std::vector<int> years_of(const StationTable& t, int i) {
  const Station* s = record_of(t, i);
  if (!s || !s->years_known) return {};
  // Entry r is the year of row r in column i of obs.
  return t.source->systematic[static_cast<size_t>(i)].years;
}

}  // namespace zorv::records

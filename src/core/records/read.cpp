// read_records: the format by content, the thresholds file beside a CSV, lists
// of files, and the station file as a collection with years unknown.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "records/lines.hpp"
#include "records/read.hpp"
#include "records/table.hpp"

namespace zorv::records {

using namespace detail;
namespace fs = std::filesystem;

namespace {

// Tests only the first two characters: one of the listed letters or a 3, then a digit.
bool card_line(std::string_view l) {
  return l.size() >= 3 && std::string_view("ZHNY3").find(l[0]) != std::string_view::npos && l[1] >= '0' &&
         l[1] <= '9';
}

// The first comma-separated field in lower case and without enclosing quotes, so that "Station" in
// quotes compares equal to station. It serves only to recognise a format; the real parsing is done
// by the reader.
std::string first_field(std::string_view line) {
  std::string f(trim(line.substr(0, line.find(','))));
  if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

// The paths of a list file (one a line, # comments), relative to its folder;
// empty when the text is not such a list.
std::vector<std::string> list_entries(std::string_view text, const fs::path& folder) {
  // One entry that is not an existing file makes the whole result empty, since an ordinary station
  // file also reaches this function and must not be taken for a list.
  std::vector<std::string> out;
  std::vector<std::string_view> lines;
  try {
    lines = split_lines(text);
  } catch (const LoadError&) {
    return {};
  }
  for (auto l : lines) {
    l = trim(l);
    if (l.empty() || l.front() == '#') continue;
    fs::path p{std::string(l)};
    if (p.is_relative()) p = folder / p;
    // With an error code is_regular_file reports failure as false instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return {};
    out.push_back(p.string());
  }
  return out;
}

std::string stem_of(const fs::path& p) {
  std::string name = p.filename().string();
  // The size test keeps a name that is nothing but an extension, such as .csv, from becoming
  // empty.
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".csv" || ext == ".rdb" || ext == ".txt" || ext == ".dat") name.resize(name.size() - 4);
    else if (name.ends_with(".list")) name.resize(name.size() - 5);
  }
  return name;
}

// The stations of several files, in order; an identifier in two files is an error.
Collection merge(std::vector<Collection> parts, const std::vector<std::string>& paths, const std::string& name) {
  // Here paths[i] is the file that parts[i] came from; seen remembers it for each identifier, so
  // the message can name both files.
  Collection c;
  c.name = name;
  c.format = "list";
  std::map<std::string, std::string> seen;
  for (size_t i = 0; i < parts.size(); ++i)
    for (auto& s : parts[i].stations) {
      if (const auto [it, fresh] = seen.emplace(s.id, paths[i]); !fresh)
        throw LoadError("station " + s.id + " is in both " + it->second + " and " + paths[i]);
      c.stations.push_back(std::move(s));
    }
  return c;
}

// Reads one file by the format that detect gives its text. A list calls this function again for
// each entry with lists false, which stops the recursion after one level. Errors get the path put
// in front, so one inside a list shows the list's path and then the entry's.
Collection read_one(const std::string& path, bool lists) {
  const std::string text = qread(path);
  const fs::path p(path);
  const std::string stem = stem_of(p);
  try {
    const std::string format = detect(text);
    if (format == "csv") {
      std::string thresholds;
      // For a CSV, companions gives at most one path; without one, thresholds stays empty and
      // read_csv adds none.
      if (const auto beside = companions(path, text); !beside.empty()) {
        try {
          thresholds = qread(beside[0]);
        } catch (const LoadError& e) {
          throw LoadError(std::string("thresholds file: ") + e.what());
        }
      }
      return read_csv(text, thresholds, stem);
    }
    // The suffix _thresholds has 11 characters, so the stem peaks_thresholds is cut to peaks and
    // the message points to peaks.csv.
    if (format == "thresholds")
      throw LoadError("this is a thresholds file; open the main file beside it (" +
                      (stem.size() > 11 ? stem.substr(0, stem.size() - 11) : stem) + ".csv)");
    if (format == "rdb") return read_rdb(text, stem);
    if (format == "watstore") return read_watstore(text, stem);
    if (const auto entries = list_entries(text, p.parent_path()); !entries.empty()) {
      if (!lists) throw LoadError("a list of files names another list; lists do not nest");
      std::vector<Collection> parts;
      for (const auto& e : entries) parts.push_back(read_one(e, false));
      return merge(std::move(parts), entries, stem);
    }
    return from_table(qload_text(text));
  } catch (const LoadError& e) {
    throw LoadError(path + ": " + e.what());
  }
}

}  // namespace

// Looks at the first lines only, and the order of the tests counts: RDB and WATSTORE are tried
// before the looser search for commas. Whatever matches nothing is called station, which also
// covers lists of files; read_one tells the two apart.
std::string detect(std::string_view text) {
  std::vector<std::string_view> lines;
  try {
    lines = split_lines(text);
  } catch (const LoadError&) {
    // A text with control bytes is not refused here but left to the reader of the station file.
    return "station";
  }
  size_t k = 0;
  while (k < lines.size() && trim(lines[k]).empty()) ++k;
  if (k == lines.size()) return "station";
  const std::string_view first = lines[k];
  // RDB: # comments, then a tab-separated header naming the NWIS columns.
  size_t h = k;
  while (h < lines.size() && !lines[h].empty() && lines[h][0] == '#') ++h;
  // The header must follow the leading # lines directly, hold a tab and name at least one of these
  // columns.
  if (h < lines.size() && lines[h].find('\t') != std::string_view::npos) {
    for (const char* name : {"site_no", "peak_dt", "peak_va"})
      if (lines[h].find(name) != std::string_view::npos) return "rdb";
  }
  // The next line must be a card too, or be blank or absent, so that a region name such as H2
  // Basin followed by data is not mistaken for a card.
  if (card_line(first) && (k + 1 >= lines.size() || card_line(lines[k + 1]) || trim(lines[k + 1]).empty()))
    return "watstore";
  if (first.find(',') != std::string_view::npos) {
    const std::string f = first_field(first);
    // A region name may hold a comma; a CSV's second line does too.
    const bool second = k + 1 < lines.size() && lines[k + 1].find(',') != std::string_view::npos;
    // A CSV whose first column is not station is recognised only if its second line also has a
    // comma.
    if (f != "station" && second) return "csv";
    if (f == "station") {
      const std::string rest(first);
      return rest.find("start_year") != std::string::npos && rest.find("end_year") != std::string::npos
                 ? "thresholds"
                 : "csv";
    }
  }
  return "station";
}

Collection read_records(const std::string& path) { return read_one(path, true); }

// With several paths none of them may be a list, because each is read with lists false. The
// collection is named after the first file.
Collection read_records(const std::vector<std::string>& paths) {
  if (paths.empty()) throw LoadError("no record file given");
  if (paths.size() == 1) return read_records(paths[0]);
  std::vector<Collection> parts;
  for (const auto& path : paths) parts.push_back(read_one(path, false));
  return merge(std::move(parts), paths, stem_of(fs::path(paths[0])));
}

// Turns the table of a bare station file into the record model. Each value becomes an Exact
// observation in file order, its year left at kNoYear.
Collection from_table(const StationTable& t) {
  Collection c;
  c.name = t.region;
  c.format = "station";
  for (int i = 0; i < t.ns(); ++i) {
    Station s;
    char id[32];
    // The site number is held as a floating value and printed without decimals, so 1134500 becomes
    // the text 1134500.
    std::snprintf(id, sizeof id, "%.0f", t.site[static_cast<size_t>(i)]);
    s.id = id;
    s.years_known = false;
    for (double v : t.record(i)) {
      Observation o;
      o.kind = Kind::Exact;
      o.value = o.low = o.high = v;
      s.obs.push_back(std::move(o));
    }
    c.stations.push_back(std::move(s));
  }
  return c;
}

// Only builds the name and does not look at the disk: data/peaks.csv gives
// data/peaks_thresholds.csv.
std::string thresholds_path(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / (stem_of(p) + "_thresholds.csv")).string();
}

// The other files that reading path depends on: the thresholds file of a CSV if it exists, or the
// entries of a list. The result is empty for the other formats and for a plain station file.
std::vector<std::string> companions(const std::string& path, const std::string& text) {
  const fs::path p(path);
  const std::string format = detect(text);
  if (format == "csv") {
    const std::string beside = thresholds_path(path);
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return {beside};
    return {};
  }
  if (format == "station") return list_entries(text, p.parent_path());
  return {};
}

}  // namespace zorv::records

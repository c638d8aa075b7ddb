// zorv convert IN OUT: any readable record to the CSV form (with its
// thresholds file) or to the station file. What is written is read back
// before it replaces anything, and every file is whole or absent. Status 1
// when the record does not fit the form or a file cannot be written.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>

#include "cli/commands.hpp"
#include "records/read.hpp"
#include "records/table.hpp"
#include "records/write.hpp"
#include "shell/wholefile.hpp"

namespace zorv::cli {

namespace {

namespace fs = std::filesystem;

bool station_form(const Options& o, const std::string& out) {
  const std::string to = o.get("to");
  if (to == "station") return true;
  if (to == "csv") return false;
  if (!to.empty()) throw UsageError("--to is csv or station, not '" + to + "'");
  return fs::path(out).extension() == ".dat";
}

size_t rows(const records::Collection& c) {
  size_t n = 0;
  for (const auto& s : c.stations) n += s.obs.size();
  return n;
}

// Writes text as path, whole; the reason on failure.
bool write(const std::string& path, const std::string& text, std::string& reason) {
  const WriteResult w = writewhole(path, text);
  reason = w.reason;
  return w.ok;
}

}  // namespace

void convertoptions(CLI::App& app, Options& o) { app.add_option("--to", o.own["to"]); }

int convert(const Options& o, Io& io) {
  if (o.files.size() != 2) throw UsageError("convert needs an input file and an output file");
  const std::string& in = o.files[0];
  const std::string& out = o.files[1];
  const bool station = station_form(o, out);
  const records::Collection c = records::read_records(in);
  auto refuse = [&](const std::string& why) {
    io.err << "zorv: convert: " << why << "\n";
    return 1;
  };

  if (station) {
    std::vector<std::string> notes;
    std::string text;
    try {
      text = records::station_text(c, notes);
      qload_text(text);  // it reads back
    } catch (const std::exception& e) {
      return refuse(in + ": " + e.what());
    }
    std::string reason;
    if (!write(out, text, reason)) return refuse("cannot write " + out + ": " + reason);
    for (const auto& n : notes) io.err << "zorv: convert: " << n << "\n";
    io.out << out << ": station file, " << records::to_table(c).ns() << (records::to_table(c).ns() == 1 ? " station\n" : " stations\n");
    return 0;
  }

  std::string main, thresholds;
  const std::string beside = records::thresholds_path(out);
  try {
    main = records::csv_text(c);
    thresholds = records::thresholds_text(c);
    records::read_csv(main, thresholds, "check");  // it reads back
  } catch (const std::exception& e) {
    return refuse(in + ": " + e.what());
  }
  std::error_code ec;
  const bool old = fs::exists(beside, ec);
  if (thresholds.empty() && old)
    return refuse(beside + " exists and would be read with " + out + " (this record has no thresholds); "
                  "remove it or choose another name");
  // The thresholds file first: if the main file then fails, the old one is put back.
  std::string reason, before;
  if (!thresholds.empty()) {
    if (old) before = qread(beside);
    if (!write(beside, thresholds, reason)) return refuse("cannot write " + beside + ": " + reason);
  }
  if (!write(out, main, reason)) {
    if (!thresholds.empty()) {
      std::string ignored;
      if (old) write(beside, before, ignored);
      else fs::remove(beside, ec);
    }
    return refuse("cannot write " + out + ": " + reason);
  }
  io.out << out << ": CSV form, " << c.stations.size() << (c.stations.size() == 1 ? " station, " : " stations, ") << rows(c) << " station-years\n";
  if (!thresholds.empty()) io.out << beside << ": thresholds\n";
  return 0;
}

}  // namespace zorv::cli

// libFuzzer target for the record readers: any bytes either read into a
// consistent collection or fail with a LoadError. The first byte picks the
// reader (the CSV form, with a thresholds file after a line "%%", RDB,
// WATSTORE, or the format by content). A collection that reads must hold
// increasing years, bounds that agree with each kind, a systematic record of
// exact values, and a CSV form that reads back to the same observations.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/read.hpp"
#include "records/table.hpp"
#include "records/write.hpp"

using namespace zorv::records;

namespace {

void check(const Collection& c) {
  for (const Station& s : c.stations) {
    if (s.id.empty()) __builtin_trap();
    for (size_t k = 0; k < s.obs.size(); ++k) {
      const Observation& o = s.obs[k];
      if (k > 0 && s.years_known && !(s.obs[k - 1].year < o.year)) __builtin_trap();
      if (o.covariates.size() != s.covariate_names.size()) __builtin_trap();
      switch (o.kind) {
        case Kind::Exact:
          if (!std::isfinite(o.value) || o.low != o.value || o.high != o.value) __builtin_trap();
          break;
        case Kind::Below:
          if (o.low != 0 || !std::isfinite(o.high)) __builtin_trap();
          break;
        case Kind::Above:
          if (!std::isfinite(o.low) || !std::isinf(o.high)) __builtin_trap();
          break;
        case Kind::Interval:
          if (!(o.low < o.high) || !std::isfinite(o.low) || !std::isfinite(o.high)) __builtin_trap();
          break;
        case Kind::Missing: break;
      }
    }
    for (const Threshold& t : s.thresholds)
      if (t.end_year < t.start_year || !(t.upper > t.lower) || t.lower < 0) __builtin_trap();
    const Systematic sys = systematic(s);
    if (sys.values.size() != sys.years.size() || sys.values.size() != sys.index.size()) __builtin_trap();
    for (size_t i = 0; i < sys.values.size(); ++i)
      if (s.obs[sys.index[i]].kind != Kind::Exact || s.obs[sys.index[i]].value != sys.values[i]) __builtin_trap();
  }
  // The CSV form reads back to the same observations.
  std::string main;
  try {
    main = csv_text(c);
  } catch (const ConvertError&) {
    return;  // years unknown
  }
  const Collection back = read_csv(main, thresholds_text(c), c.name);
  if (back.stations.size() != c.stations.size()) __builtin_trap();
  for (size_t i = 0; i < c.stations.size(); ++i) {
    const Station& a = c.stations[i];
    const Station& b = back.stations[i];
    if (a.id != b.id || a.obs.size() != b.obs.size() || a.thresholds.size() != b.thresholds.size()) __builtin_trap();
    for (size_t k = 0; k < a.obs.size(); ++k) {
      const Observation& x = a.obs[k];
      const Observation& y = b.obs[k];
      auto same = [](double p, double q) { return p == q || (std::isnan(p) && std::isnan(q)); };
      if (x.year != y.year || x.kind != y.kind || !same(x.value, y.value) || !same(x.low, y.low) ||
          !same(x.high, y.high) || x.codes != y.codes || x.date != y.date)
        __builtin_trap();
    }
  }
  try {
    to_table(c);
  } catch (const zorv::LoadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int pick = data[0] % 4;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    Collection c;
    if (pick == 0) {
      const size_t cut = text.find("\n%%\n");
      c = cut == std::string_view::npos ? read_csv(text, "", "f")
                                        : read_csv(text.substr(0, cut), text.substr(cut + 4), "f");
    } else if (pick == 1) {
      c = read_rdb(text, "f");
    } else if (pick == 2) {
      c = read_watstore(text, "f");
    } else {
      const std::string format = detect(text);
      if (format == "csv") c = read_csv(text, "", "f");
      else if (format == "rdb") c = read_rdb(text, "f");
      else if (format == "watstore") c = read_watstore(text, "f");
      else if (format == "station") c = from_table(zorv::qload_text(text));
      else return 0;
    }
    check(c);
  } catch (const zorv::LoadError&) {
  }
  return 0;
}

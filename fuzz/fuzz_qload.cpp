// libFuzzer target for the station file loader: any bytes either load into a consistent
// table or fail with a LoadError. Anything else (a crash, a sanitizer report, another
// exception, a broken table) is a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/station.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const zorv::StationTable t = zorv::qload_text(text);
    const auto ns = static_cast<Eigen::Index>(t.nobs.size());
    if (ns < 1 || t.site.size() != t.nobs.size() || t.obs.cols() != ns) __builtin_trap();
    Eigen::Index longest = 0;
    for (Eigen::Index i = 0; i < ns; ++i) {
      const double n = t.nobs[static_cast<size_t>(i)];
      if (!(n >= 1) || n != std::floor(n) || n > static_cast<double>(t.obs.rows())) __builtin_trap();
      longest = std::max(longest, static_cast<Eigen::Index>(n));
      if (t.record(static_cast<int>(i)).size() != static_cast<size_t>(n)) __builtin_trap();
      if (!std::isfinite(t.site[static_cast<size_t>(i)])) __builtin_trap();
    }
    if (longest != t.obs.rows() || !t.obs.allFinite()) __builtin_trap();
  } catch (const zorv::LoadError&) {
  }
  return 0;
}

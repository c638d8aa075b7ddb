#include "cli/json.hpp"

#include <cmath>

namespace zorv::cli {

Json jnum(double v) {
  if (std::isnan(v)) return nullptr;
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Integral values below 2^53 are exact as integers and print without ".0".
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v)))
    return static_cast<long long>(v);
  return v;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8len(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 0;
  if (len == 2 && c < 0xC2) return 0;  // overlong
  return len;
}

}  // namespace

Json jstr(std::string_view s) {
  std::string o;
  o.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t len = utf8len(s, i)) {
      o.append(s.substr(i, len));
      i += len;
    } else {
      const auto c = static_cast<unsigned char>(s[i++]);  // Latin-1: U+0080..U+00FF in two bytes
      o += static_cast<char>(0xC0 | (c >> 6));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

std::string jdump(const Json& j) {
  // Anything utf8len let through that nlohmann still finds invalid (surrogates,
  // code points above U+10FFFF) becomes U+FFFD rather than an exception.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zorv::cli

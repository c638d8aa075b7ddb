#include "cli/json.hpp"

#include <cmath>
#include <cstdio>

namespace zorv::cli {

std::string jnum(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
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

std::string jstr(std::string_view s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char buf[8];
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
      ++i;
    } else if (size_t len = utf8len(s, i)) {
      o.append(s.substr(i, len));
      i += len;
    } else {
      // A byte that is not UTF-8: read as Latin-1.
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
      ++i;
    }
  }
  return o + "\"";
}

std::string jbool(bool b) { return b ? "true" : "false"; }

std::string jarr(const std::vector<std::string>& items) {
  std::string o = "[";
  for (size_t i = 0; i < items.size(); ++i) o += (i ? "," : "") + items[i];
  return o + "]";
}

JObject& JObject::add(std::string_view key, const std::string& json) {
  if (body_.size() > 1) body_ += ',';
  body_ += jstr(key);
  body_ += ':';
  body_ += json;
  return *this;
}

}  // namespace zorv::cli

#include "cli/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/detail/conversions/to_chars.hpp>

#include "cli/framework.hpp"

namespace zorv::cli {

namespace {
bool nonfinitenull = false;
}

void setnonfinitenull(bool null) { nonfinitenull = null; }

Json jnum(double v) {
  if (std::isnan(v)) return nullptr;
  if (std::isinf(v)) return nonfinitenull ? Json(nullptr) : Json(v > 0 ? "inf" : "-inf");
  // Integral values below 2^53 are exact as integers and print without ".0".
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v)))
    return static_cast<long long>(v);
  return v;
}

Json jstation(const StationTable& t, int i) {
  const auto k = static_cast<size_t>(i);
  if (k < t.ids.size()) return jstr(t.ids[k]);
  return k < t.site.size() ? jid(t.site[k]) : Json(nullptr);
}

Json jid(double id) {
  // Every double of magnitude 2^53 or more is whole; it prints with all its digits.
  if (std::isfinite(id) && id == std::trunc(id)) {
    if (id >= 0 && id < 18446744073709551616.0) return static_cast<std::uint64_t>(id);
    if (id < 0 && id >= -9223372036854775808.0) return static_cast<std::int64_t>(id);
  }
  return jnum(id);
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8len(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 0;
  const auto c1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
  if (len == 2 && c < 0xC2) return 0;                                   // overlong
  if (len == 3 && c == 0xE0 && c1 < 0xA0) return 0;                     // overlong
  if (len == 3 && c == 0xED && c1 >= 0xA0) return 0;                    // a surrogate
  if (len == 4 && ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90))) return 0;  // overlong, > U+10FFFF
  return len;
}

// s as valid UTF-8 appended to o: a byte that is not part of a UTF-8 sequence
// is read as Latin-1 (U+0080..U+00FF in two bytes).
void appendutf8(std::string& o, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (size_t len = utf8len(s, i)) {
      o.append(s.substr(i, len));
      i += len;
    } else {
      const auto c = static_cast<unsigned char>(s[i++]);
      o += static_cast<char>(0xC0 | (c >> 6));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

}  // namespace

Json jstr(std::string_view s) {
  std::string o;
  o.reserve(s.size());
  appendutf8(o, s);
  return o;
}

Json jvec(const std::vector<double>& v) {
  Json items = Json::array();
  for (double x : v) items.push_back(jnum(x));
  return items;
}

const std::vector<std::string>& paranames(const std::string& code) {
  // Parameter order of each family file; a fixed zero (ln2's bound, gam's and
  // wk4's location) keeps its name.
  static const std::map<std::string, std::vector<std::string>> names{
      {"gev", {"u", "alpha", "k"}},        {"pe3", {"gamma", "alpha", "beta"}}, {"ln3", {"a", "mu", "sigma"}},
      {"glg", {"eta", "alpha", "k"}},      {"ev1", {"u", "alpha"}},             {"par", {"e", "alpha", "k"}},
      {"wei", {"m", "a", "b"}},            {"nrm", {"mu", "sigma"}},            {"exp", {"eta", "alpha"}},
      {"log", {"m", "a"}},                 {"ln2", {"a", "mu", "sigma"}},       {"gam", {"gamma", "alpha", "beta"}},
      {"lp3", {"gamma", "alpha", "beta"}}, {"wk4", {"m", "a", "b", "c", "d"}},  {"wk5", {"m", "a", "b", "c", "d"}},
      // the regional growth curves: location, scale, shape (Hosking's sign)
      {"glo", {"xi", "alpha", "k"}},       {"gno", {"xi", "alpha", "k"}},       {"gpa", {"xi", "alpha", "k"}},
  };
  static const std::vector<std::string> none;
  const auto it = names.find(code);
  return it == names.end() ? none : it->second;
}

Json jpara(const std::string& code, const std::vector<double>& para) {
  const auto& names = paranames(code);
  Json j = Json::object();
  for (size_t k = 0; k < names.size(); ++k) j[names[k]] = k < para.size() ? jnum(para[k]) : Json(nullptr);
  return j;
}

Json jlines(const std::vector<std::string>& lines) {
  Json items = Json::array();
  for (const auto& l : lines) items.push_back(jstr(l));
  return items;
}

Json envelope(const Options& o) {
  return {{"schema", jsonschema},
          {"command", o.command},
          {"file", o.files.empty() ? Json(nullptr) : jstr(o.files[0])},
          {"version", ZORV_VERSION}};
}

std::string jdump(const Json& j) {
  // Anything jstr let through that nlohmann still finds invalid becomes U+FFFD
  // rather than an exception.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JsonOut::item() {
  if (afterkey_) {
    afterkey_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back()) out_ += ',';
  open_.back() = true;
}

JsonOut& JsonOut::key(std::string_view k) {
  str(k);
  out_ += ':';
  afterkey_ = true;
  return *this;
}

JsonOut& JsonOut::object() {
  item();
  out_ += '{';
  open_.push_back(false);
  closers_ += '}';
  return *this;
}

JsonOut& JsonOut::array() {
  item();
  out_ += '[';
  open_.push_back(false);
  closers_ += ']';
  return *this;
}

JsonOut& JsonOut::end() {
  out_ += closers_.back();
  closers_.pop_back();
  open_.pop_back();
  return *this;
}

JsonOut& JsonOut::integer(long long v) {
  item();
  char b[24];
  out_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  return *this;
}

JsonOut& JsonOut::num(double v) {
  if (std::isnan(v)) return null();
  if (std::isinf(v)) return nonfinitenull ? null() : str(v > 0 ? "inf" : "-inf");
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0 && !(v == 0 && std::signbit(v)))
    return integer(static_cast<long long>(v));
  item();
  // nlohmann's own shortest round-trip digits (Grisu2), as its dump writes them.
  char b[64];
  out_.append(b, nlohmann::detail::to_chars(b, b + sizeof b, v));
  return *this;
}

JsonOut& JsonOut::str(std::string_view s) {
  item();
  // Printable ASCII without a quote or backslash is written as it is.
  if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c != '"' && c != '\\'; })) {
    out_ += '"';
    out_ += s;
    out_ += '"';
    return *this;
  }
  thread_local std::string u;
  u.clear();
  appendutf8(u, s);
  out_ += '"';
  // The escapes of nlohmann's dump for valid UTF-8 (ensure_ascii off).
  static const char hex[] = "0123456789abcdef";
  for (const char ch : u) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      default:
        if (c <= 0x1F) {
          out_ += "\\u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 0xF];
        } else {
          out_ += ch;
        }
    }
  }
  out_ += '"';
  return *this;
}

JsonOut& JsonOut::boolean(bool v) {
  item();
  out_ += v ? "true" : "false";
  return *this;
}

JsonOut& JsonOut::null() {
  item();
  out_ += "null";
  return *this;
}

JsonOut& JsonOut::tree(const Json& j) {
  item();
  out_ += jdump(j);
  return *this;
}

}  // namespace zorv::cli

// The report writer kprint and the report file.
#include "shell/report.hpp"

#include "shell/cnumber.hpp"
#include "shell/wholefile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <type_traits>
#include <cerrno>
#include <functional>
#include <unordered_map>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zorv {

void ReportList::append(const std::vector<std::string>& lines) {
  lines_.insert(lines_.end(), lines.begin(), lines.end());
}

namespace {

// Field widths and precisions beyond this are clamped: a report column never
// needs more, and it keeps one conversion's output small whatever the format.
constexpr int kMaxField = 10000;

// One value as the conversions see it: a number, or a text taken whole.
struct Item {
  double number = 0.0;
  const std::string* text = nullptr;
};

std::vector<Item> flatten(const std::vector<KArg>& args) {
  std::vector<Item> items;
  for (const KArg& arg : args) {
    if (const double* x = std::get_if<double>(&arg)) {
      items.push_back({*x, nullptr});
    } else if (const Vec* v = std::get_if<Vec>(&arg)) {
      for (double x : *v) items.push_back({x, nullptr});
    } else if (const Matrix* m = std::get_if<Matrix>(&arg)) {
      for (Eigen::Index j = 0; j < m->cols(); ++j)
        for (Eigen::Index i = 0; i < m->rows(); ++i) items.push_back({(*m)(i, j), nullptr});
    } else {
      items.push_back({0.0, &std::get<std::string>(arg)});
    }
  }
  return items;
}

// \n, \t and \\ become their characters; any other backslash stays as it is.
std::string unescape(std::string_view format) {
  std::string s;
  s.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '\\' && i + 1 < format.size()) {
      char n = format[i + 1];
      if (n == 'n') { s += '\n'; ++i; continue; }
      if (n == 't') { s += '\t'; ++i; continue; }
      if (n == '\\') { s += '\\'; ++i; continue; }
    }
    s += c;
  }
  return s;
}

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char conv = 0;
};

// A piece of the format: literal text, or one conversion.
struct Piece {
  std::string text;
  bool isconv = false;
  Spec spec;
};

bool isconversion(char c) {
  return c != '\0' && std::strchr("diufFeEgGscxXo", c) != nullptr;
}

int readnumber(const std::string& s, size_t& i) {
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < kMaxField) v = v * 10 + (s[i] - '0');
    ++i;
  }
  return v > kMaxField ? kMaxField : v;
}

// Splits the format into literal text and conversions. %% is a percent sign;
// a % that does not start a valid conversion is kept as literal text.
std::vector<Piece> parse(const std::string& f) {
  std::vector<Piece> pieces;
  std::string lit;
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') { lit += f[i++]; continue; }
    if (i + 1 < f.size() && f[i + 1] == '%') { lit += '%'; i += 2; continue; }
    Spec sp;
    size_t j = i + 1;
    for (; j < f.size(); ++j) {
      char c = f[j];
      if (c == '-') sp.left = true;
      else if (c == '+') sp.plus = true;
      else if (c == ' ') sp.space = true;
      else if (c == '0') sp.zero = true;
      else if (c == '#') sp.alt = true;
      else break;
    }
    sp.width = readnumber(f, j);
    if (j < f.size() && f[j] == '.') {
      ++j;
      sp.precision = readnumber(f, j);
    }
    if (j < f.size() && isconversion(f[j])) {
      sp.conv = f[j];
      if (!lit.empty()) pieces.push_back({std::move(lit), false, {}});
      lit.clear();
      pieces.push_back({{}, true, sp});
      i = j + 1;
    } else {
      lit += '%';  // not a conversion: the percent sign is text
      ++i;
    }
  }
  if (!lit.empty()) pieces.push_back({std::move(lit), false, {}});
  return pieces;
}

// Number of characters (UTF-8 code points) of a text.
size_t textlength(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first k characters (code points) of a text.
std::string_view textprefix(std::string_view s, size_t k) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == k) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

void pad(std::string& out, std::string_view text, const Spec& sp) {
  size_t len = textlength(text);
  size_t fill = static_cast<size_t>(sp.width) > len ? static_cast<size_t>(sp.width) - len : 0;
  if (!sp.left) out.append(fill, ' ');
  out.append(text);
  if (sp.left) out.append(fill, ' ');
}

// snprintf (C locale: a decimal point) of one double or integer with the flags,
// width and precision of the conversion; the format is always built here.
template <typename T>
void cformat(std::string& out, const Spec& sp, bool alt, bool precision, const char* length, char conv,
             T value) {
  // Without flags but '-': std::to_chars, whose digits are printf's in the C
  // locale for %f, %e and %g at a given precision and for %lld, padded here.
  if (!sp.plus && !sp.space && !sp.zero && !alt && precision) {
    char b[400];  // %f of 1e308 at precision 60 (the widest a report asks)
    std::to_chars_result r{nullptr, std::errc::value_too_large};
    const int digits = sp.precision >= 0 ? sp.precision : 6;
    if constexpr (std::is_same_v<T, double>) {
      if (digits <= 60 && (conv == 'f' || conv == 'e' || (conv == 'g' && digits > 0)))
        r = std::to_chars(b, b + sizeof b, value,
                          conv == 'f' ? std::chars_format::fixed
                          : conv == 'e' ? std::chars_format::scientific : std::chars_format::general,
                          digits);
    } else if constexpr (std::is_same_v<T, long long>) {
      if (conv == 'd' && sp.precision < 0) r = std::to_chars(b, b + sizeof b, value);
    }
    if (r.ec == std::errc()) {
      const auto n = static_cast<size_t>(r.ptr - b);
      const size_t fill = static_cast<size_t>(sp.width) > n ? static_cast<size_t>(sp.width) - n : 0;
      if (!sp.left) out.append(fill, ' ');
      out.append(b, n);
      if (sp.left) out.append(fill, ' ');
      return;
    }
  }
  // "%-+ 0#" and two clamped numbers, a length and the conversion: well within 48.
  char fb[48];
  char* p = fb;
  *p++ = '%';
  if (sp.left) *p++ = '-';
  if (sp.plus) *p++ = '+';
  if (sp.space) *p++ = ' ';
  if (sp.zero) *p++ = '0';
  if (alt) *p++ = '#';
  if (sp.width > 0) p = std::to_chars(p, fb + 24, sp.width).ptr;
  if (precision && sp.precision >= 0) {
    *p++ = '.';
    p = std::to_chars(p, fb + 40, sp.precision).ptr;
  }
  while (*length) *p++ = *length++;
  *p++ = conv;
  *p = '\0';
  const char* f = fb;
  char small[128];
  int n = csnprintf(small, sizeof small, f, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  csnprintf(big.data(), big.size(), f, value);
  out.append(big.data(), static_cast<size_t>(n));
}

void utf8(std::string& s, unsigned long c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// A number that is not a whole number (or out of range) under an integer
// conversion is written in exponential form, with the given precision.
void convert(std::string& out, const Spec& sp, const Item& item) {
  const char c = sp.conv;
  if (item.text) {
    std::string_view t = *item.text;
    if (c == 's' && sp.precision >= 0) t = textprefix(t, static_cast<size_t>(sp.precision));
    pad(out, t, sp);
    return;
  }
  const double x = item.number;
  if (std::isnan(x)) return pad(out, "NaN", sp);
  if (std::isinf(x)) return pad(out, x > 0 ? "Inf" : "-Inf", sp);
  const bool whole = x == std::floor(x);
  switch (c) {
    case 'f': case 'F':
      return cformat(out, sp, sp.alt, true, "", c, x);  // as printf: a wide number widens its field
    case 'e': case 'E': case 'g': case 'G':
      return cformat(out, sp, sp.alt, true, "", c, x);
    case 's':
      return cformat(out, sp, sp.alt, true, "", 'g', x);
    case 'd': case 'i': case 'u':
      if (whole && x >= -kTwo63 && x < kTwo63)
        return cformat(out, sp, false, true, "ll", 'd', static_cast<long long>(x));
      if (whole) {  // beyond 64 bits: all the digits, as %.0f gives them
        Spec digits = sp;
        digits.precision = 0;
        return cformat(out, digits, false, true, "", 'f', x);
      }
      break;
    case 'x': case 'X': case 'o':
      if (whole && x >= 0 && x < kTwo64)
        return cformat(out, sp, sp.alt, true, "ll", c, static_cast<unsigned long long>(x));
      break;
    case 'c':
      if (whole && x >= 0 && x <= 0x10FFFF && !(x >= 0xD800 && x <= 0xDFFF)) {
        std::string ch;
        utf8(ch, static_cast<unsigned long>(x));
        return pad(out, ch, sp);
      }
      break;
    default:
      break;
  }
  cformat(out, sp, false, true, "", 'e', x);
}

}  // namespace

namespace {

// A format parsed once: its pieces and whether it converts anything.
struct Parsed {
  std::vector<Piece> pieces;
  bool hasconv = false;
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The formats of this thread, parsed at their first use; a program has few,
// and the table starts afresh should it ever hold many.
const Parsed& parsed(std::string_view format) {
  thread_local std::unordered_map<std::string, Parsed, TextHash, std::equal_to<>> seen;
  if (auto it = seen.find(format); it != seen.end()) return it->second;
  if (seen.size() >= 1024) seen.clear();
  Parsed p;
  p.pieces = parse(unescape(format));
  for (const Piece& q : p.pieces) p.hasconv = p.hasconv || q.isconv;
  return seen.emplace(std::string(format), std::move(p)).first->second;
}

}  // namespace

std::string kformat(std::string_view format, const std::vector<KArg>& args) {
  const Parsed& form = parsed(format);
  const std::vector<Piece>& pieces = form.pieces;
  const bool hasconv = form.hasconv;
  const std::vector<Item> items = flatten(args);

  std::string out;
  if (!hasconv) {
    for (const Piece& p : pieces) out += p.text;
    return out;
  }
  size_t next = 0;
  // Every pass after the first starts with values left and takes at least one.
  do {
    for (const Piece& p : pieces) {
      if (!p.isconv) {
        out += p.text;
        continue;
      }
      if (next >= items.size()) return out;
      convert(out, p.spec, items[next++]);
    }
  } while (next < items.size());
  return out;
}

std::vector<std::string> klines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back(text, start, i - start);
      start = i + 1;
    }
  }
  return lines;
}

void kprint(ReportSink& out, std::string_view format, const std::vector<KArg>& args) {
  std::vector<std::string> lines = klines(kformat(format, args));
  if (!lines.empty()) out.append(lines);
}

namespace {

std::string_view filepart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

}  // namespace

// A name has an extension when its file name holds a dot after its first
// character: "report" and ".hidden" get ".zrv", "report.txt" stays.
std::string reportname(const std::string& chosen) {
  std::string_view name = filepart(chosen);
  if (name.empty() || name == "." || name == "..") return chosen;
  if (name.find('.', 1) != std::string_view::npos) return chosen;
  return chosen + ".zrv";
}

SaveResult savereport(const std::string& chosen, const std::vector<std::string>& lines) {
  SaveResult r;
  r.path = reportname(chosen);
  if (filepart(r.path).empty() && !r.path.empty()) {
    r.reason = std::strerror(EISDIR);
    return r;
  }
  // The whole text is in memory before the file is touched.
  std::string text;
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  const WriteResult w = writewhole(r.path, text, InPlace::allow);
  r.ok = w.ok;
  r.reason = w.reason;
  if (!w.path.empty()) r.path = w.path;
  if (w.inplace)
    r.notice = "The folder of " + w.path +
               " takes no new file, so the report was written over the old one: the save could not be made atomic.";
  return r;
}

}  // namespace zorv

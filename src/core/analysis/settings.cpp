/*
 * Turns the text of an edit box into numbers by trimming it, removing a pair of brackets and
 * converting token by token; one bad token empties the whole list.
 */
#include "analysis/settings.hpp"

#include <charconv>
#include <cmath>

namespace zorv {

Vec parselist(const std::string& text) {
  std::string_view s(text);
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  s = trim(s);
  // Square brackets are optional, but they must pair.
  if (!s.empty() && s.front() == '[') {
    if (s.size() < 2 || s.back() != ']') return {};
    s = s.substr(1, s.size() - 2);
  }
  Vec out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == ',') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
    std::string_view tok = s.substr(i, j - i);
    // from_chars accepts a leading minus but no plus.
    if (tok.front() == '+') tok.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    // The whole token must be consumed, so "10x" is rejected; isfinite turns away "inf" and "nan",
    // which from_chars reads.
    if (ec != std::errc() || p != tok.data() + tok.size() || !std::isfinite(v)) return {};
    out.push_back(v);
    i = j;
  }
  return out;
}

}  // namespace zorv

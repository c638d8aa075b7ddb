/*
 * Turns table cells into display text and joins them into tab-separated lines, the header first,
 * so copied rows carry the same rounding as celltext gives.
 */
#include "plots/table.hpp"

#include <algorithm>
#include <cmath>

#include "plots/common.hpp"
#include "shell/cnumber.hpp"

namespace zorv {

std::string celltext(const Cell& c) {
  if (!c.text.empty()) return c.text;
  // A negative digits value asks for the shortest form; otherwise decimals are fixed and capped at
  // 12, so 3.14159 with digits 2 reads "3.14".
  if (!std::isfinite(c.value) || c.digits < 0) return plotting::shortnum(c.value);
  char buf[64];
  csnprintf(buf, sizeof buf, "%.*f", std::min(c.digits, 12), c.value);
  return buf;
}

std::string tsv(const Table& t, const std::vector<int>& rows) {
  auto line = [](const std::vector<std::string>& cells) {
    std::string s;
    for (size_t j = 0; j < cells.size(); ++j) {
      if (j) s += '\t';
      // A tab or line end inside a cell would split it.
      for (char ch : cells[j]) s += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    return s + '\n';
  };
  std::string out = line(t.columns);
  auto row = [&](const std::vector<Cell>& r) {
    std::vector<std::string> cells;
    for (const Cell& c : r) cells.push_back(celltext(c));
    out += line(cells);
  };
  if (rows.empty())
    for (const auto& r : t.rows) row(r);
  // Rows come out in the order given, repeats included; an index outside the table is skipped.
  for (int i : rows)
    if (i >= 0 && static_cast<size_t>(i) < t.rows.size()) row(t.rows[static_cast<size_t>(i)]);
  return out;
}

}  // namespace zorv

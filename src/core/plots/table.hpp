// A table as plain data, beside the figures: named columns and rows of cells,
// each a number (shown with its digits) or a text. The window shows any table
// in one sortable, copyable view; the analyses build their tables here.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "types.hpp"

namespace zorv {

struct Cell {
  double value = NaN;  // the number; NaN with text empty reads "NaN"
  std::string text;    // a text cell when not empty (the number then only sorts)
  int digits = 2;      // decimals of a number (-1: shortest form)
  bool istext = false; // a text cell (empty text reads empty)
};

struct Table {
  std::string key;    // which table it is ("quantiles", "fits", "sites"): a new one replaces the old of that key
  std::string title;  // "Quantiles, station 39001, GEV, ML"
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
  std::string note;   // one line under the table, empty for none
};

// A cell's text as shown (and copied).
std::string celltext(const Cell& c);
// Tab-separated text of the given rows (all when empty) under the header
// line, one line each, ending in a newline: what a spreadsheet pastes.
std::string tsv(const Table& t, const std::vector<int>& rows = {});

// Shorthands for building rows.
inline Cell numcell(double v, int digits = 2) { return {v, {}, digits}; }
// A number showing sig significant digits (the value itself kept whole for sorting and copying).
inline Cell sigcell(double v, int sig = 4) {
  if (!std::isfinite(v) || v == 0) return numcell(v, 0);
  return numcell(v, std::max(0, sig - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v))))));
}
inline Cell textcell(std::string s, double sortkey = NaN) { return {sortkey, std::move(s), 0, true}; }

}  // namespace zorv

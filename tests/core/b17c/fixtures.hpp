// The worked-example records of tests/data/records, and their published values.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "records/read.hpp"

namespace zorv::b17c::test {

inline std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> c;
  std::string cur;
  bool quoted = false;
  for (char ch : line) {
    if (ch == '"') quoted = !quoted;
    else if (ch == ',' && !quoted) { c.push_back(cur); cur.clear(); }
    else if (ch != '\r') cur += ch;
  }
  c.push_back(cur);
  return c;
}

inline std::string recordpath(const std::string& file) { return std::string(ZORV_TEST_DATA) + "/records/" + file; }

// name: e.g. "b17c_ex4_arkansas"; the reader takes the thresholds file beside it.
inline records::Station example(const std::string& name) {
  return records::read_records(recordpath(name + ".csv")).stations.at(0);
}

// b17c_published.csv: example -> quantity -> value.
inline std::map<std::string, std::map<std::string, double>> published() {
  std::map<std::string, std::map<std::string, double>> m;
  std::ifstream in(recordpath("b17c_published.csv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto c = cells(line);
    if (c.size() >= 5) m[c[0]][c[3]] = std::stod(c[4]);
  }
  return m;
}

}  // namespace zorv::b17c::test

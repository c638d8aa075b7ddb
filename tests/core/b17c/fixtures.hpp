// The worked-example records of tests/data/records as records::Station.
// A small reader of the station-year CSV form for these tests only.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "records/record.hpp"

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

inline double number(const std::string& s) { return s == "inf" ? INFINITY : std::stod(s); }

inline std::string recordpath(const std::string& file) { return std::string(ZORV_TEST_DATA) + "/records/" + file; }

// name: e.g. "b17c_ex4_arkansas"; reads the thresholds file when there is one.
inline records::Station example(const std::string& name) {
  records::Station s;
  std::ifstream in(recordpath(name + ".csv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto c = cells(line);
    records::Observation o;
    s.id = c[0];
    o.year = std::stoi(c[1]);
    if (!c[3].empty()) {
      std::stringstream codes(c[3]);
      for (std::string t; std::getline(codes, t, ';');) o.codes.push_back(t);
    }
    if (c.size() > 5 && !c[4].empty()) {
      o.low = number(c[4]);
      o.high = number(c[5]);
      o.value = c[2].empty() ? NAN : number(c[2]);
      o.kind = o.low == 0 ? records::Kind::Below : std::isinf(o.high) ? records::Kind::Above : records::Kind::Interval;
    } else {
      o.value = o.low = o.high = number(c[2]);
      o.kind = records::Kind::Exact;
    }
    s.obs.push_back(o);
  }
  std::ifstream tin(recordpath(name + "_thresholds.csv"));
  if (tin) {
    std::getline(tin, line);
    while (std::getline(tin, line)) {
      if (line.empty()) continue;
      const auto c = cells(line);
      s.thresholds.push_back({std::stoi(c[1]), std::stoi(c[2]), number(c[3]), number(c[4])});
    }
  }
  return s;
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

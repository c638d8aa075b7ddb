// A frontend that keeps what an analysis reports: its lines and its figures.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/frontend.hpp"

namespace zorv::testsupport {

class ReportRecorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure& f) override {
    titles.push_back(f.title);
    figures.push_back(f);
  }
  // Whether a line holds text.
  bool has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::vector<std::string> lines, titles;
  std::vector<Figure> figures;
};

}  // namespace zorv::testsupport

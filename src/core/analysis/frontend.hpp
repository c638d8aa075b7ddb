// What a procedure needs from the face that runs it (window, command line, test).
#pragma once

#include <vector>

#include "plots/figure.hpp"
#include "shell/report.hpp"

namespace zorv {

class Frontend : public ReportSink {
 public:
  // Shows a figure (window number and clear/replace rule in the figure).
  virtual void draw(const Figure& fig) = 0;
  // Station chooser: positions (1-based) of the chosen stations; empty when cancelled.
  virtual std::vector<int> qvsite(const Vec& site) { (void)site; return {}; }
  // Distribution chooser: one flag per catalogue entry offered; empty when cancelled.
  virtual std::vector<bool> choicefig() { return {}; }
};

}  // namespace zorv

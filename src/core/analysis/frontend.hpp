// What a procedure needs from the face that runs it (window, command line, test).
#pragma once

#include <vector>

#include "plots/figure.hpp"
#include "plots/table.hpp"
#include "shell/report.hpp"

namespace zorv {

class Frontend : public ReportSink {
 public:
  // Shows a figure (window number and clear/replace rule in the figure).
  virtual void draw(const Figure& fig) = 0;
  // False when the figures would be thrown away: the procedures then skip
  // building them (the report lines are the same).
  virtual bool drawsfigures() const { return true; }
  // Station chooser over the identifiers site: the positions (1-based) chosen
  // and confirmed, ascending without repeats; empty when cancelled, closed or
  // confirmed with nothing chosen.
  virtual std::vector<int> qvsite(const Vec& site) { (void)site; return {}; }
  // Distribution chooser: the ticked state of its boxes, one per catalogue
  // entry offered (the first 13), in catalogue order. It has no cancel: closing
  // it proceeds with what is ticked. Missing entries count as not ticked.
  virtual std::vector<bool> choicefig() { return {}; }
  // Shows a table beside the report (the report lines carry the same numbers);
  // a face without table views ignores it.
  virtual void showtable(const Table& t) { (void)t; }
};

}  // namespace zorv

// The L-moment ratio diagram of a region (t3 against t4): the sites, the
// discordant ones marked, the regional average, the candidates' curves and
// the region a kappa distribution can reach.
#pragma once

#include <string>
#include <vector>

#include "plots/figure.hpp"

namespace zorv {

// Window number of the diagram.
inline constexpr int lmomdiagramwindow = 7;

struct LmomDiagramData {
  std::string region;
  Vec t3, t4;                     // the sites
  Vec ids;                        // their identifiers (empty: not known)
  std::vector<bool> discordant;   // per site
  double t3R = NaN, t4R = NaN;    // the regional average
  Vec grid;                       // t3 of the curve points
  struct Curve {
    std::string name;             // "GLO"
    Vec t4;                       // on grid, NaN where the candidate has none
  };
  std::vector<Curve> curves;
  // The kappa region lies below its upper edge (the GLO curve, h = -1); below
  // it is drawn the limit every distribution obeys.
  Vec kappaupper, kappalower;
};

// Window 7. Limits: the bulk of the sites' t3 and t4 and the average with a
// margin (sites beyond marked at the edge), the curves cut to them.
Figure lmomdiagram(const LmomDiagramData& d);

}  // namespace zorv

// The figure models of the single-station analysis.
#pragma once

#include <string>
#include <vector>

#include "plots/figure.hpp"

namespace zorv {

// Window 4. qst1, qobs: at-site quantiles at the plotting positions and the
// sorted record; qreg, qst2, st: regional and at-site quantiles and standard
// errors on the 81-point plotting grid; xticks, qticks: tick probabilities and
// their at-site quantiles.
Figure probplot(double site, const std::string& distr, const Vec& qst1, const Vec& qobs,
                const Vec& qreg, const Vec& qst2, const CVec& st, const Vec& xticks,
                const Vec& qticks, const std::string& methodid);

// Windows 2 and 3: Cs vs Ck and Cs^2 vs Ck.
std::vector<Figure> plotmrd(const Matrix& mratio, const Vec& mratior, const std::string& region);
// Windows 2 and 3: L-Cv vs L-Cs and L-Cs vs L-Ck.
std::vector<Figure> plotlmrd(const Matrix& tau, const Vec& taur, const std::string& region);

struct RatioCurves {
  Matrix mr;                       // curves x grid
  Vec t;                           // the grid
  std::vector<std::string> dnames; // legend names
};
RatioCurves cmratios();  // 5 x 101, t = -5..5
RatioCurves lmratios();  // 4 x 41, t = -1..1

}  // namespace zorv

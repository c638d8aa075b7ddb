// The figure models of the single-station analysis.
#pragma once

#include <string>
#include <vector>

#include "plots/figure.hpp"

namespace zorv {

// A confidence band of the at-site quantiles on the plotting grid.
struct CiBand {
  Vec lower, upper;
  std::string legend;  // "90% bootstrap CI"
};

// Window 4. qst1, qobs: at-site quantiles at the plotting positions and the
// sorted record; qreg, qst2, st: regional and at-site quantiles and standard
// errors on the 81-point plotting grid; xticks, qticks: tick probabilities and
// their at-site quantiles. A band, when given, is drawn in place of the
// standard-error band, under its own legend.
Figure probplot(double site, const std::string& distr, const Vec& qst1, const Vec& qobs,
                const Vec& qreg, const Vec& qst2, const CVec& st, const Vec& xticks,
                const Vec& qticks, const std::string& methodid, const CiBand* band = nullptr);

// Windows 2 and 3: Cs vs Ck and Cs^2 vs Ck. site: the stations' identifiers
// (carried by their points). The axes follow the bulk of the stations; those
// beyond are marked at the edge.
std::vector<Figure> plotmrd(const Matrix& mratio, const Vec& mratior, const std::string& region, const Vec& site = {});
// Windows 2 and 3: L-Cv vs L-Cs and L-Cs vs L-Ck.
std::vector<Figure> plotlmrd(const Matrix& tau, const Vec& taur, const std::string& region, const Vec& site = {});

// Window 5, on normal paper: everything against the quantiles of a reference
// distribution. distr: "Observed", the reference's name, then the compared
// distributions' names in curve order. qref, qobs: the reference quantiles at
// the plotting positions and the sorted record. q2: grid columns, q2[0] the
// reference quantiles on the grid (the abscissa), q2[1..] the compared curves.
// xticks, qticks: tick probabilities and their reference quantiles.
Figure probplot2(double site, const std::vector<std::string>& distr, const Vec& qref, const Vec& qobs,
                 const std::vector<Vec>& q2, const Vec& xticks, const Vec& qticks, const std::string& methodid);

// Window 6, on the regional distribution's paper: growth curves (quantiles
// over the station mean) against the regional growth curve qrs2. Per compared
// station j: q1[j] the regional growth factors at its plotting positions, q2[j]
// its sorted record over its mean, q3[j] its at-site growth curve on the grid.
// qticks: regional growth factors at xticks. site: the identifiers of the whole
// table; snchoose: the compared stations' positions (1-based), in curve order.
// missing: the stations chosen but not drawn, with why ("27001 (the fit
// failed)"), named under the title.
Figure probplot3(const Vec& qrs2, const std::string& distr, const std::vector<Vec>& q1,
                 const std::vector<Vec>& q2, const std::vector<Vec>& q3, const Vec& xticks, const Vec& qticks,
                 const std::string& methodid, const Vec& site, const std::vector<int>& snchoose,
                 const std::vector<std::string>& missing = {});

struct RatioCurves {
  Matrix mr;                       // curves x grid
  Vec t;                           // the grid
  std::vector<std::string> dnames; // legend names
};
RatioCurves cmratios();  // 5 x 101, t = -5..5
RatioCurves lmratios();  // 4 x 41, t = -1..1

}  // namespace zorv

// Moment ratio diagrams (windows 2 and 3) and their theoretical curves.
//
// The curves are degree-8 polynomials in the abscissa ratio,
//   value(t) = c0 + c1 t + ... + c8 t^8,
// evaluated as coefficients (curves x 9) times powers (9 x grid).
//
// Automatic limits [x0 x1] and [y0 y1] of a window are the autolimits of the
// finite x and y of its points, stations and regional mean together;
// [0 1 0 1] when no point is finite.
// Stations or a mean with a non-finite coordinate are left out of the series.
#include <algorithm>
#include <cmath>

#include "plots/common.hpp"
#include "plots/plots.hpp"

namespace zorv {
namespace {

using Coefs = Eigen::Matrix<double, Eigen::Dynamic, 9, Eigen::RowMajor>;

// Curve values on the grid t: coefficient rows times the matrix of powers.
Matrix curves(const Coefs& c, const Vec& t) {
  const auto g = static_cast<Eigen::Index>(t.size());
  Matrix powers(9, g);
  for (Eigen::Index j = 0; j < g; ++j) {
    double p = 1;
    for (Eigen::Index r = 0; r < 9; ++r, p *= t[static_cast<size_t>(j)]) powers(r, j) = p;
  }
  return c * powers;
}

// n points lo, lo + 1/den, ... computed as (i + i0)/den, exact at 0 and the ends.
Vec grid(int n, int i0, double den) {
  Vec t(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = (i + i0) / den;
  return t;
}

double at(const Vec& v, size_t i) { return i < v.size() ? v[i] : NaN; }

Vec column(const Matrix& m, Eigen::Index j) {
  Vec v(static_cast<size_t>(m.rows()), NaN);
  if (j < m.cols())
    for (Eigen::Index i = 0; i < m.rows(); ++i) v[static_cast<size_t>(i)] = m(i, j);
  return v;
}

Vec squared(Vec v) {
  for (double& x : v) x *= x;
  return v;
}

struct Limits {
  double x0, x1, y0, y1;
};

// The station squares and the regional plus, then the axes text. Returns the
// automatic limits of these points.
Limits frame(Figure& f, int number, const std::string& name, const std::string& xlabel,
             const std::string& ylabel, const std::string& region, const Vec& xs, const Vec& ys,
             double xr, double yr, const Vec& site) {
  f.number = number;
  f.clear = true;

  Series sites;
  sites.line = LineStyle::None;
  sites.marker = Marker::Square;
  sites.width = 2;
  sites.legend = "SITES";
  double xmin = Inf, xmax = -Inf, ymin = Inf, ymax = -Inf;
  auto add = [&](Series& s, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    s.x.push_back(x);
    s.y.push_back(y);
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  };
  for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    const size_t before = sites.x.size();
    add(sites, xs[i], ys[i]);
    if (sites.x.size() > before && site.size() == xs.size()) sites.ids.push_back(site[i]);
  }
  if (sites.ids.size() != sites.x.size()) sites.ids.clear();
  // The limits follow the bulk of the stations (points beyond are marked at
  // the edge); the mean is always inside.
  if (!sites.x.empty()) {
    const AxisLimits bx = plotting::bulk(sites.x), by = plotting::bulk(sites.y);
    xmin = bx.lo, xmax = bx.hi, ymin = by.lo, ymax = by.hi;
  }

  Series mean;
  mean.line = LineStyle::None;
  mean.marker = Marker::Plus;
  mean.color = colors::black;
  mean.width = 2;
  mean.markersize = 40;
  mean.legend = "MEAN ";
  add(mean, xr, yr);

  f.series.push_back(std::move(sites));
  f.series.push_back(std::move(mean));
  f.xlabel = xlabel;
  f.ylabel = ylabel;
  f.name = name;
  f.title = region;
  f.legendplace = LegendPlace::Best;

  if (!(xmin <= xmax)) return {0, 1, 0, 1};
  const AxisLimits x = autolimits(xmin, xmax), y = autolimits(ymin, ymax);
  return {x.lo, x.hi, y.lo, y.hi};
}

struct Style {
  LineStyle line;
  Color color;
  double width;
};

// Curve rows of rc at grid columns [from, to), drawn at abscissa x(t).
template <class X>
void addcurves(Figure& f, const RatioCurves& rc, const std::vector<Style>& styles, size_t from,
               size_t to, X x) {
  for (size_t r = 0; r < styles.size(); ++r) {
    Series s;
    for (size_t j = from; j < to; ++j) {
      s.x.push_back(x(rc.t[j]));
      s.y.push_back(rc.mr(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(j)));
    }
    s.line = styles[r].line;
    s.color = styles[r].color;
    s.width = styles[r].width;
    s.legend = rc.dnames[r];
    f.series.push_back(std::move(s));
  }
}

// Both L-moment axes: [lo, 1.0001], lo the smallest automatic limit (or 0)
// moved down by r/10, r the truncating remainder of 10|lo| over 2. 10|lo| is
// taken as an integer when it is within 1e-9 of one (the limits are decimal
// multiples, so 10 x 0.3 must give remainder 1), and lo - r/10 is formed as
// -(10|lo| + r)/10 so that -0.4 is the double nearest -0.4.
void lmlimits(Figure& f, const Limits& l) {
  const double lo = std::min({l.x0, l.x1, l.y0, l.y1, 0.0});
  double tenths = std::abs(lo) * 10;
  const double n = std::round(tenths);
  if (std::abs(tenths - n) <= 1e-9 * std::max(1.0, n)) tenths = n;
  const double r = std::fmod(tenths, 2);
  f.xmin = f.ymin = lo == 0 ? 0.0 : -(tenths + r) / 10;
  f.xmax = f.ymax = 1.0001;
}

}  // namespace

RatioCurves cmratios() {
  Coefs c(5, 9);
  c << 2.695079, 0.185768, 1.753401, 0.110735, 0.037691, 0.0036, 0.00219, 0.000663, 0.000056,  //
      4.2, 0, 2.400505, 0, 0.244133, 0, -0.00933, 0, 0.002322,                                 //
      3.0, 0.025653, 1.720551, 0.041755, 0.046052, -0.00478, 0.000196, 0, 0,                   //
      3.0, 0, 1.5, 0, 0, 0, 0, 0, 0,                                                           //
      1.8, 0.292003, 1.34141, 0.090727, 0.022421, 0.004, 0.000681, 0.000089, 0.000005;
  RatioCurves rc;
  rc.t = grid(101, -50, 10);  // -5 .. 5 by 0.1
  rc.mr = curves(c, rc.t);
  rc.dnames = {"GEV  ", "GLOG ", "LOGN ", "P-III", "GPAR "};
  return rc;
}

RatioCurves lmratios() {
  Coefs c(4, 9);
  c << 0.10701, 0.1109, 0.84838, -0.06669, 0.00567, -0.04208, 0.03763, 0, 0,  //
      1.0 / 6, 0, 5.0 / 6, 0, 0, 0, 0, 0, 0,                                  //
      0.12282, 0, 0.77518, 0, 0.12279, 0, -0.13638, 0, 0.11368,               //
      0.1224, 0, 0.30115, 0, 0.95812, 0, -0.57488, 0, 0.19383;
  RatioCurves rc;
  rc.t = grid(41, -20, 20);  // -1 .. 1 by 0.05
  rc.mr = curves(c, rc.t);
  rc.dnames = {"GEV  ", "GLOG ", "LOGN ", "P-III"};
  return rc;
}

std::vector<Figure> plotmrd(const Matrix& mratio, const Vec& mratior, const std::string& region, const Vec& site) {
  const Vec cs = column(mratio, 1), ck = column(mratio, 2);
  const double csr = at(mratior, 1), ckr = at(mratior, 2);
  const RatioCurves rc = cmratios();
  const std::vector<Style> styles = {{LineStyle::Solid, colors::blue, 0.5},
                                     {LineStyle::DashDot, colors::black, 0.5},
                                     {LineStyle::Dashed, colors::red, 0.5},
                                     {LineStyle::Dotted, colors::green, 0.5},
                                     {LineStyle::Solid, colors::black, 1.5}};
  const size_t g = rc.t.size();

  Figure w2;
  const Limits l2 = frame(w2, 2, "CS vs CK MRD", "CS (Skewness)", "CK (Kurtosis)", region, cs, ck,
                          csr, ckr, site);
  w2.xmin = l2.x0 - 1;
  w2.xmax = l2.x1 + 1;
  w2.ymin = 0;
  w2.ymax = l2.y1 + 1;
  plotting::edgemark(w2, 0);
  addcurves(w2, rc, styles, 0, g, [](double t) { return t; });

  Figure w3;
  const Limits l3 = frame(w3, 3, "Beta1 (CS^2) vs Beta2 (CK) MRD", "Beta1 (CS^2)", "Beta2 (CK)",
                          region, squared(cs), ck, csr * csr, ckr, site);
  w3.xmin = 0;
  w3.xmax = l3.x1 + 1;
  w3.ymin = 0;
  w3.ymax = l3.y1 + 1;
  plotting::edgemark(w3, 0);
  // Non-negative half of the grid: points (n+1)/2 .. n, t = 0 .. 5.
  addcurves(w3, rc, styles, (g + 1) / 2 - 1, g, [](double t) { return t * t; });

  return {std::move(w2), std::move(w3)};
}

std::vector<Figure> plotlmrd(const Matrix& tau, const Vec& taur, const std::string& region, const Vec& site) {
  const Vec lcv = column(tau, 0), lcs = column(tau, 1), lck = column(tau, 2);
  const double lcvr = at(taur, 0), lcsr = at(taur, 1), lckr = at(taur, 2);

  Figure w2;
  lmlimits(w2, frame(w2, 2, "L-CV vs L_CS MRD", "L-CV (Variation)", "L-CS (Skewness)", region, lcv,
                     lcs, lcvr, lcsr, site));
  plotting::edgemark(w2, 0);

  Figure w3;
  lmlimits(w3, frame(w3, 3, "L-CS vs L-CK MRD", "L-CS (Skewness)", "L-CK (Kurtosis)", region, lcs,
                     lck, lcsr, lckr, site));
  plotting::edgemark(w3, 0);
  const RatioCurves rc = lmratios();
  addcurves(w3, rc,
            {{LineStyle::Solid, colors::red, 0.5},
             {LineStyle::Solid, colors::green, 1.5},
             {LineStyle::Dashed, colors::blue, 0.5},
             {LineStyle::Dotted, colors::magenta, 0.5}},
            0, rc.t.size(), [](double t) { return t; });

  return {std::move(w2), std::move(w3)};
}

}  // namespace zorv

// The probability plot of a fitted station (window 4).
//
// The horizontal axis is the at-site quantile scale: every point sits at the
// at-site quantile of its probability, so the fitted distribution is the
// diagonal. Probabilities and return periods are written below the axis as
// text at negative heights, since the horizontal ticks are removed.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plots/common.hpp"
#include "plots/plots.hpp"

namespace zorv {

using plotting::at;
using plotting::autotop;
using plotting::pairs;
using plotting::shortnum;
using plotting::sig3;

Figure probplot(double site, const std::string& distr, const Vec& qst1, const Vec& qobs,
                const Vec& qreg, const Vec& qst2, const CVec& st, const Vec& xticks,
                const Vec& qticks, const std::string& methodid, const CiBand* ci) {
  return probplot(shortnum(site), distr, qst1, qobs, qreg, qst2, st, xticks, qticks, methodid, ci);
}

Figure probplot(const std::string& site, const std::string& distr, const Vec& qst1, const Vec& qobs,
                const Vec& qreg, const Vec& qst2, const CVec& st, const Vec& xticks,
                const Vec& qticks, const std::string& methodid, const CiBand* ci) {
  Figure f;
  f.number = 4;
  f.clear = false;
  f.name = "Probability Plot";

  Series obs = pairs(qst1, qobs);
  obs.line = LineStyle::None;
  obs.color = colors::blue;
  obs.width = 1;
  obs.marker = Marker::Circle;
  obs.markersize = 6;
  obs.face = colors::blue;
  obs.legend = "Observed";
  f.series.push_back(std::move(obs));

  Series theo = pairs(qst2, qst2);
  theo.line = LineStyle::Solid;
  theo.color = colors::blue;
  theo.width = 1.4;
  theo.legend = "Theoret.";
  f.series.push_back(std::move(theo));

  Series reg = pairs(qst2, qreg);
  reg.line = LineStyle::Dashed;
  reg.color = colors::red;
  reg.width = 1.5;
  reg.legend = "Regional";
  f.series.push_back(std::move(reg));

  // Limits are fixed from the first three series; the band does not move them.
  const double ax1 = qst2.empty() ? NaN : qst2.back();
  const double mx = at(qticks, 0);
  const double ax2 = autotop(f.series);
  f.xmin = mx;
  f.xmax = ax1;
  f.ymin = 0;
  f.ymax = ax2;

  // A zero standard error anywhere means the member has none: no band.
  // Imaginary and NaN values count as present; the band uses the real part.
  const bool band = !ci && !st.empty() && std::all_of(st.begin(), st.end(),
                                               [](const std::complex<double>& s) { return s != 0.0; });
  if (band) {
    const size_t n = std::min(qst2.size(), st.size());
    Vec x(qst2.begin(), qst2.begin() + static_cast<std::ptrdiff_t>(n)), hi(n), lo(n);
    for (size_t i = 0; i < n; ++i) {
      hi[i] = qst2[i] + 1.96 * st[i].real();
      lo[i] = qst2[i] - 1.96 * st[i].real();
    }
    for (int k = 0; k < 2; ++k) {
      Series s = pairs(x, k == 0 ? hi : lo);
      s.line = LineStyle::DashDot;
      s.color = colors::green;
      s.width = 1.5;
      if (k == 0) s.legend = "95% CI";
      f.series.push_back(std::move(s));
    }
  }
  if (ci) {
    const size_t n = std::min({qst2.size(), ci->lower.size(), ci->upper.size()});
    const Vec x(qst2.begin(), qst2.begin() + static_cast<std::ptrdiff_t>(n));
    for (int k = 0; k < 2; ++k) {
      Vec y(k == 0 ? ci->upper : ci->lower);
      y.resize(n);
      for (double& v : y)
        if (!std::isfinite(v)) v = NaN;  // an unbounded end is a gap
      Series s = pairs(x, y);
      s.line = LineStyle::DashDot;
      s.color = colors::green;
      s.width = 1.5;
      if (k == 0) s.legend = ci->legend;
      f.series.push_back(std::move(s));
    }
  }
  f.legend = true;
  f.legendplace = LegendPlace::UpperLeft;

  f.xticks = false;
  f.hgrid = true;
  for (double q : qticks) {
    f.segments.push_back({q, 0, q, 0.015 * ax2, LineStyle::Solid, colors::black});
    f.segments.push_back({q, 0, q, ax2, LineStyle::Dotted, colors::black});
  }

  f.ylabel = "Quantile";
  f.title = "Station  " + site + ",  " + distr + " Distribution, " + methodid + " Method";

  const double capx = at(qst2, 0) - 0.05 * ax1;
  const double prow = -0.04 * ax2, trow = -0.1 * ax2;
  f.labels.push_back({capx, prow, "P (%)"});
  f.labels.push_back({capx, trow, "T (yr)"});
  // The outermost ticks get no labels.
  const size_t nt = std::min(xticks.size(), qticks.size());
  for (size_t j = 1; j + 1 < nt; ++j) {
    f.labels.push_back({qticks[j], prow, shortnum(100 * xticks[j]), Align::Center, 11});
    f.labels.push_back({qticks[j], trow, sig3(1 / (1 - xticks[j])), Align::Center, 11});
  }

  f.landscape = true;
  return f;
}

}  // namespace zorv

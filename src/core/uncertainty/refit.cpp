#include "uncertainty/refit.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "stats/moments.hpp"
#include "stats/pwm.hpp"

namespace zorv {

namespace {

Matrix column(const Vec& v) {
  Matrix m(static_cast<Eigen::Index>(v.size()), 1);
  for (size_t i = 0; i < v.size(); ++i) m(static_cast<Eigen::Index>(i), 0) = v[i];
  return m;
}

bool finite(const Vec& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

bool canfit(const FitSpec& s) {
  if (!s.fam || !s.fam->q) return false;
  return s.method == 1 ? s.fam->fitl != nullptr : s.method == 2 ? s.fam->fitm != nullptr : s.fam->fit != nullptr;
}

RecordFit fitrecord(const FitSpec& s, const Vec& x) {
  RecordFit r;
  if (!canfit(s)) {
    r.reason = "the method's fit is not available for this distribution";
    return r;
  }
  const Vec nobs{static_cast<double>(x.size())};
  NullSink null;
  try {
    if (s.method == 3) {
      Vec y = x;
      // As the station report: zeros count as 1 before the logarithm.
      if (std::string_view(s.fam->code) == "lp3")
        for (double& v : y) v = std::log(v == 0 ? 1.0 : v);
      const Pwm pw = pwmom(nobs, column(y), null, s.bias == 1 ? "pp" : "ub", s.a, s.b);
      r.para = s.fam->fit(row(pw.lmom, 0), row(pw.tau, 0), row(pw.malpha, 0), 0, null);
    } else {
      const Moments mo = cmom(nobs, column(x), s.method == 2 && s.bias == 1 ? "bb" : "ub");
      if (s.method == 2)
        r.para = s.fam->fitm(row(mo.mom, 0), row(mo.mratio, 0), 0, null);
      else
        r.para = s.fam->fitl(row(mo.mom, 0), row(mo.mratio, 0), x, 0, null).para;
    }
  } catch (const CommandError& e) {
    r.para.assign(static_cast<size_t>(s.fam->npara), NaN);
    r.reason = e.what();
    return r;
  }
  if (!finite(r.para)) {
    r.para.assign(static_cast<size_t>(s.fam->npara), NaN);
    r.reason = "the fit failed";
  }
  return r;
}

}  // namespace zorv

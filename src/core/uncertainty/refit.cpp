#include "uncertainty/refit.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "distributions/gev.hpp"
#include "distributions/glg.hpp"
#include "distributions/normal.hpp"
#include "distributions/par.hpp"
#include "distributions/pe3.hpp"
#include "distributions/wei.hpp"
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

// The likelihood whose polished maximum the family's ML fit returns, over
// obs or, for lp3, over the logarithms y (filled here; the model refers to
// it). False where the fit has no such model or y is not finite.
bool mlmodel(std::string_view code, const Vec& obs, Vec& y, ml::Model& m) {
  if (code == "gev") m = gevmodel(obs);
  else if (code == "glg") m = glgmodel(obs);
  else if (code == "wei") m = weimodel(obs);
  else if (code == "pe3") m = pe3model(obs);
  else if (code == "par") m = parmodel(obs);
  else if (code == "ln3") m = ln3model(obs);
  else if (code == "lp3") {
    y.resize(obs.size());
    for (size_t i = 0; i < obs.size(); ++i) y[i] = std::log(obs[i]);
    if (y.size() < 3 || !finite(y)) return false;
    m = pe3model(y);
  } else {
    return false;
  }
  return true;
}

// Unit-free score (each derivative times its parameter's size, per
// observation) below the tolerance the second stage accepts, in every free
// parameter.
bool stationary(const ml::Model& m, const Vec& para) {
  const ml::P3 p(para[0], para[1], para[2]);
  const ml::Jet j = m.jet(p);
  const ml::P3 s = m.scale(p);
  for (int a = 0; a < 3; ++a)
    if (m.free[static_cast<size_t>(a)] && !(std::abs(j.g(a) * s(a) / m.n) < 1e-7)) return false;
  return true;
}

}  // namespace

RecordFit fitrecord(const FitSpec& s, const Vec& x, const Vec& para) {
  Vec y;
  ml::Model m;
  if (s.method != 1 || !canfit(s) || para.size() != 3 || !finite(para) || !mlmodel(s.fam->code, x, y, m))
    return fitrecord(s, x);
  // The polish of the family's two-stage fit, from para instead of its
  // Newton point; a climb it cannot finish sends it to the profile search,
  // whose result the cold fit's second stage would give as well.
  MlFit first;
  first.para = para;
  // A held parameter (par's location, the smallest flow) is this record's own.
  if (!(m.free[0] && m.free[1] && m.free[2])) {
    const ml::P3 held = m.start(std::isfinite(m.t0) ? m.t0 : 0.5 * (m.tlo + m.thi));
    for (int a = 0; a < 3; ++a)
      if (!m.free[static_cast<size_t>(a)]) first.para[static_cast<size_t>(a)] = held(a);
  }
  NullSink null;
  const MlFit w = ml::twostage(first, [&] { return m; }, "", 0, null);
  if (w.stage == 1 && finite(w.para) && stationary(m, w.para)) return RecordFit{w.para, ""};
  return fitrecord(s, x);
}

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

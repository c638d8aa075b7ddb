// Pieces shared by the procedures of this area: statistics by method, the
// at-site and regional fits, small vector helpers. Internal to analysis/.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "distributions/family.hpp"
#include "shell/cnumber.hpp"
#include "shell/report.hpp"
#include "shell/station.hpp"
#include "stats/moments.hpp"
#include "stats/pwm.hpp"

namespace zorv::proc {

enum { ML = 1, MOM = 2, PWM = 3 };

// A failed at-site fit: no parameters, or NaN (or, from degenerate input,
// infinite) ones.
inline bool failedfit(const Vec& v) {
  return v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return !std::isfinite(x); });
}

inline Vec scaled(const Vec& v, double m) {
  Vec r(v);
  for (double& x : r) x *= m;
  return r;
}

inline Matrix column(const Vec& v) {
  Matrix m(static_cast<Eigen::Index>(v.size()), 1);
  for (size_t i = 0; i < v.size(); ++i) m(static_cast<Eigen::Index>(i), 0) = v[i];
  return m;
}

inline Vec sorted(Vec v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Plotting positions (i + a)/(n + b), i = 1..n.
inline Vec plotpositions(int n, double a, double b) {
  Vec p(static_cast<size_t>(std::max(n, 0)));
  for (int k = 0; k < n; ++k) p[static_cast<size_t>(k)] = (k + 1 + a) / (n + b);
  return p;
}

// The estimator of a method: ML always "ub"; MOM "bb" and PWM "pp" when bias is 1.
inline std::string estimator(int meth, int bias) {
  if (meth == ML) return "ub";
  if (meth == MOM) return bias == 1 ? "bb" : "ub";
  return bias == 1 ? "pp" : "ub";
}

// The observations with every zero set to 1, in natural logarithms (the
// log-space statistics of log-Pearson III under PWM).
inline Matrix logobs(const Matrix& obs) {
  Matrix l = obs;
  for (Eigen::Index r = 0; r < l.rows(); ++r)
    for (Eigen::Index c = 0; c < l.cols(); ++c) l(r, c) = std::log(l(r, c) == 0 ? 1.0 : l(r, c));
  return l;
}

// Station and regional statistics of one method. MOM: cmom and avrgmom. ML:
// cmom ("ub") and the moments of the pooled sample allobs. PWM: pwmom and
// avrgpwm (mo, rmo and allobs stay empty).
struct MethodStats {
  int meth = MOM;
  Moments mo;
  RegionalMoments rmo;
  Pwm pw;
  RegionalPwm rpw;
  Vec allobs;

  // The station mean that rescales the regional statistics (PWM: l1 of the
  // statistics in use).
  double mean(int i) const { return meth == PWM ? pw.lmom(i, 0) : mo.mom(i, 0); }
};

inline MethodStats methodstats(const StationTable& t, int meth, const std::string& mtype, double a, double b,
                               ReportSink& out) {
  MethodStats st;
  st.meth = meth;
  if (meth == PWM) {
    st.pw = pwmom(t.nobs, t.obs, out, mtype, a, b);
    st.rpw = avrgpwm(t.nobs, st.pw);
  } else {
    st.mo = cmom(t.nobs, t.obs, mtype);
    if (meth == ML) {
      st.allobs = poolobs(t.obs, t.nobs);
      Moments pooled = cmom(Vec{static_cast<double>(st.allobs.size())}, column(st.allobs), "ub");
      st.rmo = {row(pooled.mom, 0), row(pooled.mratio, 0)};
    } else {
      st.rmo = avrgmom(t.nobs, st.mo.mom, st.mo.mratio);
    }
  }
  return st;
}

// PWM statistics recomputed on the logarithms of the observations, taken
// about each station's mean of the logarithms: plotting-position PWMs are not
// shift invariant, and a change of flow unit shifts every logarithm. The mean
// is put back into l1, alpha_0 and beta_0 (and t = l2/l1); the higher PWMs
// are those of the centred logarithms.
inline void logspace(MethodStats& st, const StationTable& t, const std::string& mtype, double a, double b,
                     ReportSink& out) {
  Matrix l = logobs(t.obs);
  Vec mean(static_cast<size_t>(t.ns()), 0.0);
  for (int c = 0; c < t.ns(); ++c) {
    const auto n = static_cast<Eigen::Index>(t.nobs[static_cast<size_t>(c)]);
    if (n <= 0 || n > l.rows()) continue;
    mean[static_cast<size_t>(c)] = l.col(c).head(n).mean();
    l.col(c).head(n).array() -= mean[static_cast<size_t>(c)];
  }
  st.pw = pwmom(t.nobs, l, out, mtype, a, b);
  for (int c = 0; c < t.ns() && c < st.pw.lmom.rows(); ++c) {
    const double m = mean[static_cast<size_t>(c)];
    st.pw.lmom(c, 0) += m;
    st.pw.malpha(c, 0) += m;
    st.pw.mbeta(c, 0) += m;
    st.pw.tau(c, 0) = st.pw.lmom(c, 1) / st.pw.lmom(c, 0);
  }
  st.rpw = avrgpwm(t.nobs, st.pw);
  // The regional L-moments of the logarithms about each station's mean (an
  // additive index, the same in every unit of flow): the record-length
  // weighted l2, with the averaged t3 and t4; l1 is 0.
  double c = 0, l2 = 0;
  for (int i = 0; i < t.ns() && i < st.pw.lmom.rows(); ++i) {
    const double n = t.nobs[static_cast<size_t>(i)];
    c += n;
    l2 += n * st.pw.lmom(i, 1);
  }
  l2 /= c;
  st.rpw.lmomr = {0, l2, st.rpw.taur[1] * l2, st.rpw.taur[2] * l2};
}

// The fit member of the method (one of the three is set) and its family code.
struct Fits {
  FitFn fit = nullptr;
  FitmFn fitm = nullptr;
  FitlFn fitl = nullptr;
  std::string code;
};

// The fit member code + suffix of the method; LookupError when it is not held.
inline Fits fitmember(const std::string& code, int meth) {
  Fits f;
  f.code = code;
  const std::string name = code + method(meth).fitsuffix;
  if (meth == ML) f.fitl = member<FitlFn>(name);
  else if (meth == MOM) f.fitm = member<FitmFn>(name);
  else f.fit = member<FitFn>(name);
  return f;
}

// At-site fit of station i (0-based) whose record in file order is x. The ML
// fit's second result goes to *stp when asked for, the whole ML fit to *ml.
inline Vec fitatsite(const Fits& f, const MethodStats& st, int i, const Vec& x, int kk, ReportSink& out,
                     Matrix* stp = nullptr, MlFit* ml = nullptr) {
  if (st.meth == PWM) return f.fit(row(st.pw.lmom, i), row(st.pw.tau, i), row(st.pw.malpha, i), kk, out);
  if (st.meth == MOM) return f.fitm(row(st.mo.mom, i), row(st.mo.mratio, i), kk, out);
  MlFit r = f.fitl(row(st.mo.mom, i), row(st.mo.mratio, i), x, kk, out);
  if (stp) *stp = r.stp;
  if (ml) *ml = r;
  return r.para;
}

// The regional fit of the index-flood model: the region's dimensionless
// statistics (station mean 1) fitted once, with the lines the fit printed
// before its own (notes that depend on the moment ratios only).
struct UnitFit {
  Vec para;
  std::vector<std::string> notes;
  std::string why;  // a failed ML fit's reason, when it gave one
};

UnitFit fitunit(const Fits& f, const MethodStats& st);

// The regional parameters of a station of mean m: the unit fit with the data
// scaled by m (location and scale times m, shapes unchanged; a log-space
// location plus ln m). Under PWM, lp3's statistics are those of ln x and m is
// the mean of the logarithms, added to the log-space location.
// NaN parameters when the unit fit failed or m cannot scale it.
Vec rescale(const std::string& code, int meth, const Vec& unit, double m);

// Why regional parameters of the unit fit u came out NaN.
std::string regionalwhy(const UnitFit& u, int meth);

// The regional fit of a station of mean m, printed by flag kk as the fit member
// would print it (notes, then the regional line for kk 2).
inline Vec fitregional(const Fits& f, const MethodStats& st, const UnitFit& u, double m, int kk, ReportSink& out) {
  if (!u.notes.empty()) out.append(u.notes);
  Vec r = rescale(f.code, st.meth, u.para, m);
  printfit(out, f.code + method(st.meth).fitsuffix, r, kk);
  // A regional line of NaN says why.
  if (kk == 2 && failedfit(r)) kprint(out, " ***Regional parameters not valid: %s*** \n", {regionalwhy(u, st.meth)});
  return r;
}

inline Vec fitregional(const Fits& f, const MethodStats& st, double m, int kk, ReportSink& out) {
  return fitregional(f, st, fitunit(f, st), m, kk, out);
}

// Why the regional fit rpara of a station of mean m (from the unit fit u)
// is no distribution: "" when it is one (the rule of fitfault, without the
// support of the station's own flows).
inline std::string regionalfault(const UnitFit& u, const std::string& code, QFn q, const Vec& rpara, double m,
                                 const Vec& T, double p0 = 0) {
  if (failedfit(u.para)) return u.why.empty() ? "the regional fit gave no finite parameters" : u.why;
  if (failedfit(rpara)) return "the station mean " + cnum(m) + " cannot scale the regional fit";
  return fitfault(code, q, rpara, T, {}, false, p0);
}

// The line a command that ends with an error leaves in the report.
inline void stopline(ReportSink& out, const std::string& why) {
  kprint(out, "%s\n", {" ***Command stopped: " + why + "*** "});
}

}  // namespace zorv::proc

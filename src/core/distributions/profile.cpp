#include "distributions/profile.hpp"

#include "distributions/realpass.hpp"

#include <algorithm>
#include <atomic>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <boost/math/tools/minima.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "distributions/numeric.hpp"
#include "distributions/realpass.hpp"

namespace zorv::ml {

namespace {

std::atomic<bool> robuston{true};

// Passes of the inner climb at each profile point and of the final polish,
// and the halvings of a step that would lower the likelihood.
constexpr int innerpass = 30;
constexpr int polishpass = 60;
constexpr int halvings = 40;

// Accepted maximum: unit-free score below scoretol, unit-free Hessian with
// every eigenvalue below -curvtol.
constexpr double scoretol = 1e-7;
constexpr double curvtol = 1e-9;

// Vectors and matrices of the free parameters (at most three: no heap).
using VecF = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 3, 1>;
using MatF = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 3, 3>;

// Unit-free score g and Hessian H of the parameters idx at p: derivatives in
// units of each parameter's size, per observation.
struct Local {
  double L;
  VecF g;
  MatF H;
};

Local local(const Model& m, const Jet& j, const P3& p, const std::vector<int>& idx) {
  const P3 s = m.scale(p);
  const auto d = static_cast<Eigen::Index>(idx.size());
  Local r{j.v, VecF(d), MatF(d, d)};
  for (Eigen::Index a = 0; a < d; ++a) {
    r.g(a) = j.g(idx[a]) * s(idx[a]) / m.n;
    for (Eigen::Index b = 0; b < d; ++b) r.H(a, b) = j.h(idx[a], idx[b]) * s(idx[a]) * s(idx[b]) / m.n;
  }
  return r;
}

// Whether the unit-free Hessian q.H is negative definite.
bool negativedefinite(const Local& q) {
  if (!q.H.allFinite()) return false;
  const Eigen::SelfAdjointEigenSolver<MatF> eig(q.H);
  return eig.info() == Eigen::Success && eig.eigenvalues().maxCoeff() < 0;
}

// Damped Newton on the parameters idx of p, the others held: a Newton step
// where the unit-free Hessian is negative definite, else a gradient step,
// at most one unit long, halved until the likelihood does not fall (a short
// Newton step is taken as it is: there the quadratic model is exact to
// rounding). Ends on the score tolerance, a stall or the pass bound; returns
// the log-likelihood at p, and its jet in *last where given. A full step is
// tried as a jet (the families' jets carry the log-likelihood's value to the
// bit), so a step taken at once costs one pass over the record.
double climb(const Model& m, P3& p, const std::vector<int>& idx, int maxpass, double tol, Jet* last = nullptr) {
  Jet J = m.jet(p);
  double L = J.v;
  if (last) *last = J;
  if (!std::isfinite(L) || idx.empty()) return std::isfinite(L) ? L : -Inf;
  for (int pass = 0; pass < maxpass; ++pass) {
    const Local q = local(m, J, p, idx);
    if (!q.g.allFinite() || !q.H.allFinite()) break;
    if (q.g.cwiseAbs().maxCoeff() < tol) break;
    const Eigen::LLT<MatF> llt(-q.H);
    const bool newton = llt.info() == Eigen::Success;
    VecF step = newton ? VecF(llt.solve(q.g)) : VecF(q.g);
    if (!step.allFinite()) break;
    if (step.norm() > 1) step /= step.norm();
    const P3 s = m.scale(p);
    bool moved = false;
    for (int h = 0; h < halvings && !moved; ++h, step *= 0.5) {
      P3 t = p;
      for (size_t a = 0; a < idx.size(); ++a) t(idx[a]) += step(static_cast<Eigen::Index>(a)) * s(idx[a]);
      // The full step as a jet (usually taken: the next pass needs it), its
      // halvings by the likelihood alone.
      Jet Jt;
      const double Lt = h == 0 ? (Jt = m.jet(t)).v : m.loglik(t);
      if (std::isfinite(Lt) && (Lt >= L || (newton && step.norm() < 1e-4))) {
        moved = t != p;
        p = t;
        L = Lt;
        J = h == 0 ? Jt : m.jet(t);
      }
    }
    if (!moved) break;  // stalled: no step raises the likelihood
    // A full Newton step this short leaves an error of its square: done.
    if (newton && tol > 1e-10 && step.norm() < 1e-5) break;
  }
  if (last) *last = J;
  return L;
}

struct Point {
  double t = NaN, L = -Inf;
  P3 p = P3::Constant(NaN);
};

// The profile likelihood at t: the profiled parameter set, the others climbed
// from the better of warm (the neighbouring point) and the family's start.
Point profileat(const Model& m, double t, const P3* warm, const std::vector<int>& others) {
  Point r{t};
  const double v = m.param(t);
  r.p = m.start(t);
  r.p(m.prof) = v;
  double L = m.loglik(r.p);
  if (warm && warm->allFinite()) {
    P3 w = *warm;
    w(m.prof) = v;
    const double Lw = m.loglik(w);
    if (std::isfinite(Lw) && !(Lw <= L)) r.p = w, L = Lw;
  }
  if (!std::isfinite(L)) return r;
  r.L = climb(m, r.p, others, innerpass, 1e-8);
  return r;
}

// The profile likelihood along t, the points evaluated kept in order of t.
struct Profile {
  const Model& m;
  const std::vector<int>& others;
  std::vector<Point> pts;

  Point at(double t) {
    // Warm start from the nearest point evaluated so far.
    const P3* warm = nullptr;
    double near = Inf;
    for (const Point& q : pts)
      if (std::isfinite(q.L) && std::abs(q.t - t) < near) near = std::abs(q.t - t), warm = &q.p;
    const P3 from = warm ? *warm : P3::Constant(NaN);
    const Point r = profileat(m, t, warm ? &from : nullptr, others);
    pts.insert(std::upper_bound(pts.begin(), pts.end(), t, [](double v, const Point& q) { return v < q.t; }), r);
    return r;
  }
};

// Index of the highest interior local maximum of the points, or -1.
int interiormax(const std::vector<Point>& pts) {
  int best = -1;
  for (size_t i = 1; i + 1 < pts.size(); ++i) {
    const double L = pts[i].L;
    if (std::isfinite(L) && L > pts[i - 1].L && L >= pts[i + 1].L &&
        (best < 0 || L > pts[static_cast<size_t>(best)].L))
      best = static_cast<int>(i);
  }
  return best;
}

// Brent's method between the neighbours of point best, Newton on every free
// parameter, then the tests of an interior maximum.
Result refine(const Model& m, Profile& pr, int best, const std::vector<int>& others, const std::vector<int>& all) {
  Result res;
  Point peak = pr.pts[static_cast<size_t>(best)];
  const double a = pr.pts[static_cast<size_t>(best - 1)].t, b = pr.pts[static_cast<size_t>(best + 1)].t;
  auto negprofile = [&](double t) {
    const P3 from = peak.p;
    const Point q = profileat(m, t, &from, others);
    if (q.L > peak.L) peak = q;
    return std::isfinite(q.L) ? -q.L : Inf;
  };
  std::uintmax_t iters = 20;
  boost::math::tools::brent_find_minima(negprofile, a, b, 10, iters);

  P3 p = peak.p;
  Jet J;
  const double L = climb(m, p, all, polishpass, 1e-12, &J);
  const Local q = local(m, J, p, all);
  bool ok = std::isfinite(L) && p.allFinite() && q.g.allFinite() && q.H.allFinite() &&
            q.g.cwiseAbs().maxCoeff() < scoretol;
  if (ok) {
    const Eigen::SelfAdjointEigenSolver<MatF> eig(q.H);
    ok = eig.info() == Eigen::Success && eig.eigenvalues().maxCoeff() < -curvtol;
  }
  if (!ok && std::isfinite(L) && p.allFinite() && q.g.allFinite() && q.H.allFinite() && std::isfinite(m.farlimit)) {
    // A maximum on a nearly flat ridge, where rounding (the likelihood's
    // terms cancel to 1e-9 of their size) keeps the score above scoretol or
    // the curvature above -curvtol: accepted where the profile proves it,
    // above the near end of the range and above the likelihood's limit at the
    // far end by far more than that rounding.
    const Eigen::SelfAdjointEigenSolver<MatF> eig(q.H);
    const double margin = 1e-6 * std::max(1.0, std::abs(L));
    const Point nearend = pr.at(m.tlo);
    ok = eig.info() == Eigen::Success && eig.eigenvalues().maxCoeff() < 0 && L > m.farlimit + margin &&
         L > nearend.L + margin;
  }
  if (!ok) {
    // The search ran to an end of the range: no maximum short of it.
    const double edge = 1e-6 * (m.thi - m.tlo);
    res.why = peak.t > m.thi - edge   ? m.highend
              : peak.t < m.tlo + edge ? m.lowend
                                      : "no maximum likelihood estimate: the likelihood has no interior maximum";
    return res;
  }
  // Inverse observed information of the free parameters.
  const Jet& j = J;
  const auto d = static_cast<Eigen::Index>(all.size());
  MatF info(d, d);
  for (Eigen::Index r = 0; r < d; ++r)
    for (Eigen::Index c = 0; c < d; ++c) info(r, c) = -j.h(all[r], all[c]);
  const MatF cov = info.inverse();
  for (Eigen::Index r = 0; r < d; ++r)
    for (Eigen::Index c = 0; c < d; ++c) res.cov(all[r], all[c]) = cov(r, c);
  res.para = {p(0), p(1), p(2)};
  return res;
}

}  // namespace

Result profilefit(const Model& m) {
  Result res;
  std::vector<int> all, others;
  for (int j = 0; j < 3; ++j)
    if (m.free[static_cast<size_t>(j)]) {
      all.push_back(j);
      if (j != m.prof) others.push_back(j);
    }
  Profile pr{m, others, {}};

  // 1. From the PWM fit, steps growing by 1.6 uphill until the profile falls
  //    (a bracket) or the range ends.
  const double t0 = std::isfinite(m.t0) ? std::clamp(m.t0, m.tlo, m.thi) : (m.tlo + m.thi) / 2;
  const double h0 = (m.thi - m.tlo) / 50;
  Point c = pr.at(t0);
  Point lo = pr.at(std::max(m.tlo, t0 - h0)), hi = pr.at(std::min(m.thi, t0 + h0));
  const double dir = hi.L >= lo.L ? 1 : -1;
  double h = h0;
  for (int pass = 0; pass < 60; ++pass) {
    Point& ahead = dir > 0 ? hi : lo;
    if (ahead.L <= c.L || ahead.t == (dir > 0 ? m.thi : m.tlo)) break;
    (dir > 0 ? lo : hi) = c;
    c = ahead;
    h *= 1.6;
    ahead = pr.at(std::clamp(c.t + dir * h, m.tlo, m.thi));
  }
  // 2. Without a bracket (the climb reached an end of the range) a coarse
  //    grid looks for an interior maximum elsewhere.
  int best = interiormax(pr.pts);
  if (best < 0) {
    for (int i = 0; i < m.ngrid; ++i) pr.at(m.tlo + (m.thi - m.tlo) * i / (m.ngrid - 1));
    best = interiormax(pr.pts);
  }
  // 3. Brent's method between the neighbours of the maximum, then the polish;
  //    where that is no interior maximum, the coarse grid's best other one.
  if (best >= 0) {
    res = refine(m, pr, best, others, all);
    if (!std::isfinite(res.para[0]) && pr.pts.size() < static_cast<size_t>(m.ngrid)) {
      const double tried = pr.pts[static_cast<size_t>(best)].t;
      for (int i = 0; i < m.ngrid; ++i) pr.at(m.tlo + (m.thi - m.tlo) * i / (m.ngrid - 1));
      best = interiormax(pr.pts);
      if (best >= 0 && std::abs(pr.pts[static_cast<size_t>(best)].t - tried) > 1e-9)
        res = refine(m, pr, best, others, all);
    }
    if (std::isfinite(res.para[0]) || res.why == m.lowend || res.why == m.highend) return res;
  }
  // No interior maximum: the reason from where the highest profile value lies.
  int top = -1;
  for (size_t i = 0; i < pr.pts.size(); ++i)
    if (std::isfinite(pr.pts[i].L) && (top < 0 || pr.pts[i].L > pr.pts[static_cast<size_t>(top)].L))
      top = static_cast<int>(i);
  if (top < 0)
    res.why = "no maximum likelihood estimate: no parameters put every observation inside the support";
  else if (top == 0)
    res.why = m.lowend;
  else if (top + 1 == static_cast<int>(pr.pts.size()))
    res.why = m.highend;
  else
    res.why = "no maximum likelihood estimate: the likelihood has no interior maximum";
  return res;
}

namespace {

// Polishes para in place (every free parameter, to a unit-free score of
// 1e-12 or as far as rounding lets the likelihood rise) and says whether it
// is then a maximum: finite, with a negative definite Hessian.
bool polishedmaximum(const Model& m, Vec& para) {
  std::vector<int> all;
  for (int j = 0; j < 3; ++j)
    if (m.free[static_cast<size_t>(j)]) all.push_back(j);
  P3 p(para[0], para[1], para[2]);
  Jet J;
  const double L = climb(m, p, all, polishpass, 1e-12, &J);
  if (!std::isfinite(L) || !p.allFinite()) return false;
  const Local q = local(m, J, p, all);
  if (!q.g.allFinite() || !negativedefinite(q)) return false;
  para = {p(0), p(1), p(2)};
  return true;
}

}  // namespace

bool ismaximum(const Model& m, const Vec& para) {
  std::vector<int> all;
  for (int j = 0; j < 3; ++j)
    if (m.free[static_cast<size_t>(j)]) all.push_back(j);
  const P3 p(para[0], para[1], para[2]);
  const Jet J = m.jet(p);
  return std::isfinite(J.v) && negativedefinite(local(m, J, p, all));
}

Sample describe(const Vec& obs) {
  Sample s{static_cast<double>(obs.size()), 0, 0, 0, 0, NaN, Inf, -Inf, 1};
  Vec x = obs;
  std::sort(x.begin(), x.end());
  double m3 = 0, b1 = 0, b2 = 0;
  for (double v : x) s.mean += v / s.n;
  for (size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - s.mean, r = static_cast<double>(i);
    s.sd += d * d;
    m3 += d * d * d;
    b1 += x[i] * r / (s.n - 1) / s.n;
    b2 += x[i] * r * (r - 1) / ((s.n - 1) * (s.n - 2)) / s.n;
  }
  s.sd = std::sqrt(s.sd / (s.n - 1));
  s.l1 = s.mean;
  s.l2 = 2 * b1 - s.mean;
  s.t3 = (6 * b2 - 6 * b1 + s.mean) / s.l2;
  if (!x.empty()) s.xmin = x.front(), s.xmax = x.back();
  s.skewsign = m3 < 0 ? -1 : 1;
  return s;
}

namespace {

// The blocks of a pooled sample as vectors of their own, for the families'
// log-likelihoods.
std::shared_ptr<const std::vector<Vec>> partsof(const Vec& obs) {
  auto parts = std::make_shared<std::vector<Vec>>();
  for (const auto b : num::blocks(obs)) parts->emplace_back(b.begin(), b.end());
  return parts;
}

}  // namespace

std::function<double(const P3&)> loglikof(const Vec& obs, LogLik f) {
  if (obs.size() <= num::block) return [&obs, f](const P3& p) { return f(obs, p(0), p(1), p(2)); };
  return [parts = partsof(obs), f](const P3& p) {
    return num::partsum<double>(parts->size(), [&](size_t i) { return f((*parts)[i], p(0), p(1), p(2)); });
  };
}

std::function<Jet(const P3&)> jetof(const Vec& obs, LogLikJet fj) {
  auto jet = [fj](const Vec& x, const P3& p) { return fj(x, Jet::var(p(0), 0), Jet::var(p(1), 1), Jet::var(p(2), 2)); };
  if (obs.size() <= num::block) return [&obs, jet](const P3& p) { return jet(obs, p); };
  return [parts = partsof(obs), jet](const P3& p) {
    return num::partsum<Jet>(parts->size(), [&](size_t i) { return jet((*parts)[i], p); });
  };
}

Model boundmodel(const Vec& obs, const Sample& s, LogLik f, LogLikJet fj, BoundStart start, const Ends& ends,
                 double pwmbound, double side, std::function<P3(const P3&)> sizes) {
  Model m;
  m.n = s.n;
  m.loglik = loglikof(obs, f);
  m.jet = jetof(obs, fj);
  m.prof = 0;
  m.tlo = std::log(1e-7);
  m.thi = std::log(1e4);
  m.ngrid = 48;
  const double edge = side > 0 ? s.xmin : s.xmax;
  m.param = [edge, side, sd = s.sd](double t) { return edge - side * sd * std::exp(t); };
  m.t0 = std::log(side * (edge - pwmbound) / s.sd);  // NaN where the PWM bound is on the wrong side
  m.start = [&obs, s, start, p = m.param](double t) { return start(obs, s, p(t)); };
  if (sizes)
    m.scale = sizes;
  else
    m.scale = [sd = s.sd](const P3& p) { return P3(sd, std::abs(p(1)), std::abs(p(2))); };
  m.lowend = ends.nearend;
  m.highend = ends.farend;
  return m;
}

double normallimit(const Vec& obs) {
  const double n = static_cast<double>(obs.size());
  double mean = 0, v = 0;
  for (const double x : obs) mean += x / n;
  for (const double x : obs) v += (x - mean) * (x - mean) / n;
  return -0.5 * n * (std::log(2 * 3.141592653589793 * v) + 1);
}

Jet lgamma(const Jet& a) {
  return chain(a, lgamma(a.v), boost::math::digamma(a.v, num::Quiet()), boost::math::trigamma(a.v, num::Quiet()));
}

double lgamma(double a) { return boost::math::lgamma(a, num::Quiet()); }

MlFit twostage(MlFit first, const std::function<Model()>& model, std::string_view name, int kk,
               ReportSink& out) {
  bool failed = first.para.size() != 3;
  for (double v : first.para) failed = failed || !std::isfinite(v);
  // A first stage that converged to a saddle point of the likelihood failed.
  // The Newton point is polished to a tight unit-free score first: on a
  // nearly flat ridge its Hessian's sign can flip within the Newton tolerance.
  const Model mod = model();
  failed = failed || !polishedmaximum(mod, first.para);
  if (!failed) {
    first.stage = 1;
  } else {
    first.para = {NaN, NaN, NaN};  // a failed fit is NaN throughout
    if (robust()) {
      const Result r = profilefit(mod);
      if (std::isfinite(r.para[0]) && std::isfinite(r.para[1]) && std::isfinite(r.para[2])) {
        first.para = r.para;
        first.stp = observedstp(r.cov);
        first.stage = 2;
      } else {
        first.why = r.why;
      }
    }
  }
  printmlfit(out, name, first, kk);
  return first;
}

void setrobust(bool on) { robuston = on; }
bool robust() { return robuston; }

}  // namespace zorv::ml

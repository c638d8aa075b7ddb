#include "trend/nsgev.hpp"

#include <algorithm>
#include <array>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <functional>
#include <numeric>
#include <stdexcept>

#include "distributions/family.hpp"
#include "distributions/gev.hpp"
#include "distributions/jet.hpp"
#include "distributions/profile.hpp"

namespace zorv::trend {

namespace {

using J = ml::JetN<5>;
using M5 = Eigen::Matrix<double, 5, 5>;
using Idx = std::vector<int>;

constexpr int climbpass = 100;   // Newton passes of a climb
constexpr int halvings = 40;     // halvings of a step that lowers the likelihood
constexpr double scoretol = 1e-7;  // accepted maximum: unit-free score below this
constexpr double kgrid[2] = {-1.2, 0.99};  // shape range of the second stage

// (e^v - 1)/v; below |v| = 0.01 its series keeps every digit (v = k log y).
template <class T>
T expm1x(const T& v) {
  if (std::abs(ml::value(v)) < 0.01) {
    T s = T(1.0 / 362880);
    for (int j = 8; j >= 1; --j) s = s * v + 1.0 / std::tgamma(j + 1.0);  // sum v^i/(i+1)!
    return s;
  }
  if constexpr (std::is_same_v<T, double>)
    return std::expm1(v) / v;
  else
    return chain(v, std::expm1(v.v), std::exp(v.v), std::exp(v.v)) / v;
}

// Log-likelihood at theta = (b0, b1, c0, c1, k) on the scaled covariate s;
// -inf where an observation leaves the support.
template <class T>
T loglik(const Vec& x, const Vec& s, const std::array<T, 5>& th) {
  const T& k = th[4];
  const T ik = 1.0 / k;  // used only where |k z| >= 0.01, so never at k = 0
  T L(0.0);
  for (size_t i = 0; i < x.size(); ++i) {
    const T u = th[0] + th[1] * s[i];
    const T la = th[2] + th[3] * s[i];
    const T z = (x[i] - u) * exp(-la);
    if (!(1 - ml::value(k) * ml::value(z) > 0) || !std::isfinite(ml::value(la))) return T(-Inf);
    const T y = ml::ylog(k, ik, z);
    L = L - (la + (1 - k) * y + exp(-y));
  }
  return L;
}

// A log-likelihood in five coordinates (the fit's, or a profile's), as a
// value and as a jet, with the unit-free sizes of the coordinates.
struct Objective {
  std::function<double(const P5&)> value;
  std::function<J(const P5&)> jet;
  std::function<P5(const P5&)> size;
  double n = 1;
};

std::array<double, 5> arr(const P5& p) { return {p(0), p(1), p(2), p(3), p(4)}; }
std::array<J, 5> jarr(const P5& p) {
  return {J::var(p(0), 0), J::var(p(1), 1), J::var(p(2), 2), J::var(p(3), 3), J::var(p(4), 4)};
}

struct Local {
  Eigen::VectorXd g;
  Eigen::MatrixXd H;
};
Local local(const Objective& f, const P5& p, const Idx& idx) {
  const J j = f.jet(p);
  const P5 sz = f.size(p);
  const auto d = static_cast<Eigen::Index>(idx.size());
  Local r{Eigen::VectorXd(d), Eigen::MatrixXd(d, d)};
  for (Eigen::Index a = 0; a < d; ++a) {
    r.g(a) = j.g(idx[a]) * sz(idx[a]) / f.n;
    for (Eigen::Index b = 0; b < d; ++b) r.H(a, b) = j.h(idx[a], idx[b]) * sz(idx[a]) * sz(idx[b]) / f.n;
  }
  return r;
}

// Damped Newton on the coordinates idx, as the stationary second stage climbs:
// a Newton step where the unit-free Hessian is negative definite, else a
// gradient step, at most one unit long, halved until the likelihood does not
// fall. Ends on the score tolerance, a stall or the pass bound.
double climb(const Objective& f, P5& p, const Idx& idx, double tol = 1e-10) {
  double L = f.value(p);
  if (!std::isfinite(L) || idx.empty()) return std::isfinite(L) ? L : -Inf;
  for (int pass = 0; pass < climbpass; ++pass) {
    const Local q = local(f, p, idx);
    if (!q.g.allFinite() || !q.H.allFinite() || q.g.cwiseAbs().maxCoeff() < tol) break;
    const Eigen::LLT<Eigen::MatrixXd> llt(-q.H);
    const bool newton = llt.info() == Eigen::Success;
    Eigen::VectorXd step = newton ? Eigen::VectorXd(llt.solve(q.g)) : q.g;
    if (!step.allFinite()) break;
    if (step.norm() > 1) step /= step.norm();
    const P5 sz = f.size(p);
    bool moved = false;
    for (int h = 0; h < halvings && !moved; ++h, step *= 0.5) {
      P5 t = p;
      for (size_t a = 0; a < idx.size(); ++a) t(idx[a]) += step(static_cast<Eigen::Index>(a)) * sz(idx[a]);
      const double Lt = f.value(t);
      if (std::isfinite(Lt) && (Lt >= L || (newton && step.norm() < 1e-4))) {
        moved = t != p;
        p = t;
        L = Lt;
      }
    }
    if (!moved) break;
  }
  return L;
}

// Whether p is an interior maximum in the coordinates idx.
bool ismax(const Objective& f, const P5& p, const Idx& idx) {
  if (!std::isfinite(f.value(p))) return false;
  const Local q = local(f, p, idx);
  if (!q.g.allFinite() || !q.H.allFinite() || q.g.cwiseAbs().maxCoeff() > scoretol) return false;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(q.H);
  return eig.info() == Eigen::Success && eig.eigenvalues().maxCoeff() < -1e-9;
}

// Makes p feasible: the shape halved towards 0 (where the support is the
// whole line), then the scale widened.
bool repair(const Objective& f, P5& p, bool kfree) {
  for (int h = 0; h < 60 && !std::isfinite(f.value(p)); ++h) {
    if (kfree && h < 40)
      p(4) = h < 39 ? p(4) / 2 : 0;
    else
      p(2) += std::log(2.0);
  }
  return std::isfinite(f.value(p));
}

struct Prepared {
  Vec x, s;
  double centre = 0, spread = 1;
  std::string why;
};

Prepared prepare(const NsData& d, const NsModel& m) {
  Prepared p;
  for (size_t i = 0; i < d.x.size(); ++i)
    if (std::isfinite(d.x[i]) && (m.stationary() || (i < d.cov.size() && std::isfinite(d.cov[i])))) {
      p.x.push_back(d.x[i]);
      p.s.push_back(m.stationary() ? 0.0 : d.cov[i]);
    }
  if (!m.stationary()) {
    const double n = static_cast<double>(p.s.size());
    p.centre = std::accumulate(p.s.begin(), p.s.end(), 0.0) / std::max(n, 1.0);
    double v = 0;
    for (double c : p.s) v += (c - p.centre) * (c - p.centre);
    p.spread = std::sqrt(v / std::max(n - 1, 1.0));
    if (!(p.spread > 0)) p.why = "the covariate " + m.covariate + " does not vary over the record";
    for (double& c : p.s) c = (c - p.centre) / p.spread;
  }
  return p;
}

Objective objective(const Prepared& pr) {
  Objective f;
  f.value = [&pr](const P5& p) { return loglik(pr.x, pr.s, arr(p)); };
  f.jet = [&pr](const P5& p) { return loglik(pr.x, pr.s, jarr(p)); };
  f.size = [](const P5& p) {
    const double a = std::exp(p(2));
    return P5(a, a, 1, 1, 1);
  };
  f.n = static_cast<double>(pr.x.size());
  return f;
}

// The map from the fit's coordinates to mu0, mu1, phi0, phi1, k with
// t = cov - origin:  mu0 = b0 + b1 (origin - centre)/spread, mu1 = b1/spread.
M5 tomodel(double origin, double centre, double spread) {
  M5 A = M5::Identity();
  const double o = (origin - centre) / spread;
  A(0, 1) = o;
  A(1, 1) = 1 / spread;
  A(2, 3) = o;
  A(3, 3) = 1 / spread;
  return A;
}

Idx freeidx(const bool (&free)[5]) {
  Idx idx;
  for (int i = 0; i < 5; ++i)
    if (free[i]) idx.push_back(i);
  return idx;
}

// The second stage: the profile over k on [-1.2, 0.99], the other free
// coordinates climbed at each k from the nearest point done; Brent's method
// about the best interior grid point, then Newton on everything.
bool profileoverk(const Objective& f, P5& th, const Idx& all, std::string& why) {
  Idx others;
  for (int i : all)
    if (i != 4) others.push_back(i);
  constexpr int ngrid = 45;
  std::vector<double> ks(ngrid), Ls(ngrid, -Inf);
  std::vector<P5> ps(ngrid, th);
  P5 warm = th;
  auto at = [&](double k, P5 start) {
    start(4) = k;
    if (!repair(f, start, false)) return std::pair<double, P5>{-Inf, start};
    const double L = climb(f, start, others, 1e-9);
    return std::pair<double, P5>{L, start};
  };
  for (int i = 0; i < ngrid; ++i) {
    ks[i] = kgrid[0] + (kgrid[1] - kgrid[0]) * i / (ngrid - 1);
    auto [L, p] = at(ks[i], warm);
    auto [L2, p2] = at(ks[i], th);  // and from the first stage's start
    if (L2 > L) L = L2, p = p2;
    Ls[i] = L;
    ps[i] = p;
    if (std::isfinite(L)) warm = p;
  }
  int best = -1;
  for (int i = 1; i + 1 < ngrid; ++i)
    if (std::isfinite(Ls[i]) && Ls[i] > Ls[i - 1] && Ls[i] >= Ls[i + 1] && (best < 0 || Ls[i] > Ls[best])) best = i;
  if (best < 0) {
    const auto top = std::max_element(Ls.begin(), Ls.end()) - Ls.begin();
    why = !std::isfinite(Ls[top]) ? "no maximum likelihood estimate: no parameters put every value inside the support"
          : top == ngrid - 1       ? ml::nearupper
          : top == 0 ? "no maximum likelihood estimate: the likelihood rises without an interior maximum as the "
                       "shape falls below -1.2"
                     : "no maximum likelihood estimate: the likelihood has no interior maximum";
    return false;
  }
  P5 peak = ps[best];
  double peakL = Ls[best];
  auto neg = [&](double k) {
    auto [L, p] = at(k, peak);
    if (L > peakL) peakL = L, peak = p;
    return std::isfinite(L) ? -L : Inf;
  };
  std::uintmax_t iters = 30;
  boost::math::tools::brent_find_minima(neg, ks[best - 1], ks[best + 1], 30, iters);
  climb(f, peak, all, 1e-12);
  if (!ismax(f, peak, all)) {
    why = "no maximum likelihood estimate: the likelihood has no interior maximum";
    return false;
  }
  th = peak;
  return true;
}

// t = cov - origin: year models from the origin asked for or the first year, covariates as they stand.
double originof(const NsData& d, const NsModel& model) {
  if (model.covariate != "year" || model.stationary()) return 0;
  if (std::isfinite(model.origin)) return model.origin;
  return d.years.empty() ? 0.0 : static_cast<double>(d.years.front());
}

NsFit fitfrom(const NsData& d, const NsModel& model, P5 th, const bool (&free)[5]) {
  NsFit fit;
  fit.model = model;
  std::copy(std::begin(free), std::end(free), std::begin(fit.free));
  const Prepared pr = prepare(d, model);
  fit.centre = pr.centre;
  fit.spread = pr.spread;
  fit.origin = originof(d, model);
  if (!pr.why.empty()) {
    fit.why = pr.why;
    return fit;
  }
  const Idx all = freeidx(free);
  if (pr.x.size() < all.size() + 2) {
    fit.why = "too few values (" + std::to_string(pr.x.size()) + ") for " + std::to_string(all.size()) +
              " parameters";
    return fit;
  }
  const Objective f = objective(pr);
  if (!repair(f, th, free[4])) {
    fit.why = "no maximum likelihood estimate: no parameters put every value inside the support";
    return fit;
  }
  // First stage: Newton from the start; second: the profile over k.
  P5 first = th;
  climb(f, first, all, 1e-12);
  if (ismax(f, first, all)) {
    th = first;
    fit.stage = 1;
  } else if (free[4] && ml::robust() && profileoverk(f, th, all, fit.why)) {
    fit.stage = 2;
  } else {
    if (fit.why.empty()) fit.why = "no maximum likelihood estimate: the Newton iteration found no maximum";
    return fit;
  }
  fit.theta = th;
  fit.nllh = -f.value(th);
  // Covariance: the inverse observed information of the free coordinates.
  const J j = f.jet(th);
  const auto n = static_cast<Eigen::Index>(all.size());
  Eigen::MatrixXd info(n, n);
  for (Eigen::Index r = 0; r < n; ++r)
    for (Eigen::Index c = 0; c < n; ++c) info(r, c) = -j.h(all[r], all[c]);
  const Eigen::MatrixXd inv = info.inverse();
  for (Eigen::Index r = 0; r < n; ++r)
    for (Eigen::Index c = 0; c < n; ++c) fit.thcov(all[r], all[c]) = inv(r, c);
  const M5 A = tomodel(fit.origin, fit.centre, fit.spread);
  fit.para = A * th;
  fit.cov = A * fit.thcov * A.transpose();
  return fit;
}

// The stationary start: the PWM fit (u, log alpha, k).
P5 pwmstart(const NsData& d) {
  Vec x;
  for (double v : d.x)
    if (std::isfinite(v)) x.push_back(v);
  if (x.size() < 3) return P5::Constant(NaN);
  const Vec p = ml::pwmfit(gevfit, ml::describe(x));
  const ml::Sample s = ml::describe(x);
  if (p.size() == 3 && std::isfinite(p[0]) && p[1] > 0 && std::isfinite(p[2])) return P5(p[0], 0, std::log(p[1]), 0, p[2]);
  return P5(s.mean - 0.45 * s.sd, 0, std::log(0.78 * s.sd), 0, 0);  // Gumbel by moments
}

}  // namespace

void dropzeros(NsData& d) {
  NsData kept;
  kept.zeros = d.zeros;
  for (size_t i = 0; i < d.x.size(); ++i) {
    if (d.x[i] == 0) {
      ++kept.zeros;
      continue;
    }
    kept.x.push_back(d.x[i]);
    kept.years.push_back(d.years[i]);
    kept.cov.push_back(d.cov[i]);
  }
  d = std::move(kept);
}

NsData nsdata(const records::Station& st, const std::string& covariate) {
  if (!st.years_known) throw std::invalid_argument("station " + st.id + ": the record has no years");
  size_t col = 0;
  const bool year = covariate == "year";
  if (!year) {
    const auto it = std::find(st.covariate_names.begin(), st.covariate_names.end(), covariate);
    if (it == st.covariate_names.end()) {
      std::string names;
      for (const auto& n : st.covariate_names) names += (names.empty() ? "" : ", ") + n;
      throw std::invalid_argument("station " + st.id + " has no covariate '" + covariate + "'" +
                                  (names.empty() ? std::string(" (it has none)") : " (it has " + names + ")"));
    }
    col = static_cast<size_t>(it - st.covariate_names.begin());
  }
  NsData d;
  const records::Systematic sys = records::systematic(st);
  for (const auto& o : st.obs) {
    // The systematic values only, matched by year.
    const auto at = std::find(sys.years.begin(), sys.years.end(), o.year);
    if (at == sys.years.end() || o.year == records::kNoYear) continue;
    const double v = sys.values[static_cast<size_t>(at - sys.years.begin())];
    if (!std::isfinite(v)) continue;
    d.x.push_back(v);
    d.years.push_back(o.year);
    d.cov.push_back(year ? o.year : (col < o.covariates.size() ? o.covariates[col] : NaN));
  }
  return d;
}

std::string NsModel::name() const {
  if (stationary()) return "gev";
  std::string s = "gev(";
  if (location) s += "mu~" + covariate;
  if (scale) s += std::string(location ? ", " : "") + "log sigma~" + covariate;
  return s + ")";
}

int NsFit::nparams() const { return static_cast<int>(std::count(std::begin(free), std::end(free), true)); }

double NsFit::se(int i) const { return free[i] && ok() ? std::sqrt(cov(i, i)) : NaN; }

double nsnllh(const NsData& d, double origin, const P5& para) {
  double L = 0;
  for (size_t i = 0; i < d.x.size(); ++i) {
    const double t = d.cov[i] - origin;
    const double u = para(0) + para(1) * t, a = std::exp(para(2) + para(3) * t), k = para(4);
    const double z = (d.x[i] - u) / a;
    if (!(1 - k * z > 0)) return Inf;
    const double y = std::abs(k) < 1e-7 ? z : -std::log1p(-k * z) / k;
    L += std::log(a) + (1 - k) * y + std::exp(-y);
  }
  return L;
}

NsFit nsfit(const NsData& d, const NsModel& model) { return nscompare(d, model).fit; }

NsFit nsfitheld(const NsData& d, const NsModel& model, const P5& para, const bool (&free)[5]) {
  // Held values map to the fit's coordinates through the same centring.
  const Prepared pr = prepare(d, model);
  const double origin = originof(d, model);
  P5 start = para;
  const NsFit st = nsfit(d, {});
  for (int i = 0; i < 5; ++i)
    if (free[i] && st.ok()) start(i) = (i == 1 || i == 3) ? 0 : st.para(i);
  const P5 th = tomodel(origin, pr.centre, pr.spread).inverse() * start;
  return fitfrom(d, model, th, free);
}

Level effectivelevel(const NsData& d, const NsFit& f, double c, double T, bool profile) {
  Level lv;
  lv.c = c;
  lv.T = T;
  if (!f.ok() || !(T > 1)) return lv;
  const double p0 = d.p0(), P = 1 / T / (1 - p0);  // exceedance probability of the non-zero flows' fit
  if (zeroflowat(1 - 1 / T, p0)) {
    lv.q = lv.se = lv.lower = lv.upper = lv.plower = lv.pupper = 0;  // a zero flow
    return lv;
  }
  const double s0 = (c - f.centre) / f.spread;
  const double y = -std::log1p(-P), Ly = std::log(y);  // y_p = -log(1 - P)
  // z = u + alpha (1 - y^k)/k = u - alpha log(y) (e^{k log y} - 1)/(k log y).
  auto level = [&](const auto& th) { return th[0] + th[1] * s0 - exp(th[2] + th[3] * s0) * Ly * expm1x(th[4] * Ly); };
  const J z = level(jarr(f.theta));
  lv.q = z.v;
  const Eigen::Matrix<double, 5, 1> g = z.grad();
  // dz/dp0 = dz/dlog y * dlog y/dP * dP/dp0 = -alpha y^k * 1/(y (1 - P)) * P/(1 - p0).
  const double dzdp0 = p0 > 0 ? -f.alpha(c - f.origin) * std::exp(f.para(4) * Ly) / (y * (1 - P)) * P / (1 - p0) : 0;
  const double n = double(d.x.size()) + d.zeros;
  lv.se = std::sqrt(g.dot(f.thcov * g) + dzdp0 * dzdp0 * p0 * (1 - p0) / n);
  const double zc = boost::math::quantile(boost::math::normal(), 0.975);
  lv.lower = lv.q - zc * lv.se;
  lv.upper = lv.q + zc * lv.se;
  if (!profile || !std::isfinite(lv.se) || !(lv.se > 0)) return lv;

  // Profile: coordinates (z, b1, c0, c1, k) with b0 = z - b1 s0 + alpha(s0) log(y) expm1x(k log y).
  const Prepared pr = prepare(d, f.model);
  auto b0of = [&](const auto& q) { return q[0] - q[1] * s0 + exp(q[2] + q[3] * s0) * Ly * expm1x(q[4] * Ly); };
  Objective obj;
  obj.value = [&](const P5& p) {
    auto q = arr(p);
    std::array<double, 5> th = q;
    th[0] = b0of(q);
    return loglik(pr.x, pr.s, th);
  };
  obj.jet = [&](const P5& p) {
    auto q = jarr(p);
    std::array<J, 5> th = q;
    th[0] = b0of(q);
    return loglik(pr.x, pr.s, th);
  };
  obj.size = [](const P5& p) {
    const double a = std::exp(p(2));
    return P5(a, a, 1, 1, 1);
  };
  obj.n = static_cast<double>(pr.x.size());
  Idx others;
  for (int i = 1; i < 5; ++i)
    if (f.free[i]) others.push_back(i);
  const double Lhat = -f.nllh;
  const double crit = boost::math::quantile(boost::math::chi_squared(1), 0.95);
  P5 q0 = f.theta;
  q0(0) = lv.q;
  std::vector<std::pair<double, P5>> done{{lv.q, q0}};
  // 2 (l^ - l_prof(z)) - crit, climbed from the nearest points done; NaN
  // where no climb ends at a maximum (a stalled climb would make the
  // interval too narrow).
  auto dev = [&](double zv) {
    std::vector<size_t> order(done.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::abs(done[a].first - zv) < std::abs(done[b].first - zv);
    });
    double best = -Inf;
    P5 bestp;
    for (size_t m = 0; m < std::min<size_t>(3, order.size()); ++m) {
      P5 p = done[order[m]].second;
      p(0) = zv;
      if (!repair(obj, p, f.free[4])) continue;
      const double L = climb(obj, p, others, 1e-10);
      if (!std::isfinite(L) || local(obj, p, others).g.cwiseAbs().maxCoeff() > 1e-6) continue;
      if (L > best) best = L, bestp = p;
      if (m == 0) break;  // the nearest start reached a maximum
    }
    if (!std::isfinite(best)) return NaN;
    done.emplace_back(zv, bestp);
    return 2 * (Lhat - best) - crit;
  };
  struct Unknown {};
  for (int side : {-1, 1}) {
    // Steps out from the estimate until the deviance passes the level; where
    // a step finds no maximum, halves back towards the last one that did, and
    // the next step grows from the step taken (not the one tried), so a
    // profile that stops finding maxima ends in a bounded number of climbs.
    double a = lv.q, fa = -crit, b = NaN, fb = NaN, h = lv.se;
    for (int pass = 0, climbs = 0; pass < 40 && climbs < 200 && !std::isfinite(b); ++pass) {
      double t = a + side * h, ft = dev(t);
      ++climbs;
      for (int back = 0; back < 30 && std::isnan(ft) && climbs < 200; ++back, ++climbs) t = (a + t) / 2, ft = dev(t);
      if (std::isnan(ft)) break;
      if (ft > 0) {
        b = t, fb = ft;
      } else {
        h = 1.5 * std::abs(t - a);
        a = t, fa = ft;
      }
    }
    if (!(std::isfinite(fb) && fb > 0 && fa < 0)) continue;
    auto f0 = [&](double zv) {
      const double d = dev(zv);
      if (std::isnan(d)) throw Unknown{};
      return d;
    };
    try {
      std::uintmax_t iters = 60;
      const auto r = boost::math::tools::toms748_solve(f0, std::min(a, b), std::max(a, b), a < b ? fa : fb,
                                                       a < b ? fb : fa,
                                                       boost::math::tools::eps_tolerance<double>(40), iters);
      (side < 0 ? lv.plower : lv.pupper) = (r.first + r.second) / 2;
    } catch (const Unknown&) {
    }
  }
  return lv;
}

NsComparison nscompare(const NsData& d, const NsModel& model) {
  NsComparison c;
  const bool sfree[5] = {true, false, true, false, true};
  c.stationary = fitfrom(d, {}, pwmstart(d), sfree);
  if (c.stationary.ok()) c.stationary_aic = 2 * c.stationary.nllh + 2 * c.stationary.nparams();
  if (model.stationary()) {
    c.fit = c.stationary;
    c.aic = c.stationary_aic;
    return c;
  }
  if (!c.stationary.ok()) {
    c.fit.model = model;
    c.fit.why = "the stationary fit it starts from failed: " + c.stationary.why;
    return c;
  }
  const bool free[5] = {true, model.location, true, model.scale, true};
  P5 th = c.stationary.theta;
  th(1) = th(3) = 0;
  c.fit = fitfrom(d, model, th, free);
  if (!c.fit.ok()) return c;
  c.df = model.location + model.scale;
  c.aic = 2 * c.fit.nllh + 2 * c.fit.nparams();
  c.lr = std::max(0.0, 2 * (c.stationary.nllh - c.fit.nllh));
  c.lr_p = boost::math::cdf(boost::math::complement(boost::math::chi_squared(c.df), c.lr));
  return c;
}

}  // namespace zorv::trend

// Censored and historical maximum likelihood (censored.hpp).
#include "uncertainty/censored.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <set>

#include "distributions/family.hpp"
#include "distributions/gev.hpp"
#include "distributions/glg.hpp"
#include "distributions/normal.hpp"
#include "distributions/par.hpp"
#include "distributions/pe3.hpp"
#include "distributions/profile.hpp"
#include "distributions/wei.hpp"
#include "uncertainty/density.hpp"
#include "uncertainty/refit.hpp"

namespace zorv {

namespace {

constexpr int maxpass = 200;

double cdf(PpFn pp, const Vec& para, double x) {
  if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
  const Vec p = pp(para, Vec{x});
  return p.empty() ? NaN : std::clamp(p[0], 0.0, 1.0);
}

// The censored terms alone: -Inf where one of them is 0.
double censoredterms(PpFn pp, const Vec& para, const CensoredSample& s) {
  double l = 0;
  for (const auto& [c, count] : s.below) l += count * std::log(cdf(pp, para, c));
  for (double c : s.above) l += std::log1p(-cdf(pp, para, c));
  for (const auto& [a, b] : s.interval) l += std::log(cdf(pp, para, b) - cdf(pp, para, a));
  return std::isnan(l) ? -Inf : l;
}

PpFn ppof(std::string_view code) {
  const Family* f = family(code);
  return f ? f->pp : nullptr;
}

// Parameters fixed at their given value: the leading 0 of ln2 and gam.
std::vector<int> freeparams(std::string_view code, size_t size) {
  std::vector<int> v;
  for (size_t i = 0; i < size; ++i)
    if (!(i == 0 && (code == "ln2" || code == "gam"))) v.push_back(static_cast<int>(i));
  return v;
}

// Parameters on the scale of the flows (locations and bounds): their steps
// follow the spread of the values; the others follow their own size.
bool flowscale(std::string_view code, int i) {
  if (i != 0) return false;
  return code != "ln2" && code != "gam" && code != "lp3";
}

// Step sizes of the differences and unit-free sizes of the parameters.
Vec sizes(std::string_view code, const Vec& p, double spread) {
  Vec h(p.size());
  for (size_t i = 0; i < p.size(); ++i)
    h[i] = flowscale(code, static_cast<int>(i)) ? std::max(spread, 1e-3 * std::abs(p[i])) : std::max(std::abs(p[i]), 1e-2);
  return h;
}

// Value, gradient and Hessian of g over the free parameters by central
// differences with relative step 1e-4 (shrunk where a neighbour leaves the
// support); false when no step keeps every point finite.
bool differences(const std::function<double(const Vec&)>& g, const Vec& p, const std::vector<int>& fr, const Vec& size,
                 double& v, Eigen::VectorXd& grad, Eigen::MatrixXd& hess) {
  const auto d = static_cast<Eigen::Index>(fr.size());
  v = g(p);
  if (!std::isfinite(v)) return false;
  for (double rel = 1e-4; rel >= 1e-7; rel /= 10) {
    grad.setZero(d);
    hess.setZero(d, d);
    bool finite = true;
    auto at = [&](int i, double di, int j, double dj) {
      Vec q = p;
      q[static_cast<size_t>(i)] += di;
      if (j >= 0) q[static_cast<size_t>(j)] += dj;
      const double r = g(q);
      finite = finite && std::isfinite(r);
      return r;
    };
    for (Eigen::Index a = 0; a < d && finite; ++a) {
      const int i = fr[static_cast<size_t>(a)];
      const double hi = rel * size[static_cast<size_t>(i)];
      const double up = at(i, hi, -1, 0), dn = at(i, -hi, -1, 0);
      grad(a) = (up - dn) / (2 * hi);
      hess(a, a) = (up - 2 * v + dn) / (hi * hi);
      for (Eigen::Index b = 0; b < a && finite; ++b) {
        const int j = fr[static_cast<size_t>(b)];
        const double hj = rel * size[static_cast<size_t>(j)];
        const double pp = at(i, hi, j, hj), pm = at(i, hi, j, -hj), mp = at(i, -hi, j, hj), mm = at(i, -hi, j, -hj);
        hess(a, b) = hess(b, a) = (pp - pm - mp + mm) / (4 * hi * hj);
      }
    }
    if (finite) return true;
  }
  return false;
}

// The inverse observed information of the free parameters, in the family's
// order; false when the Hessian is not negative definite (no maximum).
bool information(const Eigen::MatrixXd& hess, const std::vector<int>& fr, size_t size, Eigen::MatrixXd& cov) {
  const Eigen::MatrixXd info = -hess;
  Eigen::LLT<Eigen::MatrixXd> llt(info);
  if (llt.info() != Eigen::Success) return false;
  const Eigen::MatrixXd inv = llt.solve(Eigen::MatrixXd::Identity(info.rows(), info.cols()));
  cov = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(size), static_cast<Eigen::Index>(size));
  for (size_t a = 0; a < fr.size(); ++a)
    for (size_t b = 0; b < fr.size(); ++b)
      cov(fr[a], fr[b]) = inv(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b));
  return true;
}

double spreadof(const CensoredSample& s) {
  Vec v = s.exact;
  for (const auto& [c, count] : s.below) v.push_back(c);
  for (double c : s.above) v.push_back(c);
  if (v.size() < 2) return 1;
  const double m = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
  double ss = 0;
  for (double x : v) ss += (x - m) * (x - m);
  const double sd = std::sqrt(ss / double(v.size() - 1));
  return sd > 0 ? sd : std::max(std::abs(m), 1.0);
}

// Stage 1: damped Newton on the free parameters, each step halved until the
// likelihood rises, the Hessian shifted towards its diagonal where it is not
// negative definite. Stops at a unit-free score below 1e-8 per year, on a
// stall, or at the pass bound.
CensoredFit newton(std::string_view code, const CensoredSample& s, Vec p) {
  CensoredFit r;
  r.para.assign(p.size(), NaN);
  const std::vector<int> fr = freeparams(code, p.size());
  const double spread = spreadof(s), years = std::max(1, s.years());
  auto g = [&](const Vec& q) { return censoredloglik(code, q, s); };
  double v = 0;
  Eigen::VectorXd grad;
  Eigen::MatrixXd hess;
  for (int pass = 0; pass < maxpass; ++pass) {
    const Vec size = sizes(code, p, spread);
    if (!differences(g, p, fr, size, v, grad, hess)) {
      r.why = "the censored likelihood is not finite near the start";
      return r;
    }
    double score = 0;
    for (size_t a = 0; a < fr.size(); ++a)
      score = std::max(score, std::abs(grad(static_cast<Eigen::Index>(a)) * size[static_cast<size_t>(fr[a])]));
    if (score < 1e-8 * years) {
      if (!information(hess, fr, p.size(), r.cov)) {
        r.why = "the censored likelihood has a saddle point here, not a maximum";
        return r;
      }
      r.para = p;
      r.loglik = v;
      r.stage = 1;
      return r;
    }
    // Newton step on unit-free parameters, shifted until the system is definite.
    const auto d = static_cast<Eigen::Index>(fr.size());
    Eigen::VectorXd sz(d);
    for (Eigen::Index a = 0; a < d; ++a) sz(a) = size[static_cast<size_t>(fr[static_cast<size_t>(a)])];
    const Eigen::MatrixXd A = -(sz.asDiagonal() * hess * sz.asDiagonal());
    const Eigen::VectorXd b = sz.asDiagonal() * grad;
    Eigen::VectorXd step;
    for (double shift = 0; shift < 1e8; shift = shift == 0 ? 1e-6 : shift * 10) {
      Eigen::MatrixXd M = A;
      M.diagonal().array() += shift * (A.diagonal().array().abs() + 1.0);
      Eigen::LLT<Eigen::MatrixXd> llt(M);
      if (llt.info() == Eigen::Success) {
        step = llt.solve(b);
        break;
      }
    }
    if (step.size() != d) {
      r.why = "the censored likelihood has no Newton step here";
      return r;
    }
    bool rose = false;
    for (int half = 0; half < 50 && !rose; ++half, step /= 2) {
      Vec q = p;
      for (Eigen::Index a = 0; a < d; ++a) q[static_cast<size_t>(fr[static_cast<size_t>(a)])] += step(a) * sz(a);
      const double w = g(q);
      if (std::isfinite(w) && w > v) {
        p = q;
        rose = true;
      }
    }
    if (!rose) {
      // No step rises: a maximum to the precision of the differences, or a stall.
      if (score < 1e-5 * years && information(hess, fr, p.size(), r.cov)) {
        r.para = p;
        r.loglik = v;
        r.stage = 1;
        return r;
      }
      r.why = "the Newton iteration of the censored likelihood stalled";
      return r;
    }
  }
  r.why = "the Newton iteration of the censored likelihood reached its pass bound";
  return r;
}

// A Pearson III start (gamma, alpha, beta) with the same mean and standard
// deviation and the opposite skewness, at least 0.2 in size.
Vec mirrored(const Vec& p) {
  const double mean = p[0] + p[1] * p[2], sd = std::abs(p[1]) * std::sqrt(p[2]);
  const double g = std::max(2 / std::sqrt(p[2]), 0.2) * (p[1] > 0 ? -1 : 1);
  const double beta = 4 / (g * g), alpha = (g > 0 ? 1 : -1) * sd / std::sqrt(beta);
  return {mean - alpha * beta, alpha, beta};
}

// The profile-likelihood search of the families that have one, on the exact
// values (logarithms for lp3); obs must outlive the model.
std::function<ml::Model(const Vec&)> searchof(std::string_view code) {
  if (code == "gev") return gevmodel;
  if (code == "glg") return glgmodel;
  if (code == "par") return parmodel;
  if (code == "pe3" || code == "lp3") return pe3model;
  if (code == "wei") return weimodel;
  if (code == "ln3") return ln3model;
  return nullptr;
}

// The censored terms' value and differenced derivatives added to a jet.
ml::Jet withterms(ml::Jet j, const std::function<double(const Vec&)>& terms, const ml::P3& p, const Vec& size) {
  double v = 0;
  Eigen::VectorXd grad;
  Eigen::MatrixXd hess;
  const Vec q{p(0), p(1), p(2)};
  if (!differences(terms, q, {0, 1, 2}, size, v, grad, hess)) {
    j.v = -Inf;
    return j;
  }
  j.v += v;
  for (int i = 0; i < 3; ++i) j.d[i] += grad(i);
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) j.s[ml::Jet::index(a, b)] += hess(a, b);
  return j;
}

// Stage 2: the family's search with the censored terms added to its likelihood.
CensoredFit search(std::string_view code, const CensoredSample& s) {
  CensoredFit r;
  r.para = {NaN, NaN, NaN};
  const auto model = searchof(code);
  const PpFn pp = ppof(code);
  if (!model || !pp) return r;
  Vec obs = s.exact;
  if (code == "lp3")
    for (double& x : obs) x = std::log(x);
  if (obs.size() < 3) return r;
  ml::Model m = model(obs);
  const auto exactll = m.loglik;
  const auto exactjet = m.jet;
  const double spread = spreadof(s);
  auto terms = [pp, &s](const Vec& q) { return censoredterms(pp, q, s); };
  m.loglik = [exactll, terms](const ml::P3& p) {
    const double e = exactll(p);
    return std::isfinite(e) ? e + terms(Vec{p(0), p(1), p(2)}) : e;
  };
  m.jet = [exactjet, terms, code, spread](const ml::P3& p) {
    const ml::Jet j = exactjet(p);
    if (!std::isfinite(j.v)) return j;
    return withterms(j, terms, p, sizes(code, Vec{p(0), p(1), p(2)}, spread));
  };
  m.n = s.years();
  const ml::Result res = ml::profilefit(m);
  r.why = res.why;
  if (std::isfinite(res.para[0]) && std::isfinite(res.para[1]) && std::isfinite(res.para[2])) {
    r.para = res.para;
    r.cov = res.cov;
    r.loglik = censoredloglik(code, r.para, s);
    r.stage = 2;
    r.why.clear();
  } else if (r.why.empty()) {
    r.why = "no maximum of the censored likelihood";
  }
  return r;
}

}  // namespace

CensoredSample censoredsample(const records::Station& st) {
  using records::Kind;
  CensoredSample s;
  std::set<int> seen;  // years with an observation or already counted below a threshold
  for (const records::Observation& o : st.obs) {
    if (o.kind == Kind::Missing || o.has("3")) continue;
    seen.insert(o.year);
    switch (o.kind) {
      case Kind::Exact: s.exact.push_back(o.value); break;
      case Kind::Below: s.below.emplace_back(o.high, 1); break;
      case Kind::Above: s.above.push_back(o.low); break;
      case Kind::Interval: s.interval.emplace_back(o.low, o.high); break;
      case Kind::Missing: break;
    }
  }
  for (const records::Threshold& t : st.thresholds) {
    if (t.start_year == records::kNoYear || t.end_year < t.start_year || !(t.lower > 0)) continue;
    int quiet = 0;
    for (int y = t.start_year; y <= t.end_year; ++y)
      if (seen.insert(y).second) ++quiet;
    if (quiet == 0) continue;
    auto same = std::find_if(s.below.begin(), s.below.end(), [&](const auto& b) { return b.first == t.lower; });
    if (same != s.below.end()) same->second += quiet;
    else s.below.emplace_back(t.lower, quiet);
  }
  return s;
}

int CensoredSample::years() const {
  int n = static_cast<int>(exact.size() + interval.size() + above.size());
  for (const auto& b : below) n += b.second;
  return n;
}

std::string CensoredSample::summary() const {
  auto part = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  size_t nb = 0;
  for (const auto& b : below) nb += static_cast<size_t>(b.second);
  std::string t = part(exact.size(), "exact value", "exact values");
  if (!interval.empty()) t += ", " + part(interval.size(), "interval", "intervals");
  if (nb > 0) t += ", " + part(nb, "year known below a value", "years known below a value");
  if (!above.empty()) t += ", " + part(above.size(), "value known above a value", "values known above a value");
  return t;
}

bool cancensor(std::string_view code) { return hasdensity(code) && ppof(code) != nullptr; }

double censoredloglik(std::string_view code, const Vec& para, const CensoredSample& s) {
  const PpFn pp = ppof(code);
  if (!pp || !hasdensity(code)) return NaN;
  const double e = loglik(code, para, s.exact);
  if (!std::isfinite(e)) return e;
  return e + censoredterms(pp, para, s);
}

CensoredFit censoredfit(std::string_view code, const CensoredSample& s, const Vec& start) {
  CensoredFit none;
  none.para.assign(start.empty() ? 3 : start.size(), NaN);
  if (!cancensor(code)) {
    none.why = "no censored likelihood for this distribution";
    return none;
  }
  Vec p = start;
  if (p.empty() || std::any_of(p.begin(), p.end(), [](double v) { return !std::isfinite(v); })) {
    const RecordFit f = fitrecord(FitSpec{family(code), 3, 2, 0, 1}, s.exact);
    p = f.para;
  }
  CensoredFit first;
  if (!p.empty() && std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); })) {
    first = newton(code, s, p);
    // Pearson III families: the skewness cannot change sign along the iteration
    // (the scale's sign flips through the normal limit), and the censored values
    // may pull it across: start also from the mirrored skewness, keep the higher maximum.
    if ((code == "pe3" || code == "lp3") && p.size() == 3) {
      const CensoredFit other = newton(code, s, mirrored(p));
      if (other.ok() && (!first.ok() || other.loglik > first.loglik)) first = other;
    }
  } else {
    first = none, first.why = "no start for the censored likelihood (the exact values cannot be fitted)";
  }
  if (first.ok() || !ml::robust()) return first;
  CensoredFit second = search(code, s);
  if (second.ok()) return second;
  if (second.why.empty() || !searchof(code)) return first;
  return second;
}

}  // namespace zorv

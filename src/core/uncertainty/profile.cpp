// Profile-likelihood intervals of the at-site quantiles of an ML fit.
//
// With the quantile at F held at Q, one parameter follows from the others:
// the location (x(F) = location + the rest), for ln2 and lp3 the log-space
// location (x(F) = e^location times the rest), for gam the scale. The
// profile is the likelihood maximised over the remaining one or two
// parameters by Nelder-Mead from a warm start; each end of the interval is
// bracketed by doubling steps away from the estimate, then bisected.
#include <algorithm>
#include <array>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <string_view>

#include "uncertainty/density.hpp"
#include "uncertainty/intervals.hpp"
#include "uncertainty/progress.hpp"

namespace zorv {

namespace {

enum class Solve { Add, LogAdd, Mul };

struct Rule {
  const char* code;
  int solved;       // the parameter that follows from Q
  Solve kind;
  int free[2];      // the parameters maximised over (-1: none)
};

const Rule rules[] = {
    {"gev", 0, Solve::Add, {1, 2}},    {"pe3", 0, Solve::Add, {1, 2}},   {"ln3", 0, Solve::Add, {1, 2}},
    {"glg", 0, Solve::Add, {1, 2}},    {"ev1", 0, Solve::Add, {1, -1}},  {"wei", 0, Solve::Add, {1, 2}},
    {"nrm", 0, Solve::Add, {1, -1}},   {"log", 0, Solve::Add, {1, -1}},  {"ln2", 1, Solve::LogAdd, {2, -1}},
    {"gam", 1, Solve::Mul, {2, -1}},   {"lp3", 0, Solve::LogAdd, {1, 2}},
};

const Rule* rulefor(std::string_view code) {
  for (const Rule& r : rules)
    if (code == r.code) return &r;
  return nullptr;
}

// The parameter vector with free values v whose quantile at F is Q, or false.
bool solvefor(const Family& fam, const Rule& rule, double F, double Q, Vec& p) {
  const auto s = static_cast<size_t>(rule.solved);
  p[s] = rule.kind == Solve::Mul ? 1.0 : 0.0;
  const double q0 = fam.q(Vec{F}, p, p).qs[0];
  if (!std::isfinite(q0)) return false;
  if (rule.kind == Solve::Add) p[s] = Q - q0;
  else if (!(Q > 0 && q0 > 0)) return false;
  else p[s] = rule.kind == Solve::LogAdd ? std::log(Q / q0) : Q / q0;
  return std::isfinite(p[s]);
}

// Nelder-Mead maximisation of g over d <= 2 variables from x (updated), with
// a pass bound and up to two restarts from the best point; returns the best
// value (-Inf when none is finite).
template <class G>
double neldermead(size_t d, std::array<double, 2>& x, G g) {
  using P = std::array<double, 2>;
  auto value = [&](const P& p) {
    const double v = g(p);
    return std::isnan(v) ? -Inf : v;
  };
  const size_t m = d + 1, w = d;  // vertices; the worst one after sorting
  double best = value(x);
  for (int restart = 0; restart < 3; ++restart) {
    std::array<P, 3> s{};
    std::array<double, 3> v{};
    for (size_t i = 0; i < m; ++i) {
      s[i] = x;
      if (i > 0) s[i][i - 1] += (restart == 0 ? 0.1 : 0.01) * (x[i - 1] != 0 ? std::abs(x[i - 1]) : 1.0);
      v[i] = value(s[i]);
    }
    for (int pass = 0; pass < 1000; ++pass) {
      for (size_t i = 0; i < m; ++i)  // s[0] best ... s[w] worst
        for (size_t j = i + 1; j < m; ++j)
          if (v[j] > v[i]) std::swap(v[i], v[j]), std::swap(s[i], s[j]);
      double size = 0;
      for (size_t i = 1; i < m; ++i)
        for (size_t k = 0; k < d; ++k)
          size = std::max(size, std::abs(s[i][k] - s[0][k]) / std::max(1.0, std::abs(s[0][k])));
      // The profile needs the maximum to about 1e-9 in log-likelihood.
      if (std::isfinite(v[0]) && v[0] - v[w] <= 1e-10) break;
      if (size < 1e-14) break;  // stalled
      P c{0, 0};  // centroid of all but the worst
      for (size_t i = 0; i < w; ++i)
        for (size_t k = 0; k < d; ++k) c[k] += s[i][k] / static_cast<double>(w);
      auto along = [&](double t) {  // c + t (worst - c)
        P p{0, 0};
        for (size_t k = 0; k < d; ++k) p[k] = c[k] + t * (s[w][k] - c[k]);
        return p;
      };
      const P r = along(-1);
      const double vr = value(r);
      if (vr > v[0]) {
        const P e = along(-2);
        const double ve = value(e);
        if (ve > vr) s[w] = e, v[w] = ve;
        else s[w] = r, v[w] = vr;
      } else if (vr > v[w - 1]) {
        s[w] = r, v[w] = vr;
      } else {
        const P k = along(vr > v[w] ? -0.5 : 0.5);
        const double vk = value(k);
        if (vk > std::max(vr, v[w])) {
          s[w] = k, v[w] = vk;
        } else {  // shrink towards the best
          for (size_t i = 1; i < m; ++i) {
            for (size_t q = 0; q < d; ++q) s[i][q] = s[0][q] + 0.5 * (s[i][q] - s[0][q]);
            v[i] = value(s[i]);
          }
        }
      }
    }
    size_t b = 0;
    for (size_t i = 1; i < m; ++i)
      if (v[i] > v[b]) b = i;
    // A restart from the best point stops once it gains nothing.
    const bool gained = v[b] > best + 1e-10;
    if (v[b] > best || !std::isfinite(best)) {
      best = v[b];
      x = s[b];
    }
    if (!gained && restart > 0) break;
  }
  return best;
}

}  // namespace

double profileloglik(const Family& fam, const Vec& x, double F, double Q, Vec& start) {
  return profileloglik(fam, [&](const Vec& p) { return loglik(fam.code, p, x); }, F, Q, start);
}

double profileloglik(const Family& fam, const LogLikOf& ll, double F, double Q, Vec& start) {
  const Rule* rule = rulefor(fam.code);
  if (!rule) return NaN;
  const size_t d = rule->free[1] < 0 ? 1 : 2;
  std::array<double, 2> v{start[static_cast<size_t>(rule->free[0])],
                          d == 2 ? start[static_cast<size_t>(rule->free[1])] : 0.0};
  Vec p = start;
  auto g = [&](const std::array<double, 2>& w) {
    for (size_t k = 0; k < d; ++k) p[static_cast<size_t>(rule->free[k])] = w[k];
    if (!solvefor(fam, *rule, F, Q, p)) return -Inf;
    return ll(p);
  };
  const double best = neldermead(d, v, g);
  g(v);
  start = p;
  return best;
}

QuantileIntervals profilelikelihood(const Family& fam, const Vec& spara, const Vec& x, const Vec& f, double level,
                                    int threads) {
  return profilelikelihood(fam, spara, [&](const Vec& p) { return loglik(fam.code, p, x); }, f, level, threads);
}

QuantileIntervals profilelikelihood(const Family& fam, const Vec& spara, const LogLikOf& ll, const Vec& f,
                                    double level, int threads) {
  QuantileIntervals res;
  res.f = f;
  res.lower.assign(f.size(), NaN);
  res.upper.assign(f.size(), NaN);
  const std::string_view code = fam.code;
  const Rule* rule = rulefor(code);
  const double lhat = ll(spara);
  if (code == "exp") res.note = "the exponential ML member is the minimum-variance unbiased estimator";
  else if (code == "par") res.note = "the generalized Pareto ML fit holds its location at the smallest flow";
  else if (!rule || !fam.q) res.note = "no profile likelihood for this distribution";
  else if (!(level > 0 && level < 1)) res.note = "the level must lie between 0 and 1";
  else if (!std::isfinite(lhat)) res.note = "the likelihood of the fit is not finite";
  if (!res.ok()) return res;

  const double half = 0.5 * boost::math::quantile(boost::math::chi_squared(1), level);
  const bool positive = rule->kind != Solve::Add;  // Q must stay above 0
  // The maximum of each profile first, then the two ends of every interval
  // as separate items (each writes its own slot).
  const size_t nf = f.size();
  Vec qhat(nf, NaN), lmax(nf, NaN);
  std::vector<Vec> at(nf, spara);
  bool done = parallelrun(static_cast<int>(nf), threads, [&](int j) {
    const auto k = static_cast<size_t>(j);
    qhat[k] = fam.q(Vec{f[k]}, spara, spara).qs[0];
    if (std::isfinite(qhat[k])) lmax[k] = std::max(lhat, profileloglik(fam, ll, f[k], qhat[k], at[k]));
  });
  done = done && parallelrun(static_cast<int>(2 * nf), threads, [&](int item) {
    const auto k = static_cast<size_t>(item / 2);
    const int side = item % 2 == 0 ? -1 : 1;
    if (!std::isfinite(qhat[k])) return;
    const double F = f[k], target = lmax[k] - half;
    // The profile at q from the warm start p and from the fit itself, the better
    // of the two (a warm start alone can stay on a lower ridge). The
    // bisection, whose steps are small, starts warm only.
    auto profile = [&](double q, Vec& p) {
      const bool twice = p != at[k];  // else both would climb from the same point
      Vec cold = at[k];
      const double lw = profileloglik(fam, ll, F, q, p), lc = twice ? profileloglik(fam, ll, F, q, cold) : lw;
      if (lc > lw) {
        p = cold;
        return lc;
      }
      return lw;
    };
    double qin = qhat[k], qout = NaN, h = std::max(0.05 * std::abs(qhat[k]), 1e-8);
    Vec pin = at[k];
    for (int m = 0; m < 60 && std::isnan(qout); ++m, h *= 2) {
      const double q = qin + side * h;
      Vec p = pin;
      const double l = positive && !(q > 0) ? -Inf : profile(q, p);
      if (l >= target) qin = q, pin = p;
      else qout = q;
    }
    double end = side * Inf;
    if (!std::isnan(qout)) {
      for (int m = 0; m < 60 && std::abs(qout - qin) > 1e-7 * std::max(1.0, std::abs(qhat[k])); ++m) {
        const double q = 0.5 * (qin + qout);
        Vec p = pin;
        if (profileloglik(fam, ll, F, q, p) >= target) qin = q, pin = p;
        else qout = q;
      }
      end = 0.5 * (qin + qout);
    }
    (side < 0 ? res.lower : res.upper)[k] = end;
  });
  if (!done) {
    res.cancelled = true;
    res.note = "cancelled";
  }
  return res;
}

}  // namespace zorv

// The two-stage maximum-likelihood fits, held against an independent
// maximiser: the log-likelihood of each family written here as plain
// formulas, and a dense scan of its profile (the profiled parameter on 200
// points, the others maximised by Nelder-Mead from the neighbouring point).
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "distributions/gev.hpp"
#include "distributions/glg.hpp"
#include "distributions/lp3.hpp"
#include "distributions/normal.hpp"
#include "distributions/par.hpp"
#include "distributions/pe3.hpp"
#include "distributions/profile.hpp"
#include "distributions/wei.hpp"
#include "support.hpp"

namespace zorv {
namespace {

using LL = std::function<double(const Vec&)>;

// ---------------------------------------------------------------- log-likelihoods

double gevll(const Vec& p, const Vec& x) {
  const double u = p[0], a = p[1], k = p[2];
  if (!(a > 0)) return -Inf;
  double L = 0;
  for (double v : x) {
    const double w = 1 - k * (v - u) / a;
    if (!(w > 0)) return -Inf;
    const double y = -std::log(w) / k;  // |k| never below 1e-9 here
    L += -std::log(a) - (1 - k) * y - std::exp(-y);
  }
  return L;
}

double glgll(const Vec& p, const Vec& x) {
  const double u = p[0], a = p[1], k = p[2];
  if (!(a > 0)) return -Inf;
  double L = 0;
  for (double v : x) {
    const double w = 1 - k * (v - u) / a;
    if (!(w > 0)) return -Inf;
    const double y = -std::log(w) / k;
    L += -std::log(a) - (1 - k) * y - 2 * std::log1p(std::exp(-y));
  }
  return L;
}

double parll(const Vec& p, const Vec& x) {
  const double e = p[0], a = p[1], k = p[2];
  if (!(a > 0)) return -Inf;
  double L = 0;
  for (double v : x) {
    const double w = 1 - k * (v - e) / a;
    if (!(w > 0)) return -Inf;
    L += -std::log(a) + (1 / k - 1) * std::log(w);
  }
  return L;
}

double weill(const Vec& p, const Vec& x) {
  const double m = p[0], a = p[1], b = p[2];
  if (!(a > 0) || !(b > 0)) return -Inf;
  double L = 0;
  for (double v : x) {
    if (!(v > m)) return -Inf;
    const double y = (v - m) / a;
    L += std::log(b / a) + (b - 1) * std::log(y) - std::pow(y, b);
  }
  return L;
}

double pe3ll(const Vec& p, const Vec& x) {
  const double g = p[0], a = p[1], b = p[2];
  if (!(b > 0) || a == 0) return -Inf;
  double L = 0;
  for (double v : x) {
    const double d = (v - g) / a;
    if (!(d > 0)) return -Inf;
    L += -std::log(std::abs(a)) - std::lgamma(b) + (b - 1) * std::log(d) - d;
  }
  return L;
}

double ln3ll(const Vec& p, const Vec& x) {
  const double t = p[0], mu = p[1], s = p[2];
  if (!(s > 0)) return -Inf;
  double L = 0;
  for (double v : x) {
    if (!(v > t)) return -Inf;
    const double z = (std::log(v - t) - mu) / s;
    L += -std::log(v - t) - std::log(s) - 0.5 * z * z - 0.5 * std::log(2 * M_PI);
  }
  return L;
}

// ---------------------------------------------------------------- the scan

// Nelder-Mead maximisation of f over the coordinates idx of p, simplex sides
// step[idx]; 400 evaluations.
Vec neldermead(const LL& f, Vec p, const std::vector<int>& idx, const Vec& step) {
  const size_t d = idx.size();
  std::vector<Vec> s(d + 1, p);
  for (size_t i = 0; i < d; ++i) s[i + 1][idx[i]] += step[idx[i]];
  std::vector<double> v(d + 1);
  for (size_t i = 0; i <= d; ++i) v[i] = f(s[i]);
  for (int it = 0; it < 400; ++it) {
    std::vector<size_t> o(d + 1);
    for (size_t i = 0; i <= d; ++i) o[i] = i;
    std::sort(o.begin(), o.end(), [&](size_t a, size_t b) { return v[a] > v[b]; });
    const size_t worst = o[d];
    Vec c(p.size(), 0.0);
    for (size_t i = 0; i < d; ++i)
      for (int j : idx) c[j] += s[o[i]][j] / d;
    auto along = [&](double t) {
      Vec q = s[worst];
      for (int j : idx) q[j] = c[j] + t * (s[worst][j] - c[j]);
      return q;
    };
    const Vec r = along(-1);
    const double fr = f(r);
    if (fr > v[o[0]]) {
      const Vec e = along(-2);
      const double fe = f(e);
      s[worst] = fe > fr ? e : r;
      v[worst] = std::max(fe, fr);
    } else if (fr > v[o[d - 1]]) {
      s[worst] = r, v[worst] = fr;
    } else {
      const Vec k = along(0.5);
      const double fk = f(k);
      if (fk > v[worst]) {
        s[worst] = k, v[worst] = fk;
      } else {
        for (size_t i = 1; i <= d; ++i) {
          for (int j : idx) s[o[i]][j] = s[o[0]][j] + 0.5 * (s[o[i]][j] - s[o[0]][j]);
          v[o[i]] = f(s[o[i]]);
        }
      }
    }
  }
  size_t b = 0;
  for (size_t i = 1; i <= d; ++i)
    if (v[i] > v[b]) b = i;
  return s[b];
}

struct Scan {
  double best = -Inf;  // the highest interior local maximum of the scan
  Vec at;
};

// The profile of f over parameter prof on the values grid, the free others
// maximised from start (whose prof is replaced), then from the previous
// point: its highest interior local maximum.
Scan densescan(const LL& f, int prof, const std::vector<int>& others, const Vec& grid,
               const std::function<Vec(double)>& start, const Vec& step) {
  std::vector<double> L(grid.size());
  std::vector<Vec> P(grid.size());
  Vec prev;
  for (size_t i = 0; i < grid.size(); ++i) {
    Vec p = start(grid[i]);
    if (!prev.empty() && std::isfinite(f([&] {
          Vec q = prev;
          q[prof] = grid[i];
          return q;
        }()))) {
      p = prev;
      p[prof] = grid[i];
    }
    p = neldermead(f, neldermead(f, p, others, step), others, step);
    P[i] = p;
    L[i] = f(p);
    if (std::isfinite(L[i])) prev = p;
  }
  Scan s;
  for (size_t i = 1; i + 1 < grid.size(); ++i)
    if (std::isfinite(L[i]) && L[i] >= L[i - 1] && L[i] >= L[i + 1] && L[i] > s.best) s.best = L[i], s.at = P[i];
  return s;
}

// The scan of a family on record x around a fit p (the sizes of the simplex
// from p).
Scan scanfamily(const std::string& code, const Vec& x, const Vec& p) {
  const ml::Sample s = ml::describe(x);
  Vec grid;
  if (code == "gev" || code == "glg" || code == "par") {
    for (int i = 0; i < 200; ++i) grid.push_back(-1.2 + 2.19 * (i + 0.5) / 200);
    const LL f = code == "gev" ? LL([&](const Vec& q) { return gevll(q, x); })
                 : code == "glg" ? LL([&](const Vec& q) { return glgll(q, x); })
                                 : LL([&](const Vec& q) { return parll(q, x); });
    auto start = [&](double k) {
      // Location and scale wide enough for every observation.
      const double u = code == "par" ? s.xmin : s.l1 - 0.5 * s.l2;
      double a = 2 * s.l2;
      if (k > 0) a = std::max(a, 1.1 * k * (s.xmax - u));
      if (k < 0) a = std::max(a, 1.1 * k * (s.xmin - u));
      return Vec{u, a, k};
    };
    const std::vector<int> others = code == "par" ? std::vector<int>{1} : std::vector<int>{0, 1};
    return densescan(f, 2, others, grid, start, {0.05 * p[1], 0.05 * p[1], 0});
  }
  // Bound families: the bound at distance sd e^t beyond the nearest flow.
  const double side = code == "wei" || code == "ln3" ? 1 : (p[1] > 0 ? 1 : -1);
  const double edge = side > 0 ? s.xmin : s.xmax;
  for (int i = 0; i < 200; ++i) grid.push_back(edge - side * s.sd * std::exp(std::log(1e-7) + 25.3 * (i + 0.5) / 200));
  LL f;
  std::function<Vec(double)> start;
  if (code == "wei") {
    f = [&](const Vec& q) { return weill(q, x); };
    start = [&](double m) { return Vec{m, s.mean - m, 1.5}; };
  } else if (code == "ln3") {
    f = [&](const Vec& q) { return ln3ll(q, x); };
    start = [&](double t) { return Vec{t, std::log(s.mean - t), 0.5}; };
  } else {
    f = [&](const Vec& q) { return pe3ll(q, x); };
    start = [&](double g) {
      const double m = s.mean - g;
      return Vec{g, s.sd * s.sd / m, m * m / (s.sd * s.sd)};
    };
  }
  return densescan(f, 0, {1, 2}, grid, start, {0, 0.05 * std::abs(p[1]), 0.05 * std::abs(p[2])});
}

// The fit of code on record x under both stages.
MlFit fitl(const std::string& code, const Vec& x) {
  Recorder quiet;
  Matrix col(static_cast<Eigen::Index>(x.size()), 1);
  for (size_t i = 0; i < x.size(); ++i) col(static_cast<Eigen::Index>(i), 0) = x[i];
  const Moments m = cmom(Vec{static_cast<double>(x.size())}, col, "ub");
  return family(code)->fitl(row(m.mom, 0), row(m.mratio, 0), x, 0, quiet);
}

// The log-likelihood of code (lp3: pe3 on the logarithms).
double loglik(const std::string& code, const Vec& p, const Vec& x) {
  if (code == "gev") return gevll(p, x);
  if (code == "glg") return glgll(p, x);
  if (code == "par") return parll(p, x);
  if (code == "wei") return weill(p, x);
  if (code == "ln3") return ln3ll(p, x);
  return pe3ll(p, x);
}

Vec logs(const Vec& x) {
  Vec y;
  for (double v : x) y.push_back(std::log(v));
  return y;
}

// p is an interior maximum of the log-likelihood of code on y (lp3: the
// logarithms): finite, the unit-free score (central differences) below tol,
// the unit-free Hessian (differences) is negative definite, and, with scan,
// no interior maximum of the dense profile scan does better.
void expectInteriorMaximum(const std::string& code, const Vec& p, const Vec& y, bool scan, double tol = 1e-5) {
  const double L0 = loglik(code, p, y);
  ASSERT_TRUE(std::isfinite(L0));
  const double n = static_cast<double>(y.size());
  const ml::Sample s = ml::describe(y);
  const int first = code == "par" ? 1 : 0;  // par: the location is held at the smallest flow
  const bool shape = code == "gev" || code == "glg" || code == "par";
  const Vec size = {shape ? p[1] : s.sd, code == "ln3" ? 1.0 : std::abs(p[1]), shape ? 1.0 : std::abs(p[2])};
  // Difference steps of 1e-4 of each size; for a bound, also at most 1e-5 of
  // its distance to the nearest flow, where the log-likelihood bends sharply.
  Vec step = {1e-4 * size[0], 1e-4 * size[1], 1e-4 * size[2]};
  if (!shape) step[0] = std::min(step[0], 1e-5 * std::min(std::abs(p[0] - s.xmin), std::abs(p[0] - s.xmax)));
  Eigen::Matrix3d H = Eigen::Matrix3d::Identity() * -1;
  for (int j = first; j < 3; ++j) {
    const double h = step[j];
    for (int l = first; l < 3; ++l) {
      const double g = step[l];
      auto at = [&](double a, double b) {
        Vec q = p;
        q[j] += a * h;
        q[l] += b * g;
        return loglik(code, q, y);
      };
      H(j, l) = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h * g) * size[j] * size[l] / n;
    }
    // The score by steps of 1e-2 of those of the Hessian.
    Vec up = p, dn = p;
    up[j] += 1e-2 * h, dn[j] -= 1e-2 * h;
    EXPECT_NEAR((loglik(code, up, y) - loglik(code, dn, y)) / (2e-2 * h) * size[j] / n, 0, tol) << j;
  }
  // Negative definite to the rounding of the differences: near the normal
  // limit of lp3 the Hessian's condition number reaches 1e10.
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(H);
  EXPECT_LT(eig.eigenvalues().maxCoeff(), 1e-7 * std::abs(eig.eigenvalues().minCoeff()))
      << "not a maximum (a saddle point)";
  // No neighbour on the grid of 1e-3 of the sizes does better.
  for (int d = 0; d < 27; ++d) {
    Vec q = p;
    for (int j = first, c = d; j < 3; ++j, c /= 3) q[j] += (c % 3 - 1) * 1e-3 * step[j] / 1e-4;
    EXPECT_LE(loglik(code, q, y), L0 + 1e-9 * std::abs(L0)) << d;
  }
  if (!scan) return;
  const Scan d = scanfamily(code, y, p);
  EXPECT_GE(L0, d.best - 1e-6 * std::abs(L0)) << "the scan finds a higher interior maximum";
}

// ---------------------------------------------------------------- named records

struct Case {
  const char* file;
  int station;          // 1-based
  const char* code;
  int stage1;           // stage of the fit by the first stage alone: 0 failed, 1 converged
  int stage;            // stage of the two-stage fit
  std::array<double, 3> para;  // the fit where known (NaN: not checked)
  double tol;                  // relative
};

// The records that show each case.
const Case cases[] = {
    // GEV with a negative shape that the Newton iteration misses.
    {"us_mi_upper_peninsula.dat", 1, "gev", 0, 2, {3045, 1295, -0.369}, 1e-3},
    // LP3 run-offs to the normal limit, once taken as fits.
    {"brazil_parnaiba_qx1d.dat", 23, "lp3", 0, 2, {NaN, NaN, NaN}, 0},
    {"uk_thames.dat", 42, "lp3", 0, 2, {NaN, NaN, NaN}, 0},
    // LP3: the Newton iteration ends on a saddle point.
    {"france_ardeche.dat", 4, "lp3", 0, 2, {NaN, NaN, NaN}, 0},
    // LP3: with the principal logarithm the complex continuation converges.
    {"canada_atlantic.dat", 6, "lp3", 1, 1, {1.676608, 0.0472713, 87.72217}, 1e-6},
    // Partial results of failed first stages (now NaN throughout).
    {"brazil_atl_ne_ocidental_qx1d.dat", 30, "glg", 0, 2, {NaN, NaN, NaN}, 0},
    {"brazil_atl_ne_ocidental_qx1d.dat", 20, "lp3", 0, 2, {NaN, NaN, NaN}, 0},
};

TEST(TwoStageMl, NamedRecords) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " station " << c.station << " " << c.code);
    const Vec x = region(c.file).record(c.station - 1);
    MlFit one;
    {
      const FirstStageOnly only;
      one = fitl(c.code, x);
    }
    if (c.stage1 == 0) {
      EXPECT_TRUE(allnan(one.para)) << "a failed fit is NaN throughout";
      EXPECT_EQ(one.stage, 0);
    } else {
      EXPECT_EQ(one.stage, 1);
    }
    const MlFit r = fitl(c.code, x);
    ASSERT_EQ(r.stage, c.stage);
    if (c.stage == 0) continue;
    for (int j = 0; j < 3; ++j)
      if (std::isfinite(c.para[j])) {
        EXPECT_NEAR(r.para[j], c.para[j], c.tol * std::abs(c.para[j])) << j;
      }
    expectInteriorMaximum(c.code, r.para, c.code == std::string("lp3") ? logs(x) : x, true);
    if (c.stage == 2) {
      ASSERT_TRUE(observedcov(r.stp).has_value());
    }
  }
}

// The regional GEV fit of uk_thames: the pooled dimensionless sample.
TEST(TwoStageMl, RegionalGevOfThePooledSample) {
  const StationTable t = region("uk_thames.dat");
  Vec pooled;
  for (int i = 0; i < t.ns(); ++i) {
    const Vec x = t.record(i);
    double m = 0;
    for (double v : x) m += v / static_cast<double>(x.size());
    for (double v : x) pooled.push_back(v / m);
  }
  const MlFit r = fitl("gev", pooled);
  ASSERT_TRUE(allfinite(r.para));
  expectInteriorMaximum("gev", r.para, pooled, false);
}

// ---------------------------------------------------------------- every record

// Over real records, every family: each two-stage fit is an interior maximum
// that no interior maximum of the dense scan beats (scanned on the first
// second-stage fits of each family), and each failure gives its reason.
TEST(TwoStageMl, EveryFitIsAnInteriorMaximum) {
  const char* files[] = {"us_mi_upper_peninsula.dat", "uk_thames.dat", "brazil_parnaiba_qx1d.dat",
                         "france_ardeche.dat", "canada_atlantic.dat"};
  std::map<std::string, int> scanned, second;
  for (const char* file : files) {
    const StationTable t = region(file);
    for (int i = 0; i < t.ns(); ++i)
      for (const char* code : {"gev", "glg", "par", "wei", "pe3", "ln3", "lp3"}) {
        SCOPED_TRACE(testing::Message() << file << " station " << i + 1 << " " << code);
        const Vec x = t.record(i);
        const MlFit r = fitl(code, x);
        if (!allfinite(r.para)) {
          EXPECT_TRUE(allnan(r.para));
          EXPECT_EQ(r.why.rfind("no maximum likelihood estimate: ", 0), 0u) << r.why;
          continue;
        }
        if (r.stage == 2) ++second[code];
        const bool scan = r.stage == 2 && scanned[code] < 2;
        if (scan) ++scanned[code];
        // The first stages stop on their own tests (ln3 on a raw equation of
        // 1e-4): a looser score there.
        expectInteriorMaximum(code, r.para, code == std::string("lp3") ? logs(x) : x, scan,
                              r.stage == 2 ? 1e-5 : 1e-3);
        if (::testing::Test::HasFailure()) return;
      }
  }
  for (const char* code : {"gev", "glg", "wei", "pe3", "lp3"}) EXPECT_GT(second[code], 0) << code;
}

// Each family's log-likelihood jet (summed in one pass) against central
// differences of its log-likelihood: the shape families on both sides of
// k = 0 and close to it (where y and its k-derivatives come from the series,
// and at 0.004 from both forms within one record), pe3 with either sign of
// alpha, ln3 near and far from its bound. The search compares the jets'
// values with each other and with the log-likelihood's: they must be equal.
TEST(ModelJets, MatchDifferencesOfTheLikelihood) {
  Vec x;
  for (int i = 1; i <= 50; ++i) x.push_back(60 + 20 * std::log(50.0 / i) + 8 * std::sin(i));
  const double lo = *std::min_element(x.begin(), x.end()), hi = *std::max_element(x.begin(), x.end());
  struct Case {
    const char* name;
    ml::Model m;
    std::vector<ml::P3> at;
    ml::P3 outside;
    bool shape;  // the third parameter a shape k (steps of 1e-5), else relative steps
  };
  const Case cases[] = {
      {"gev", gevmodel(x), {{60, 20, -0.2}, {55, 25, 0.15}, {60, 20, 1e-3}, {60, 20, 0.004}, {60, 20, -1e-3}},
       {60, 20, 0.5}, true},
      {"glg", glgmodel(x), {{62, 15, -0.3}, {60, 18, 0.1}, {62, 15, 2e-3}}, {100, 10, -0.5}, true},
      {"par", parmodel(x), {{lo - 5, 30, -0.1}, {lo - 1, 40, 0.2}, {lo - 2, 35, 1e-3}}, {lo - 1, 30, 0.5}, true},
      {"pe3", pe3model(x), {{lo - 10, 8, 5}, {lo - 40, 4, 20}, {hi + 80, -6, 15}}, {lo + 1, 8, 5}, false},
      {"wei", weimodel(x), {{lo - 20, 30, 1.5}, {lo - 1, 15, 0.8}}, {lo + 1, 30, 1.5}, false},
      {"ln3", ln3model(x), {{lo - 1, 3.5, 0.9}, {0, 4, 0.5}, {lo - 60, 4.8, 0.2}}, {lo + 1, 3.5, 0.9}, false},
  };
  for (const Case& c : cases) {
    for (const ml::P3& p : c.at) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << p.transpose());
      const ml::P3 h(1e-4 * c.m.scale(p)(0), 1e-4 * std::abs(p(1)), c.shape ? 1e-5 : 1e-4 * p(2));
      expectjetmatchesdifferences(c.m, p, h);
      EXPECT_EQ(c.m.jet(p).v, c.m.loglik(p));
    }
    EXPECT_EQ(c.m.jet(c.outside).v, -Inf) << c.name;
  }
}

}  // namespace
}  // namespace zorv

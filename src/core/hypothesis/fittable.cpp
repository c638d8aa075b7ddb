/*
 * Fits of several families to one station are scored side by side, ranked by AIC and printed as a
 * table. fitrow turns a parameter vector and the observations into one row: likelihood criteria,
 * Anderson-Darling statistic, probability plot correlation and the distance of the sample's (t3,
 * t4) point from the family's curve. The curves are tabulated on first use and kept for the rest
 * of the run. rankfits must run after the rows are filled and before printfittable, which prints
 * rows in the order given and stars the one marked best.
 */
#include "hypothesis/fittable.hpp"

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <utility>

#include "stats/pwm.hpp"
#include "uncertainty/density.hpp"
#include "uncertainty/refit.hpp"

namespace zorv {

namespace {

using Curve = std::vector<std::pair<double, double>>;  // (t3, t4) points

// Limits of gevratios as k tends to 0, where 1 - n^-k behaves like k ln n: t3 becomes 2 ln 3/ln 2
// - 3.
const double gumbel_t3 = 2 * std::log(3.0) / std::log(2.0) - 3;   // 0.169925
const double gumbel_t4 = 16 - 10 * std::log(3.0) / std::log(2.0);  // 0.150375
const double normal_t4 = 30 / M_PI * std::atan(std::sqrt(2.0)) - 9;  // 0.122602

// GEV: t3 = 2 (1 - 3^-k)/(1 - 2^-k) - 3,
//      t4 = (5 (1 - 4^-k) - 10 (1 - 3^-k) + 6 (1 - 2^-k))/(1 - 2^-k); Gumbel at k = 0.
std::pair<double, double> gevratios(double k) {
  // At k = 0 the ratios are 0/0, so the limit point replaces them.
  if (std::abs(k) < 1e-6) return {gumbel_t3, gumbel_t4};
  const double d = -std::expm1(-k * std::log(2.0));  // 1 - 2^-k without cancellation
  const double c3 = -std::expm1(-k * std::log(3.0)), c4 = -std::expm1(-k * std::log(4.0));
  // For k = 1, d = 1/2, c3 = 2/3 and c4 = 3/4, which gives t3 = -1/3 and t4 = 1/6.
  return {2 * c3 / d - 3, (5 * c4 - 10 * c3 + 6 * d) / d};
}

// L-moment ratios of a standardised quantile function x(z), F = Φ(z), by the
// trapezoid rule in z (smooth and fast-decaying integrands):
// l_{r+1} = ∫ x(F) P*_r(F) dF.
template <class X>
std::pair<double, double> numericratios(X x) {
  const int N = 500;
  // The density at 8.5 is about 1e-16, so the cut tails hardly count. Even for exp(3z), the
  // heaviest ln3 case, the integrand peaks near z = 3, well inside.
  const double lo = -8.5, hi = 8.5, h = (hi - lo) / N;
  double l2 = 0, l3 = 0, l4 = 0;
  for (int i = 0; i <= N; ++i) {
    const double z = lo + i * h, F = 0.5 * std::erfc(-z / std::sqrt(2.0));
    const double w = (i == 0 || i == N ? 0.5 : 1.0) * std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI);
    const double v = x(z, F) * w;
    // The factors are the shifted Legendre polynomials in F. The step h is left out of all three
    // sums because it cancels in the ratios, as do location and scale of x.
    l2 += v * (2 * F - 1);
    l3 += v * (6 * F * F - 6 * F + 1);
    l4 += v * (20 * F * F * F - 30 * F * F + 12 * F - 1);
  }
  return {l3 / l2, l4 / l2};
}

// Tabulates n + 1 points with both ends included; neighbours in the list become the segments that
// distance measures to.
Curve build(int n, double lo, double hi, std::pair<double, double> (*ratios)(double)) {
  Curve c;
  for (int i = 0; i <= n; ++i) c.push_back(ratios(lo + (hi - lo) * i / n));
  return c;
}

// Pearson type III of shape beta and positive skew; its mirror has -t3.
std::pair<double, double> pe3ratios(double u) {
  const double beta = std::pow(10.0, u);
  return numericratios([beta](double z, double F) {
    // Above the median the upper tail probability is inverted instead, because F rounds to 1 near
    // z = 8.5 and its quantile would be infinite.
    return z > 0 ? boost::math::gamma_q_inv(beta, 0.5 * std::erfc(z / std::sqrt(2.0)))
                 : boost::math::gamma_p_inv(beta, F);
  });
}

std::pair<double, double> ln3ratios(double s) {
  return numericratios([s](double z, double) { return std::exp(s * z); });
}

const Curve& pe3positive() {
  static const Curve c = [] {
    Curve v = build(140, -1.7, 4, pe3ratios);  // beta 0.02 .. 1e4
    // The normal point closes the curve, being the limit for large beta; it goes last because t3
    // falls as beta grows.
    v.push_back({0, normal_t4});
    return v;
  }();
  return c;
}

const Curve& pe3both() {
  static const Curve c = [] {
    Curve v = pe3positive();
    // Walking backwards continues from the normal point into negative skew. That point is thus
    // stored twice, a zero-length segment that distance skips.
    for (auto it = pe3positive().rbegin(); it != pe3positive().rend(); ++it) v.push_back({-it->first, it->second});
    return v;
  }();
  return c;
}

const Curve& ln3positive() {
  static const Curve c = [] {
    Curve v{{0, normal_t4}};
    const Curve s = build(200, 0.01, 3, ln3ratios);
    v.insert(v.end(), s.begin(), s.end());
    return v;
  }();
  return c;
}

// Returns a pointer to a static curve, valid for the whole run, or null for a code without one.
// The first call builds the four dense tables here whatever the code; the pe3 and ln3 curves wait
// until they are asked for.
const Curve* curvefor(const std::string& code) {
  static const Curve gev = build(4000, -0.999, 10, gevratios);
  static const Curve glg = build(400, -1, 1, [](double k) { return std::pair{-k, (1 + 5 * k * k) / 6}; });
  static const Curve par = build(4000, -0.999, 30, [](double k) {
    return std::pair{(1 - k) / (3 + k), (1 - k) * (2 - k) / ((3 + k) * (4 + k))};
  });
  // Weibull: -x is GEV with k = 1/b > 0.
  static const Curve wei = build(4000, 1e-4, 10, [](double k) {
    // Reversing the variable flips t3 and keeps t4: k = 1 (b = 1) gives (1/3, 1/6), the
    // exponential point below.
    const auto [t3, t4] = gevratios(k);
    return std::pair{-t3, t4};
  });
  // Families without a shape parameter have constant ratios, so their curve is a single point.
  static const Curve ev1{{gumbel_t3, gumbel_t4}}, nrm{{0, normal_t4}}, expo{{1.0 / 3, 1.0 / 6}}, logi{{0, 1.0 / 6}};
  if (code == "gev") return &gev;
  if (code == "glg") return &glg;
  if (code == "par") return &par;
  if (code == "wei") return &wei;
  if (code == "ev1") return &ev1;
  if (code == "nrm") return &nrm;
  if (code == "exp") return &expo;
  if (code == "log") return &logi;
  if (code == "pe3" || code == "lp3") return &pe3both();
  if (code == "gam") return &pe3positive();
  if (code == "ln3" || code == "ln2") return &ln3positive();
  return nullptr;
}

// Shortest distance from (x, y) to the polyline. Vertices are tested first, which also covers a
// one-point curve; a segment adds a candidate when the foot of the perpendicular, at fraction t,
// falls strictly inside it.
double distance(const Curve& c, double x, double y) {
  double best = Inf;
  for (size_t i = 0; i < c.size(); ++i) {
    const auto [x0, y0] = c[i];
    best = std::min(best, std::hypot(x - x0, y - y0));
    if (i + 1 == c.size()) break;
    const auto [x1, y1] = c[i + 1];
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    if (len2 == 0) continue;
    const double t = ((x - x0) * dx + (y - y0) * dy) / len2;
    if (t > 0 && t < 1) best = std::min(best, std::hypot(x - x0 - t * dx, y - y0 - t * dy));
  }
  return best;
}

bool finite(const Vec& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

// Needs F in ascending order of the observations, since element i is paired with its mirror n - 1
// - i. A single F = 0.5 gives -1 + 2 ln 2 = 0.386.
double andersondarling(const Vec& F) {
  const size_t n = F.size();
  if (n == 0) return NaN;
  double s = 0;
  for (size_t i = 0; i < n; ++i) {
    const double lo = F[i], hi = F[n - 1 - i];
    if (std::isnan(lo) || std::isnan(hi)) return NaN;
    // A probability of exactly 0 or 1 would put a logarithm at minus infinity, so the statistic is
    // infinite.
    if (!(lo > 0 && lo < 1 && hi > 0 && hi < 1)) return Inf;
    s += (2.0 * static_cast<double>(i) + 1) * (std::log(lo) + std::log1p(-hi));
  }
  return -static_cast<double>(n) - s / static_cast<double>(n);
}

double correlation(const Vec& x, const Vec& y) {
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return NaN;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  // A constant series, or NaN in either one, fails this test and gives NaN.
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : NaN;
}

double lmomdistance(const std::string& code, double t3, double t4) {
  const Curve* c = curvefor(code);
  if (!c || !std::isfinite(t3) || !std::isfinite(t4)) return NaN;
  return distance(*c, t3, t4);
}

FitRow failedrow(const Family& fam, const std::string& reason) {
  FitRow r;
  r.dist = fam.code;
  r.name = fam.shortname;
  r.para.assign(static_cast<size_t>(fam.npara), NaN);
  r.k = nfitted(fam.code);
  r.reason = reason;
  return r;
}

// a and b set the plotting positions (i + a)/(n + b) for rank i from 1; a = 0, b = 1 and n = 9
// give 0.1 to 0.9.
FitRow fitrow(const Family& fam, const Vec& spara, const Vec& x, double a, double b) {
  if (!finite(spara)) return failedrow(fam, "the fit failed");
  // Starts from the NaN row so that code, name and parameter count are filled in one place.
  FitRow r = failedrow(fam, "");
  r.para = spara;
  r.valid = true;
  const std::string code = fam.code;
  Vec xs = x;
  std::sort(xs.begin(), xs.end());
  const double n = static_cast<double>(xs.size());

  r.loglik = loglik(code, spara, xs);
  // A log-likelihood of -Inf makes both criteria +Inf, which rankfits places behind the finite
  // ones.
  r.aic = 2 * r.k - 2 * r.loglik;
  r.bic = r.k * std::log(n) - 2 * r.loglik;
  if (r.loglik == -Inf) r.reason = "an observation lies outside the fitted support";
  // A zero flow at a pole of the density (gamma with shape below 1) or where
  // the log-density is undefined (log-space families) gives no likelihood.
  if (r.loglik == Inf || std::isnan(r.loglik)) {
    r.reason = r.loglik == Inf ? "the density is infinite at an observation: no likelihood"
                               : "the density is not defined at an observation: no likelihood";
    r.loglik = r.aic = r.bic = NaN;
  }
  if (fam.pp) r.ad = andersondarling(fam.pp(spara, xs));
  if (fam.q) {
    Vec p(xs.size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = (static_cast<double>(i) + 1 + a) / (n + b);
    r.ppcc = correlation(xs, fam.q(p, spara, spara).qs);
  }

  // Sample L-moment ratios (unbiased), of the logarithms for lp3.
  Vec y = xs;
  if (code == "lp3")
    for (double& v : y) v = v > 0 ? std::log(v) : NaN;
  // The fourth L-moment needs four observations. For lp3 one value at or below zero makes y not
  // finite, and the distance is not computed.
  if (xs.size() >= 4 && finite(y)) {
    Matrix col(static_cast<Eigen::Index>(y.size()), 1);
    for (size_t i = 0; i < y.size(); ++i) col(static_cast<Eigen::Index>(i), 0) = y[i];
    NullSink null;
    const Pwm pw = pwmom(Vec{n}, col, null, "ub");
    r.lmomdist = lmomdistance(code, pw.tau(0, 1), pw.tau(0, 2));
  }
  return r;
}

void rankfits(std::vector<FitRow>& rows) {
  // Finite AIC first, then valid rows without one, then failed fits: 210, Inf, failed, 208 becomes
  // 208, 210, Inf, failed.
  auto rank = [](const FitRow& r) { return !r.valid ? 2 : std::isfinite(r.aic) ? 0 : 1; };
  std::stable_sort(rows.begin(), rows.end(), [&](const FitRow& p, const FitRow& q) {
    const int rp = rank(p), rq = rank(q);
    if (rp != rq) return rp < rq;
    // AIC is compared just within the finite group, so a NaN cannot break the ordering the sort
    // relies on. Ties and the other groups keep their incoming order.
    return rp == 0 && p.aic < q.aic;
  });
  for (auto& r : rows) r.best = false;
  if (!rows.empty() && rank(rows[0]) == 0) rows[0].best = true;
}

void printfittable(ReportSink& out, const FitTable& t) {
  const char* m = t.method == 1 ? "ML" : t.method == 2 ? "MOM" : "PWM";
  kprint(out, "\n                  Fit Table: Station %d, %s Method \n\n", {t.station, std::string(m)});
  kprint(out, " Dist.      k     Log-lik.          AIC          BIC        A-D     PPCC   L-dist.   Parameters\n\n");
  for (const FitRow& r : t.rows) {
    if (!r.valid) {
      kprint(out, " %-6s    %2d   ***invalid parameters: %s*** \n", {r.name, double(r.k), r.reason});
      continue;
    }
    std::string para;
    // Joined into one string because the number of parameters differs between families.
    for (double v : r.para) para += kformat(" %.6g", {v});
    kprint(out, " %-6s %s  %2d %12.2f %12.2f %12.2f %10.3f %8.4f %9.4f  %s\n",
           {r.name, std::string(r.best ? "*" : " "), double(r.k), r.loglik, r.aic, r.bic, r.ad, r.ppcc, r.lmomdist,
            para});
    if (!r.reason.empty()) kprint(out, "             (%s)\n", {r.reason});
  }
  kprint(out, "\n * smallest AIC.  A-D: Anderson-Darling A^2.  L-dist.: distance of (L-Cs, L-Ck) from the "
              "distribution's curve.\n");
}

}  // namespace zorv

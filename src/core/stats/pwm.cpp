// Probability weighted moments (unbiased or plotting-position estimator),
// L-moments, L-moment ratios and their record-length weighted regional averages.
#include "stats/pwm.hpp"

#include "stats/record.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace zorv {

namespace {

// The record sorted ascending, NaN last.
Vec sortedcolumn(const Matrix& obs, const Vec& nobs, size_t i) {
  Vec x = stationrecord(obs, nobs, i);
  // A plain p < q would make NaN equivalent to every number, which breaks the strict weak ordering
  // std::sort requires. The order matters because pwmom uses a value's position as its rank.
  std::sort(x.begin(), x.end(), [](double p, double q) { return p < q || (!std::isnan(p) && std::isnan(q)); });
  return x;
}

// Binomial coefficient a over b: 1 for b = 0, 0 for a < b, else the falling
// product a (a-1) ... (a-b+1) over b!.
double binom(double a, double b) {
  // This test must precede a < b, so that order 0 has weight 1 at any rank.
  if (b == 0) return 1;
  if (a < b) return 0;
  // A NaN argument fails both comparisons above and is caught here, before it could reach the loop
  // bound.
  if (!std::isfinite(a) || !std::isfinite(b)) return NaN;
  const double lo = a - b + 1;
  const double m = std::floor(b);
  double num = 1, den = 1;
  // The factors are taken upwards from a - b + 1. For 4 over 2, lo = 3, num = 3 * 4 = 12 and den =
  // 1 * 2 = 2, giving 6.
  for (double t = 0; t < m; ++t) {
    num *= lo + t;
    den *= t + 1;
    // Past 170! both products overflow (every numerator factor is at least
    // its denominator factor), so the quotient is Inf/Inf.
    if (std::isinf(den)) return NaN;
  }
  return num / den;
}

}  // namespace

Matrix kcomb(const Vec& a, const Vec& b) {
  const auto n = static_cast<Eigen::Index>(a.size());
  const auto m = static_cast<Eigen::Index>(b.size());
  Matrix c = Matrix::Zero(n, m);
  for (Eigen::Index i = 0; i < m; ++i)
    for (Eigen::Index j = 0; j < n; ++j) c(j, i) = binom(a[static_cast<size_t>(j)], b[static_cast<size_t>(i)]);
  return c;
}

Pwm pwmom(const Vec& nobs, const Matrix& obs, ReportSink& out, std::string_view mtype, double a, double b) {
  const std::string t = lowercase(mtype);
  bool unbiased;
  if (t == "ub")
    unbiased = true;
  else if (t == "pp")
    unbiased = false;
  else
    throw CommandError("Input parameter 'type' should be either PP (Plotting Position) or UB (Unbiased)");
  kprint(out, unbiased ? "Calculating Unbiased Moments..." : "Calculating Plotting Position Moments");

  // Orders 0 to 4 match the five columns of mbeta, so the column index q below is also the order.
  const Vec orders{0, 1, 2, 3, 4};
  const auto ns = static_cast<Eigen::Index>(nobs.size());
  Pwm r{Matrix::Zero(ns, 5), Matrix::Zero(ns, 5), Matrix::Zero(ns, 4), Matrix::Zero(ns, 3)};
  for (Eigen::Index i = 0; i < ns; ++i) {
    const Vec x = sortedcolumn(obs, nobs, static_cast<size_t>(i));
    const auto len = static_cast<Eigen::Index>(x.size());
    const double n = static_cast<double>(len);
    if (unbiased) {
      Vec ranks(x.size());
      // Ranks start at 0, so the r smallest values get weight 0 in order r and order 0 weights all
      // values equally.
      for (size_t k = 0; k < ranks.size(); ++k) ranks[k] = static_cast<double>(k);
      const Matrix w = kcomb(ranks, orders);   // C(k-1, r), n x 5
      const Matrix d = kcomb({n - 1}, orders);  // C(n-1, r), 1 x 5
      for (int q = 0; q < 5; ++q) {
        double xw = 0;
        for (Eigen::Index k = 0; k < len; ++k) xw += x[static_cast<size_t>(k)] * w(k, q);
        // The weighted sum is divided by n C(n-1, r). For 1, 2, 3 and r = 1 the weights are 0, 1,
        // 2, so beta_1 = 8/(3 * 2) = 4/3. A record of four finite values has C(3, 4) = 0 and
        // beta_4 becomes NaN; that reaches alpha_4 but not the L-moments, which stop at beta_3.
        r.mbeta(i, q) = ((1 / n) / d(0, q)) * xw;
      }
    } else {
      for (int q = 0; q < 5; ++q) {
        double s = 0;
        for (Eigen::Index k = 0; k < len; ++k) {
          // The rank is 1-based here. With the default a = 0 and b = 1, three values get p = 0.25,
          // 0.5 and 0.75. Order 0 raises p to 0, so beta_0 is the plain mean in this estimator
          // too.
          const double p = (static_cast<double>(k + 1) + a) / (n + b);
          s += std::pow(p, q) * x[static_cast<size_t>(k)];
        }
        r.mbeta(i, q) = (1 / n) * s;
      }
    }
  }
  // Both estimators join here, since everything below is a linear combination of the betas. The
  // alpha coefficients are the signed binomials of (1 - F)^r.
  for (Eigen::Index i = 0; i < ns; ++i) {
    const double b0 = r.mbeta(i, 0), b1 = r.mbeta(i, 1), b2 = r.mbeta(i, 2), b3 = r.mbeta(i, 3),
                 b4 = r.mbeta(i, 4);
    r.malpha(i, 0) = b0;
    r.malpha(i, 1) = b0 - b1;
    r.malpha(i, 2) = b0 - 2 * b1 + b2;
    r.malpha(i, 3) = b0 - 3 * b1 + 3 * b2 - b3;
    r.malpha(i, 4) = b0 - 4 * b1 + 6 * b2 - 4 * b3 + b4;
    r.lmom(i, 0) = b0;
    // For 1, 2, 3 the unbiased betas are 2, 4/3 and 1, so l2 = 8/3 - 2 = 2/3 and l3 = 6 - 8 + 2 =
    // 0, as a symmetric record should give.
    r.lmom(i, 1) = 2 * b1 - b0;
    r.lmom(i, 2) = 6 * b2 - 6 * b1 + b0;
    r.lmom(i, 3) = 20 * b3 - 30 * b2 + 12 * b1 - b0;
    // Only t is relative to the mean; t3 and t4 are relative to l2, so a record without spread
    // leaves them undefined.
    r.tau(i, 0) = r.lmom(i, 1) / r.lmom(i, 0);
    r.tau(i, 1) = r.lmom(i, 2) / r.lmom(i, 1);
    r.tau(i, 2) = r.lmom(i, 3) / r.lmom(i, 1);
  }
  return r;
}

RegionalPwm avrgpwm(const Vec& nobs, const Pwm& pwm) {
  // The smallest row count bounds the station loops, so a shorter matrix is not read past its end.
  const auto ns = std::min({static_cast<Eigen::Index>(nobs.size()), pwm.malpha.rows(), pwm.mbeta.rows(),
                            pwm.lmom.rows(), pwm.tau.rows()});
  double c = 0;
  for (double n : nobs) c += n;
  // (1/c) * sum of nobs(i) * m(i,k) / lmom(i,1): each station scaled by its own mean.
  auto scaled = [&](const Matrix& m, Vec& dst) {
    // The length of dst, set where r is built, decides how many columns are averaged.
    for (size_t k = 0; k < dst.size() && static_cast<Eigen::Index>(k) < m.cols(); ++k) {
      double s = 0;
      for (Eigen::Index i = 0; i < ns; ++i)
        s += nobs[static_cast<size_t>(i)] * m(i, static_cast<Eigen::Index>(k)) / pwm.lmom(i, 0);
      dst[k] = (1 / c) * s;
    }
  };
  RegionalPwm r{Vec(5, 0.0), Vec(5, 0.0), Vec(4, 0.0), Vec(3, 0.0)};
  scaled(pwm.malpha, r.malphar);
  scaled(pwm.mbeta, r.mbetar);
  // The first column of lmom is the divisor itself, so each station contributes its bare weight to
  // lmomr[0].
  scaled(pwm.lmom, r.lmomr);
  for (size_t k = 0; k < 3 && static_cast<Eigen::Index>(k) < pwm.tau.cols(); ++k) {
    double s = 0;
    // The station ratios are averaged as they are, not recomputed from lmomr. For t the two routes
    // agree, but taur[1] generally differs from lmomr[2] / lmomr[1].
    for (Eigen::Index i = 0; i < ns; ++i) s += nobs[static_cast<size_t>(i)] * pwm.tau(i, static_cast<Eigen::Index>(k));
    r.taur[k] = (1 / c) * s;
  }
  return r;
}

}  // namespace zorv

// Product moments of each station's record and their record-length weighted
// regional averages.
#include "stats/moments.hpp"

#include "stats/record.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace zorv {

namespace {


// An empty record gives 0/0, so the mean is NaN rather than an error, and it carries on into
// whatever is computed from it.
double mean(const Vec& x) {
  double s = 0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

}  // namespace

Moments cmom(const Vec& nobs, const Matrix& obs, std::string_view mtype) {
  const std::string t = lowercase(mtype);
  bool unbiased;
  if (t == "ub")
    unbiased = true;
  else if (t == "bb")
    unbiased = false;
  else
    throw CommandError("Input parameter 'type' should be either bb (Biased) or ub (Unbiased)");

  const auto ns = static_cast<Eigen::Index>(nobs.size());
  Moments r{Matrix::Zero(ns, 4), Matrix::Zero(ns, 3)};
  for (Eigen::Index i = 0; i < ns; ++i) {
    const Vec x = stationrecord(obs, nobs, static_cast<size_t>(i));
    // n counts the values actually read, which can be fewer than nobs(i) when the count is
    // fractional or exceeds the rows of obs, so the divisors below match the sums.
    const double n = static_cast<double>(x.size());
    const double m = mean(x);
    double s2 = 0, s3 = 0, s4 = 0;
    for (double v : x) {
      const double d = v - m;
      s2 += std::pow(d, 2);
      s3 += std::pow(d, 3);
      s4 += std::pow(d, 4);
    }
    r.mom(i, 0) = m;
    if (unbiased) {
      // The divisors need at least 2, 3 and 4 values in turn; a shorter record divides by zero and
      // yields Inf or NaN. For 1, 2, 3: s2 = 2, so m2 = 2/2 = 1 here against 2/3 in the biased
      // branch.
      r.mom(i, 1) = s2 / (n - 1);
      r.mom(i, 2) = n * s3 / ((n - 1) * (n - 2));
      r.mom(i, 3) = std::pow(n, 2) * s4 / ((n - 1) * (n - 2) * (n - 3));
    } else {
      r.mom(i, 1) = s2 / n;
      r.mom(i, 2) = s3 / n;
      r.mom(i, 3) = s4 / n;
    }
  }
  for (Eigen::Index i = 0; i < ns; ++i) {
    r.mratio(i, 0) = std::sqrt(r.mom(i, 1)) / r.mom(i, 0);
    // Powers 1.5 and 2 of the variance cancel the units of m3 and m4. A record such as 2, 2, 2 has
    // zero variance, so both ratios are 0/0, NaN.
    r.mratio(i, 1) = r.mom(i, 2) / std::pow(r.mom(i, 1), 1.5);
    r.mratio(i, 2) = r.mom(i, 3) / std::pow(r.mom(i, 1), 2);
  }
  return r;
}

RegionalMoments avrgmom(const Vec& nobs, const Matrix& mom, const Matrix& mratio) {
  const auto ns = std::min({static_cast<Eigen::Index>(nobs.size()), mom.rows(), mratio.rows()});
  double c = 0;
  for (double n : nobs) c += n;
  RegionalMoments r{Vec(4, 0.0), Vec(3, 0.0)};
  for (int k = 0; k < 4 && k < mom.cols(); ++k) {
    double s = 0;
    // Dividing by the mean to the power k + 1 makes each moment dimensionless before stations of
    // different size are averaged; at k = 0 each station contributes just its length.
    for (Eigen::Index i = 0; i < ns; ++i)
      s += nobs[static_cast<size_t>(i)] * mom(i, k) / std::pow(mom(i, 0), k + 1);
    r.momr[static_cast<size_t>(k)] = (1 / c) * s;
  }
  for (int k = 0; k < 3 && k < mratio.cols(); ++k) {
    double s = 0;
    // The ratios have no units and are weighted directly: lengths 10 and 30 with Cv 0.2 and 0.4
    // give (2 + 12)/40 = 0.35.
    for (Eigen::Index i = 0; i < ns; ++i) s += nobs[static_cast<size_t>(i)] * mratio(i, k);
    r.mratior[static_cast<size_t>(k)] = (1 / c) * s;
  }
  return r;
}

Vec poolobs(const Matrix& obs, const Vec& nobs) {
  Vec all;
  for (size_t i = 0; i < nobs.size(); ++i) {
    const Vec x = stationrecord(obs, nobs, i);
    // Scaling by the station's own mean puts all stations on one scale: 1, 3 becomes 0.5, 1.5. An
    // empty record adds nothing.
    const double m = mean(x);
    for (double v : x) all.push_back(v / m);
  }
  return all;
}

}  // namespace zorv

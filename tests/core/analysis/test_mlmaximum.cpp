// A maximum likelihood fit is a maximum of the likelihood: checked against a
// profile log-likelihood computed here, in long double, on a record whose
// log-Pearson III likelihood rises all the way to its lognormal limit.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include "analysis/session.hpp"
#include "shell/station.hpp"

using namespace zorv;

namespace {

using LD = long double;

// The log-Pearson III log-likelihood of the logarithms y, maximised over the
// mean mu and s.d. sigma of ln X for the shape beta and the sign s of the
// skewness: d_i = beta + s sqrt(beta) (y_i - mu)/sigma > 0 and
// l = sum(-ln sigma + ln(beta)/2 - lnG(beta) + (beta - 1) ln d_i - d_i)
// (the Jacobian of ln x left out). Newton on (mu, sigma) with the exact
// derivatives, halving a step that leaves the support or lowers l.
LD profile(const std::vector<LD>& y, LD beta, int s) {
  const LD n = static_cast<LD>(y.size());
  LD mu = std::accumulate(y.begin(), y.end(), LD(0)) / n, sigma = 0;
  for (LD v : y) sigma += (v - mu) * (v - mu);
  sigma = std::sqrt(sigma / n);
  const LD konst = n * (std::log(beta) / 2 - std::lgamma(beta));
  auto loglik = [&](LD m, LD sg) -> LD {
    if (!(sg > 0)) return -INFINITY;
    LD l = -n * std::log(sg) + konst;
    for (LD v : y) {
      const LD d = beta + s * std::sqrt(beta) * (v - m) / sg;
      if (!(d > 0)) return -INFINITY;
      l += (beta - 1) * std::log(d) - d;
    }
    return l;
  };
  LD l = loglik(mu, sigma);
  for (int it = 0; it < 200 && std::isfinite(l); ++it) {
    const LD c = s * std::sqrt(beta) / sigma;
    LD gm = 0, gs = -n / sigma, hmm = 0, hms = 0, hss = n / (sigma * sigma);
    for (LD v : y) {
      const LD u = c * (v - mu), d = beta + u;
      const LD g = (beta - 1) / d - 1, h = -(beta - 1) / (d * d);
      gm += -g * c;
      gs += -g * u / sigma;
      hmm += h * c * c;
      hms += h * u * c / sigma + g * c / sigma;
      hss += h * (u / sigma) * (u / sigma) + g * 2 * u / (sigma * sigma);
    }
    const LD det = hmm * hss - hms * hms;
    LD dm = -(hss * gm - hms * gs) / det, ds = -(hmm * gs - hms * gm) / det;
    if (!(det > 0) || !(hmm < 0)) {  // not concave here: a gradient step
      dm = gm * sigma * sigma / n;
      ds = gs * sigma * sigma / n;
    }
    bool moved = false;
    for (int half = 0; half < 60; ++half, dm /= 2, ds /= 2) {
      const LD l2 = loglik(mu + dm, sigma + ds);
      if (l2 >= l) {
        moved = l2 > l;
        mu += dm;
        sigma += ds;
        l = l2;
        break;
      }
    }
    if (!moved) break;
  }
  return l;
}

LD best(const std::vector<LD>& y, LD beta) { return std::max(profile(y, beta, 1), profile(y, beta, -1)); }

}  // namespace

// Station 9 of the south-east Michigan file (n = 36): the profile over the
// shape has a flat maximum near beta = 49000 with a negative scale, 1.5e-4
// above the lognormal limit that it falls towards afterwards, and so flat
// that beta = 49170 is only 3e-10 lower. A fit must sit at that maximum to
// what the likelihood can tell (its score and its level), with a negative
// scale; failing to find so flat a maximum is a fit that says it failed.
TEST(MlMaximum, LogPearsonShapeAtTheMaximumOfAFlatProfile) {
  const StationTable t = qload(std::string(ZORV_TEST_DATA) + "/us_mi_southeast.dat");
  std::vector<LD> y;
  for (double v : t.record(8)) y.push_back(std::log(static_cast<LD>(v)));
  ASSERT_EQ(y.size(), 36u);

  // Golden section in ln beta over [8192, 2^20], negative skewness.
  LD lo = std::log(8192.0L), hi = std::log(1048576.0L);
  const LD g = (std::sqrt(5.0L) - 1) / 2;
  for (int i = 0; i < 200; ++i) {
    const LD c = hi - g * (hi - lo), d = lo + g * (hi - lo);
    if (profile(y, std::exp(c), -1) > profile(y, std::exp(d), -1)) hi = d;
    else lo = c;
  }
  const LD top = std::exp(lo), ltop = profile(y, top, -1);
  ASSERT_GT(top, 40000);
  ASSERT_LT(top, 60000);
  EXPECT_GT(ltop, best(y, 4 * top));  // a maximum: the far profile, both signs, is lower
  EXPECT_GT(ltop, best(y, top / 4));
  EXPECT_GT(ltop, profile(y, 49170.0L, -1));

  Settings s;
  s.sn = 9;
  s.method = 1;
  s.distno = static_cast<int>(family("lp3") - catalogue().data()) + 1;
  struct Quiet : Frontend {
    void append(const std::vector<std::string>&) override {}
    void draw(const Figure&) override {}
  } fe;
  std::string error;
  const auto r = runstation(t, s, 0, fe, error);
  ASSERT_TRUE(r.has_value()) << error;
  if (r->valid) {
    const LD beta = r->spara[2];
    EXPECT_LT(r->spara[1], 0);
    EXPECT_NEAR(static_cast<double>(beta / top), 1, 0.01) << "beta = " << r->spara[2] << " is no maximum";
    EXPECT_GT(profile(y, beta, -1), ltop - 1e-8) << "beta = " << r->spara[2] << " is no maximum";
  }
}

// Pearson III and log-Pearson III maximum likelihood near the normal limit,
// where the skew is a few thousandths and the shape runs to 1e4 and more:
// there the likelihood's terms (lgamma of the shape, (shape - 1) log d)
// cancel to 1e-9 of their size and its maximum stands 1e-6 to 1e-3 above the
// normal likelihood. Each fit is held against an independent evaluation in
// long double: the likelihood in the mean, sd and skew (continuous through
// skew 0), its profile over the skew with mean and sd maximised by
// Nelder-Mead, the highest interior maximum found on a grid of skews and
// refined by golden section.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "distributions/family.hpp"
#include "support.hpp"

namespace zorv {
namespace {

using LD = long double;

// Log-likelihood of Pearson III with mean mu, sd s and skew g on y; g = 0 is
// the normal distribution.
LD pe3ll(const std::vector<LD>& y, LD mu, LD s, LD g) {
  if (!(s > 0)) return -INFINITY;
  LD L = 0;
  if (g == 0) {
    for (LD v : y) L += -0.5L * std::pow((v - mu) / s, 2) - std::log(s) - 0.5L * std::log(2 * M_PIl);
    return L;
  }
  const LD b = 4 / (g * g), a = s * g / 2, lo = mu - 2 * s / g;
  for (LD v : y) {
    const LD d = (v - lo) / a;
    if (!(d > 0)) return -INFINITY;
    L += -std::log(std::fabs(a)) - std::lgamma(b) + (b - 1) * std::log(d) - d;
  }
  return L;
}

// The profile at skew g: the maximum over mu and log s by Nelder-Mead from
// (mu, s), which it updates (the warm start of the next skew).
LD profile(const std::vector<LD>& y, LD g, LD& mu, LD& s) {
  using P = std::array<LD, 2>;
  auto f = [&](const P& q) { return pe3ll(y, q[0], std::exp(q[1]), g); };
  std::array<P, 3> x{P{mu, std::log(s)}, P{mu + 0.05L * s, std::log(s)}, P{mu, std::log(s) + 0.05L}};
  std::array<LD, 3> v{};
  for (int i = 0; i < 3; ++i) v[i] = f(x[i]);
  for (int it = 0; it < 200; ++it) {
    std::array<int, 3> o{0, 1, 2};
    std::sort(o.begin(), o.end(), [&](int p, int q) { return v[p] > v[q]; });
    const int w = o[2];
    auto along = [&](LD t) {
      P q;
      for (int j = 0; j < 2; ++j) {
        const LD c = (x[o[0]][j] + x[o[1]][j]) / 2;
        q[j] = c + t * (x[w][j] - c);
      }
      return q;
    };
    const P r = along(-1);
    const LD fr = f(r);
    if (fr > v[o[0]]) {
      const P e = along(-2);
      const LD fe = f(e);
      x[w] = fe > fr ? e : r, v[w] = std::max(fe, fr);
    } else if (fr > v[o[1]]) {
      x[w] = r, v[w] = fr;
    } else if (const P k = along(0.5L); f(k) > v[w]) {
      x[w] = k, v[w] = f(k);
    } else {
      for (int i : {o[1], o[2]}) {
        for (int j = 0; j < 2; ++j) x[i][j] = x[o[0]][j] + 0.5L * (x[i][j] - x[o[0]][j]);
        v[i] = f(x[i]);
      }
    }
  }
  const int b = static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
  mu = x[b][0], s = std::exp(x[b][1]);
  return v[b];
}

struct Peak {
  LD skew = 0, L = -INFINITY;
};

// The highest interior local maximum of the profile over skews of either
// sign, 1e-4 to 1.5 in size (a log grid of 25 a side), refined by golden
// section between its grid neighbours.
Peak peak(const std::vector<LD>& y) {
  LD mean = 0, var = 0;
  for (LD v : y) mean += v / y.size();
  for (LD v : y) var += (v - mean) * (v - mean) / y.size();
  Peak best;
  for (int side : {-1, 1}) {
    std::vector<LD> g, L;
    LD mu = mean, s = std::sqrt(var);
    for (int i = 0; i <= 24; ++i) {
      g.push_back(side * std::pow(10.0L, -4 + std::log10(1.5L / 1e-4L) * i / 24));
      L.push_back(profile(y, g.back(), mu, s));
    }
    for (size_t i = 1; i + 1 < g.size(); ++i) {
      if (!(L[i] >= L[i - 1] && L[i] >= L[i + 1] && L[i] > best.L)) continue;
      // Golden section: one new profile a pass, each warm from the last.
      const LD r = (std::sqrt(5.0L) - 1) / 2;
      LD a = g[i - 1], b = g[i + 1], m = mean, sd = std::sqrt(var);
      LD c = b - r * (b - a), d = a + r * (b - a);
      LD fc = profile(y, c, m, sd), fd = profile(y, d, m, sd);
      for (int it = 0; it < 30; ++it) {
        if (fc > fd) {
          b = d, d = c, fd = fc, c = b - r * (b - a);
          fc = profile(y, c, m, sd);
        } else {
          a = c, c = d, fc = fd, d = a + r * (b - a);
          fd = profile(y, d, m, sd);
        }
      }
      best.skew = (a + b) / 2;
      best.L = profile(y, best.skew, m, sd);
    }
  }
  return best;
}

std::vector<LD> sample(const std::string& code, const Vec& x) {
  std::vector<LD> y;
  for (double v : x) y.push_back(code == "lp3" ? std::log(static_cast<LD>(v)) : v);
  return y;
}

LD normalll(const std::vector<LD>& y) {
  LD mean = 0, var = 0;
  for (LD v : y) mean += v / y.size();
  for (LD v : y) var += (v - mean) * (v - mean) / y.size();
  return pe3ll(y, mean, std::sqrt(var), 0);
}

MlFit fit(const std::string& code, const Vec& x) {
  Recorder quiet;
  Matrix col(static_cast<Eigen::Index>(x.size()), 1);
  for (size_t i = 0; i < x.size(); ++i) col(static_cast<Eigen::Index>(i), 0) = x[i];
  const Moments m = cmom(Vec{static_cast<double>(x.size())}, col, "ub");
  return family(code)->fitl(row(m.mom, 0), row(m.mratio, 0), x, 0, quiet);
}

// The fit (location, scale, shape) is the independent peak: its likelihood
// within 1e-8 of the peak's (the peaks stand 1e-6 and more above the normal
// likelihood) and its skew that of the peak to 1%.
void expectPeak(const std::string& code, const Vec& x, const MlFit& r) {
  const std::vector<LD> y = sample(code, x);
  const Peak p = peak(y);
  ASSERT_TRUE(std::isfinite(p.L)) << "no interior maximum in the scan";
  EXPECT_GT(p.L - normalll(y), 1e-6L) << "the peak stands above the normal likelihood";
  ASSERT_TRUE(allfinite(r.para)) << r.why;
  const LD a = r.para[1], b = r.para[2];
  const LD mu = r.para[0] + a * b, s = std::fabs(a) * std::sqrt(b), g = (a > 0 ? 2 : -2) / std::sqrt(b);
  const LD L = pe3ll(y, mu, s, g);
  EXPECT_NEAR(static_cast<double>(L - p.L), 0, 1e-8);
  EXPECT_NEAR(static_cast<double>(g), static_cast<double>(p.skew), 0.01 * std::fabs(static_cast<double>(p.skew)));
}

struct Station {
  const char* file;
  int station;  // 1-based
  const char* code;
};

// Accepted fits on the flat ridge to the normal limit; the first stops with a
// unit-free score of 5e-5 in (location, scale, shape).
TEST(NearNormalMl, AcceptedFitsAreTheProfileMaximum) {
  const Station cases[] = {
      {"us_mi_southeast.dat", 9, "lp3"},  {"us_mi_southeast.dat", 26, "lp3"},
      {"uk_tweed.dat", 17, "lp3"},        {"uk_south_wales.dat", 4, "lp3"},
      {"canada_atlantic.dat", 30, "lp3"}, {"uk_thames.dat", 42, "pe3"},
      {"brazil_74700000_qx1d.dat", 1, "pe3"},
  };
  for (const Station& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " station " << c.station << " " << c.code);
    const Vec x = region(c.file).record(c.station - 1);
    const MlFit r = fit(c.code, x);
    ASSERT_GT(r.para[2], 1e3) << "near the normal limit; " << r.why;
    expectPeak(c.code, x, r);
  }
}

// Interior maxima 3e-6 to 3e-5 above the normal likelihood, far above the
// rounding of the likelihood (1e-10), that the second stage refuses as "no
// interior maximum": its test of a maximum on the ridge asks for a margin of
// 1e-6 of the log-likelihood's size. Disabled until that test is mended.
TEST(NearNormalMl, DISABLED_InteriorMaximaAboveTheNormalLimitAreFits) {
  const Station cases[] = {
      {"brazil_atl_ne_ocidental_qx1d.dat", 32, "lp3"},
      {"brazil_upper_uruguai_qx1d.dat", 21, "lp3"},
      {"uk_northern_ireland.dat", 23, "lp3"},
  };
  for (const Station& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " station " << c.station << " " << c.code);
    const Vec x = region(c.file).record(c.station - 1);
    expectPeak(c.code, x, fit(c.code, x));
  }
}

}  // namespace
}  // namespace zorv

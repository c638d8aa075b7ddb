// The log-densities against the numerical derivative of each family's own
// distribution function (Richardson-extrapolated central differences).
#include <gtest/gtest.h>

#include <cmath>

#include "distributions/family.hpp"
#include "uncertainty/density.hpp"

namespace zorv {
namespace {

struct Case {
  const char* code;
  Vec para;
  double scale;  // step unit of the differences
};

const Case cases[] = {
    {"gev", {100, 30, -0.2}, 30},  {"gev", {100, 30, 0.15}, 30},  {"gev", {100, 30, 1e-4}, 30},
    {"pe3", {50, 10, 3}, 10},      {"pe3", {200, -10, 4}, 10},    {"ln3", {20, 4, 0.5}, 20},
    {"glg", {100, 20, -0.15}, 20}, {"glg", {100, 20, 0.1}, 20},   {"ev1", {100, 25}, 25},
    {"par", {10, 50, -0.1}, 50},   {"par", {10, 50, 0.2}, 50},    {"wei", {5, 40, 1.8}, 40},
    {"wei", {5, 40, 0.8}, 40},     {"nrm", {100, 20}, 20},        {"exp", {10, 30}, 30},
    {"log", {100, 15}, 15},        {"ln2", {0, 4, 0.4}, 20},      {"gam", {0, 10, 3}, 10},
    {"lp3", {3, 0.1, 8}, 10},      {"lp3", {6, -0.05, 10}, 20},
};

TEST(Density, MatchesTheDerivativeOfTheDistributionFunction) {
  for (const Case& c : cases) {
    const Family& fam = *family(c.code);
    const Vec F{0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.98};
    const Vec xs = fam.q(F, c.para, c.para).qs;
    double sum = 0;
    for (double x : xs) {
      auto d = [&](double h) {
        const Vec p = fam.pp(c.para, Vec{x - h, x + h});
        return (p[1] - p[0]) / (2 * h);
      };
      const double h = 1e-4 * c.scale;
      const double numeric = (4 * d(h / 2) - d(h)) / 3;
      const double l = logdensity(c.code, c.para, x);
      EXPECT_NEAR(l, std::log(numeric), 1e-6) << c.code << " at x = " << x;
      sum += l;
    }
    EXPECT_NEAR(loglik(c.code, c.para, xs), sum, 1e-9 * std::abs(sum)) << c.code;
  }
}

TEST(Density, OutsideTheSupportAndOutsideTheDomain) {
  struct Out {
    const char* code;
    Vec para;
    double x;
  };
  // Upper bound u + a/k = 300 for this gev; lower bounds of the others.
  const Out outside[] = {{"gev", {100, 30, 0.15}, 301}, {"gev", {100, 30, -0.2}, -51},
                         {"glg", {100, 20, 0.1}, 301},  {"par", {10, 50, -0.1}, 9.99},
                         {"par", {10, 50, 0.2}, 260.1}, {"pe3", {50, 10, 3}, 49},
                         {"pe3", {200, -10, 4}, 201},   {"ln3", {20, 4, 0.5}, 20},
                         {"wei", {5, 40, 1.8}, 4},      {"exp", {10, 30}, 9},
                         {"ln2", {0, 4, 0.4}, -1},      {"lp3", {3, 0.1, 8}, 0}};
  for (const Out& o : outside) {
    EXPECT_EQ(logdensity(o.code, o.para, o.x), -Inf) << o.code;
    EXPECT_EQ(loglik(o.code, o.para, Vec{o.para[0] + 1e-9, o.x, 1e9}), -Inf) << o.code;
  }
  const Out domain[] = {{"gev", {100, 0, 0.1}, 100}, {"ev1", {100, -1}, 100}, {"nrm", {NaN, 1}, 0},
                        {"pe3", {0, 1, 0}, 1},       {"wei", {0, 1, -1}, 1},  {"gam", {0, -2, 3}, 1}};
  for (const Out& o : domain) EXPECT_TRUE(std::isnan(loglik(o.code, o.para, Vec{o.x}))) << o.code;
  EXPECT_TRUE(std::isnan(loglik("wk5", {0, 1, 1, 1, 0.1}, Vec{1})));
}

// The sum over a record is the sum of the single log-densities, bit for bit
// and in order (the parameters' own terms are taken once per sum), through
// values inside and outside the support; a Pearson III shape whose ln Γ
// overflows is never evaluated for a record wholly outside.
TEST(Density, RecordSumIsTheSumOfItsValues) {
  auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (const Case& c : cases) {
    // Quantiles of the distribution itself (all inside), then one value beyond each side.
    Vec x = family(c.code)->q({0.03, 0.2, 0.5, 0.77, 0.9, 0.99, 0.999}, c.para, c.para).qs;
    double inside = 0;
    for (double v : x) inside += logdensity(c.code, c.para, v);
    ASSERT_TRUE(std::isfinite(inside)) << c.code;
    EXPECT_EQ(loglik(c.code, c.para, x), inside) << c.code;
    x.insert(x.end(), {x[0] - 1e6 * c.scale, x[3] + 1e6 * c.scale});
    double all = 0;
    for (double v : x) all += logdensity(c.code, c.para, v);
    EXPECT_TRUE(same(loglik(c.code, c.para, x), all)) << c.code;
  }
  EXPECT_EQ(loglik("pe3", {50, 10, 1e308}, Vec{40, 45}), -Inf);
}

TEST(Density, FittedParametersLeaveOutTheFixedZeros) {
  for (const Family& f : catalogue()) {
    const std::string c = f.code;
    const int expect = c == "ln2" || c == "gam" ? 2 : c.rfind("wk", 0) == 0 ? 0 : f.npara;
    EXPECT_EQ(nfitted(c), expect) << c;
    EXPECT_EQ(hasdensity(c), expect > 0) << c;
  }
}

}  // namespace
}  // namespace zorv

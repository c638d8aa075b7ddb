// The kappa distribution against quadrature of its own quantile function, the
// closed forms of its special cases and the published Cascades fit.
#include <gtest/gtest.h>

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>

#include "regional/candidates.hpp"
#include "regional/kappa.hpp"
#include "regional/regtest.hpp"
#include "cascades.hpp"

using namespace zorv::regional;

namespace {

// L-moments by tanh-sinh quadrature of x(F) against the shifted Legendre
// polynomials, written out here (t5 included).
std::array<double, 5> quadlmom(const Kappa& p) {
  boost::math::quadrature::tanh_sinh<double> q;
  auto I = [&](auto P) { return q.integrate([&](double F) { return kapquantile(p, F) * P(F); }, 0.0, 1.0); };
  const double l1 = I([](double) { return 1.0; });
  const double l2 = I([](double F) { return 2 * F - 1; });
  const double l3 = I([](double F) { return 6 * F * F - 6 * F + 1; });
  const double l4 = I([](double F) { return 20 * F * F * F - 30 * F * F + 12 * F - 1; });
  const double l5 = I([](double F) { return 70 * std::pow(F, 4) - 140 * F * F * F + 90 * F * F - 20 * F + 1; });
  return {l1, l2, l3 / l2, l4 / l2, l5 / l2};
}

}  // namespace

TEST(Kappa, QuantileCdfDensityAndLmomentsOverTheShapeGrid) {
  for (double h : {-1.0, -0.3, 0.0, 0.5, 1.0, 2.0})
    for (double k : {-0.3, 0.0, 0.2}) {
      SCOPED_TRACE("k " + std::to_string(k) + " h " + std::to_string(h));
      const Kappa p{2, 0.7, k, h};
      for (double F : {1e-6, 0.01, 0.3, 0.5, 0.9, 0.999, 1 - 1e-9}) {
        const double x = kapquantile(p, F);
        // Near a lower bound with h > 1, x - bound carries only the digits
        // that F^h leaves beside 1/h: F comes back to about 1e-4 there.
        EXPECT_NEAR(kapcdf(p, x), F, F < 0.01 && h > 1 ? 1e-4 * F : 1e-12 + 1e-10 * F);
        if (F < 0.05 || F > 0.99) continue;  // the density may be singular at a bound
        // density = dF/dx by a central difference
        const double dx = 1e-6 * std::max(1.0, std::abs(x));
        const double fd = (kapcdf(p, x + dx) - kapcdf(p, x - dx)) / (2 * dx);
        EXPECT_NEAR(kapdensity(p, x), fd, 1e-5 * std::max(1.0, fd));
      }
      // support: below the lower bound F = 0, above the upper bound F = 1
      const double lo = kapquantile(p, 0), hi = kapquantile(p, 1);
      if (std::isfinite(lo)) {
        EXPECT_EQ(kapcdf(p, lo - 1), 0.0);
      }
      if (std::isfinite(hi)) {
        EXPECT_EQ(kapcdf(p, hi + 1), 1.0);
      }
      const KappaLmoments l = kaplmom(p);
      ASSERT_TRUE(l.ok);
      const auto q = quadlmom(p);
      for (int r = 0; r < 5; ++r) EXPECT_NEAR(l.lmom[r], q[r], 1e-7) << "r " << r;
    }
}

TEST(Kappa, SpecialCasesMatchTheirClosedForms) {
  // Gumbel
  const auto g = kaplmom({0, 1, 0, 0});
  EXPECT_NEAR(g.lmom[2], 2 * std::log2(3.0) - 3, 1e-12);
  EXPECT_NEAR(g.lmom[3], 16 - 10 * std::log2(3.0), 1e-12);
  for (double k : {-0.4, -0.1, 0.15, 0.5}) {
    const auto glo = kaplmom({0, 1, k, -1});
    EXPECT_NEAR(glo.lmom[2], -k, 1e-10);
    EXPECT_NEAR(glo.lmom[3], (1 + 5 * k * k) / 6, 1e-10);
    const auto gpa = kaplmom({0, 1, k, 1});
    EXPECT_NEAR(gpa.lmom[1], 1 / ((1 + k) * (2 + k)), 1e-12);
    EXPECT_NEAR(gpa.lmom[2], (1 - k) / (3 + k), 1e-12);
    EXPECT_NEAR(gpa.lmom[3], (1 - k) * (2 - k) / ((3 + k) * (4 + k)), 1e-12);
    const auto gev = kaplmom({0, 1, k, 0});
    const double a = 1 - std::pow(2, -k), b = 1 - std::pow(3, -k), c = 1 - std::pow(4, -k);
    EXPECT_NEAR(gev.lmom[2], 2 * b / a - 3, 1e-10);
    EXPECT_NEAR(gev.lmom[3], (5 * c - 10 * b + 6 * a) / a, 1e-10);
  }
  // limits: a shape just off 0 agrees with the branch at 0
  for (double h : {-0.5, 0.0, 0.7}) {
    const auto at0 = kaplmom({0, 1, 0, h}), near0 = kaplmom({0, 1, 1e-7, h});
    for (int r = 0; r < 5; ++r) EXPECT_NEAR(at0.lmom[r], near0.lmom[r], 1e-6);
  }
  // no L-moments: k <= -1, and k h <= -1 for h < 0
  EXPECT_FALSE(kaplmom({0, 1, -1.2, 0.5}).ok);
  EXPECT_FALSE(kaplmom({0, 1, 1.5, -1}).ok);
  EXPECT_FALSE(kaplmom({0, -1, 0.1, 0.1}).ok);
}

TEST(Kappa, FitRoundTrips) {
  struct Case {
    const char* what;
    Kappa p;
  };
  const Case cases[] = {
      {"GPA point", {0, 1, 0.2, 1}},    {"GEV point (h = 0)", {0, 1, -0.1, 0}}, {"just below GLO", {0, 1, 0.1, -0.97}},
      {"h above 1", {0, 1, 0.3, 1.6}},  {"negative k, h", {5, 2, -0.2, -0.4}},  {"Cascades-like", {0.95, 0.15, 0.12, -0.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto l = quadlmom(c.p);  // the target from quadrature, not from kaplmom
    const KappaFit f = pelkap(l[0], l[1], l[2], l[3]);
    ASSERT_EQ(f.code, 0);
    const auto back = kaplmom(f.para);
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(back.lmom[r], l[r], 1e-6);
    EXPECT_NEAR(f.para.k, c.p.k, 1e-4);
    EXPECT_NEAR(f.para.h, c.p.h, 1e-4);
    EXPECT_NEAR(f.para.alpha, c.p.alpha, 1e-4 * c.p.alpha);
  }
}

TEST(Kappa, CascadesRegionalFit) {
  // CASCADES.OUT: xi 0.9542, alpha 0.1533, k 0.1236, h -0.2955, fitted to the
  // weighted means of the site table (printed to 4 dp as 0.1103, 0.0279, 0.1366).
  const RegionalAverage a = regionalaverage(cascades::sites());
  const KappaFit f = pelkap(1, a.t, a.t3, a.t4);
  ASSERT_EQ(f.code, 0);
  EXPECT_NEAR(f.para.xi, 0.9542, 5e-5);
  EXPECT_NEAR(f.para.alpha, 0.1533, 5e-5);
  EXPECT_NEAR(f.para.k, 0.1236, 5e-5);
  EXPECT_NEAR(f.para.h, -0.2955, 5e-5);
  // From the rounded means themselves h moves in its 4th decimal (t4 rounded by 1.3e-5).
  const KappaFit r = pelkap(1, 0.1103, 0.0279, 0.1366);
  ASSERT_EQ(r.code, 0);
  EXPECT_NEAR(r.para.h, -0.2955, 5e-4);
  EXPECT_NEAR(r.para.k, 0.1236, 2e-4);
}

TEST(Kappa, CodesAndTheLogisticFallback) {
  const double t3 = 0.2;
  const double glo = (1 + 5 * t3 * t3) / 6;
  EXPECT_EQ(pelkap(1, 0.2, t3, glo + 1e-4).code, 2);
  EXPECT_EQ(pelkap(1, 0.2, t3, (5 * t3 * t3 - 1) / 4 - 1e-3).code, 1);
  EXPECT_EQ(pelkap(1, 0, t3, 0.1).code, 1);
  EXPECT_EQ(pelkap(1, -0.1, t3, 0.1).code, 1);
  EXPECT_EQ(pelkap(1, 0.2, 1.0, 0.5).code, 1);
  EXPECT_TRUE(std::isnan(pelkap(1, 0.2, t3, glo + 1e-4).para.k));

  const RegionalKappa r = fitregionalkappa(1, 0.2, t3, glo + 1e-4);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.glo);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.para.h, -1);
  const auto l = kaplmom(r.para);  // the GLO keeps l1, l2 and t3
  EXPECT_NEAR(l.lmom[0], 1, 1e-10);
  EXPECT_NEAR(l.lmom[1], 0.2, 1e-10);
  EXPECT_NEAR(l.lmom[2], t3, 1e-10);

  const RegionalKappa bad = fitregionalkappa(1, -0.2, t3, 0.1);
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.reason.empty());
  EXPECT_TRUE(std::isnan(bad.para.alpha));
}

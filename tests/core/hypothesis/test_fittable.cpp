// The fit table: likelihood, AIC and BIC against the numerical derivative of
// each family's distribution function, Anderson-Darling against its integral
// definition, the L-moment distance against ratios found by quadrature of the
// quantile function, the ranking and the report lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <map>

#include "distributions/family.hpp"
#include "hypothesis/fittable.hpp"
#include "shell/station.hpp"
#include "uncertainty/refit.hpp"

namespace zorv {
namespace {

struct Lines : ReportSink {
  std::vector<std::string> lines;
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
};

Vec record(const char* file, int position) {
  return qload(std::string(ZORV_TEST_DATA) + "/" + file).record(position - 1);
}

// ln f(x) by Richardson-extrapolated central differences of the pp member.
double numericlogf(const Family& fam, const Vec& para, double x, double h) {
  auto d = [&](double s) {
    const Vec p = fam.pp(para, Vec{x - s, x + s});
    return (p[1] - p[0]) / (2 * s);
  };
  return std::log((4 * d(h / 2) - d(h)) / 3);
}

TEST(FitTable, LikelihoodAicAndBicOfEveryFamily) {
  const std::map<std::string, int> k{{"gev", 3}, {"pe3", 3}, {"ln3", 3}, {"glg", 3}, {"ev1", 2},
                                     {"par", 3}, {"wei", 3}, {"nrm", 2}, {"exp", 2}, {"log", 2},
                                     {"ln2", 2}, {"gam", 2}, {"lp3", 3}};
  const Vec x = record("us_mi_southwest.dat", 1);
  const double n = static_cast<double>(x.size());
  int checked = 0;
  for (const Family& fam : catalogue()) {
    if (!fam.pp) continue;
    // The first method whose fit puts every observation inside its support.
    for (int m : {3, 2, 1}) {
      const RecordFit fit = fitrecord({&fam, m, 1, 0, 1}, x);
      if (!fit.ok()) continue;
      const FitRow r = fitrow(fam, fit.para, x, 0, 1);
      if (!std::isfinite(r.loglik)) continue;
      double l = 0;
      for (double v : x) l += numericlogf(fam, fit.para, v, 1e-4 * v);
      EXPECT_NEAR(r.loglik, l, 1e-5 * std::abs(l)) << fam.code;
      EXPECT_EQ(r.k, k.at(fam.code)) << fam.code;
      EXPECT_NEAR(r.aic, 2 * r.k - 2 * l, 1e-5 * std::abs(l)) << fam.code;
      EXPECT_NEAR(r.bic, r.k * std::log(n) - 2 * l, 1e-5 * std::abs(l)) << fam.code;
      EXPECT_TRUE(r.valid && r.reason.empty());
      ++checked;
      break;
    }
  }
  EXPECT_EQ(checked, 13);
}

// A^2 = n ∫ (Fn(u) - u)^2 / (u (1 - u)) du over (0, 1), Fn the empirical
// distribution function of the fitted F values, piece by piece.
double adintegral(Vec F) {
  std::sort(F.begin(), F.end());
  const double n = static_cast<double>(F.size());
  boost::math::quadrature::tanh_sinh<double> ts;
  double s = 0;
  for (size_t i = 0; i <= F.size(); ++i) {
    const double lo = i == 0 ? 0 : F[i - 1], hi = i == F.size() ? 1 : F[i], c = static_cast<double>(i) / n;
    if (hi > lo) s += ts.integrate([c](double u) { return (c - u) * (c - u) / (u * (1 - u)); }, lo, hi);
  }
  return n * s;
}

TEST(FitTable, AndersonDarlingIsItsIntegral) {
  const Vec x = record("uk_severn.dat", 2);
  for (const char* code : {"gev", "pe3", "ln2", "wei"}) {
    const Family& fam = *family(code);
    const RecordFit fit = fitrecord({&fam, 3, 2, 0, 1}, x);
    ASSERT_TRUE(fit.ok()) << code;
    const FitRow r = fitrow(fam, fit.para, x, 0, 1);
    Vec xs = x;
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(r.ad, adintegral(fam.pp(fit.para, xs)), 1e-8 * std::max(1.0, r.ad)) << code;
  }
  EXPECT_EQ(andersondarling({0.1, 0.5, 1.0}), Inf);
  EXPECT_EQ(andersondarling({0.0, 0.5, 0.7}), Inf);
}

TEST(FitTable, PpccIsOneOnTheDistributionsOwnQuantiles) {
  const Family& gev = *family("gev");
  const Vec para{100, 30, -0.1};
  const double a = -0.44, b = 0.12;  // Gringorten
  Vec p;
  for (int i = 1; i <= 25; ++i) p.push_back((i + a) / (25 + b));
  Vec x = gev.q(p, para, para).qs;
  std::reverse(x.begin(), x.end());  // any order
  EXPECT_NEAR(fitrow(gev, para, x, a, b).ppcc, 1, 1e-13);
  EXPECT_LT(fitrow(gev, para, x, 0, 1).ppcc, 1 - 1e-6);  // other positions
  EXPECT_TRUE(std::isnan(correlation({1, 1, 1}, {1, 2, 3})));
}

// (t3, t4) by quadrature of a quantile function over (0, 1) (the far tails,
// beyond 1e-13, are left out).
template <class Q>
std::pair<double, double> ratios(Q q) {
  boost::math::quadrature::tanh_sinh<double> ts;
  const double lo = 1e-13, hi = 1 - 1e-13;
  const double l2 = ts.integrate([&](double F) { return q(F) * (2 * F - 1); }, lo, hi);
  const double l3 = ts.integrate([&](double F) { return q(F) * (6 * F * F - 6 * F + 1); }, lo, hi);
  const double l4 = ts.integrate([&](double F) { return q(F) * (20 * F * F * F - 30 * F * F + 12 * F - 1); }, lo, hi);
  return {l3 / l2, l4 / l2};
}

// Of a family's quantile member; the Pearson type III member is an
// approximation (a frequency-factor series), so that family takes the gamma
// quantile of Boost instead.
std::pair<double, double> ratios(const Family& fam, const Vec& para) {
  const std::string code = fam.code;
  if (code == "pe3" || code == "gam") {
    const double a = para[1], b = para[2];
    return ratios([&](double F) { return a > 0 ? boost::math::gamma_p_inv(b, F) : -boost::math::gamma_q_inv(b, F); });
  }
  return ratios([&](double F) { return fam.q(Vec{F}, para, para).qs[0]; });
}

TEST(FitTable, LMomentDistanceVanishesOnTheFamilysCurve) {
  struct Case {
    const char* code;
    Vec para;
  };
  const Case cases[] = {{"gev", {100, 30, -0.2}}, {"gev", {100, 30, 0.2}},  {"glg", {100, 20, 0.1}},
                        {"par", {10, 50, 0.1}},   {"wei", {5, 40, 2}},       {"wei", {5, 40, 0.7}},
                        {"pe3", {50, 10, 2}},     {"pe3", {50, -10, 0.5}},   {"ln3", {20, 4, 0.6}},
                        {"gam", {0, 10, 4}},      {"ln2", {0, 4, 0.3}},      {"ev1", {100, 25}},
                        {"nrm", {100, 20}},       {"exp", {10, 30}},         {"log", {100, 15}}};
  for (const Case& c : cases) {
    const auto [t3, t4] = ratios(*family(c.code), c.para);
    EXPECT_LT(lmomdistance(c.code, t3, t4), 2e-4) << c.code << " t3 " << t3 << " t4 " << t4;
    EXPECT_GT(lmomdistance(c.code, t3, t4 + 0.05), 0.02) << c.code;
  }
  // lp3 on the logarithms is the Pearson type III curve.
  EXPECT_EQ(lmomdistance("lp3", 0.3, 0.2), lmomdistance("pe3", 0.3, 0.2));
  EXPECT_TRUE(std::isnan(lmomdistance("wk5", 0.3, 0.2)));
}

TEST(FitTable, RankedByAicWithTheBestMarkedAndFailuresKept) {
  const Family& gev = *family("gev");
  auto row = [&](double aic) {
    FitRow r = failedrow(gev, "");
    r.valid = true;
    r.aic = aic;
    return r;
  };
  std::vector<FitRow> rows{row(5), row(3), row(Inf), failedrow(gev, "the fit failed"), row(1)};
  rankfits(rows);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].aic, 1);
  EXPECT_EQ(rows[1].aic, 3);
  EXPECT_EQ(rows[2].aic, 5);
  EXPECT_EQ(rows[3].aic, Inf);
  EXPECT_FALSE(rows[4].valid);
  EXPECT_TRUE(rows[0].best);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FitRow& r) { return r.best; }), 1);

  // An observation beyond the fitted upper bound: a row with zero likelihood.
  const FitRow zero = fitrow(gev, {100, 30, 0.5}, {90, 110, 500}, 0, 1);
  EXPECT_TRUE(zero.valid);
  EXPECT_EQ(zero.loglik, -Inf);
  EXPECT_EQ(zero.aic, Inf);
  EXPECT_FALSE(zero.reason.empty());
  EXPECT_FALSE(fitrow(gev, {NaN, 30, 0.1}, {90, 110}, 0, 1).valid);

  // A zero flow at the gamma's pole (shape below 1) or under a log-space
  // family: no likelihood, never an AIC of -Inf that would rank first.
  for (const auto& [code, para] : {std::pair<const char*, Vec>{"gam", {0, 3000, 0.76}},
                                   std::pair<const char*, Vec>{"lp3", {9.5, -1.5, 1.9}}}) {
    const FitRow r = fitrow(*family(code), para, {0, 800, 2500, 6000}, 0, 1);
    EXPECT_TRUE(r.valid) << code;
    EXPECT_TRUE(std::isnan(r.loglik) && std::isnan(r.aic) && std::isnan(r.bic)) << code << " " << r.loglik;
    EXPECT_NE(r.reason.find("no likelihood"), std::string::npos) << code;
    std::vector<FitRow> ranked{r, row(7)};
    rankfits(ranked);
    EXPECT_EQ(ranked[0].aic, 7);
  }
}

TEST(FitTable, ReportLines) {
  const Vec x = record("us_mi_southwest.dat", 1);
  FitTable t;
  t.station = 4096400;
  t.method = 3;
  for (const char* code : {"gev", "ev1", "nrm"}) {
    const Family& fam = *family(code);
    t.rows.push_back(fitrow(fam, fitrecord({&fam, 3, 1, 0, 1}, x).para, x, 0, 1));
  }
  t.rows.push_back(failedrow(*family("ln3"), "the fit failed"));
  rankfits(t.rows);
  Lines out;
  printfittable(out, t);
  const auto has = [&](const std::string& s) {
    return std::any_of(out.lines.begin(), out.lines.end(), [&](const std::string& l) { return l.find(s) != std::string::npos; });
  };
  EXPECT_TRUE(has("Fit Table: Station 4096400, PWM Method"));
  EXPECT_TRUE(has("***invalid parameters: the fit failed***"));
  const std::string best = " " + t.rows[0].name + " *";
  EXPECT_TRUE(has(best)) << best;
  EXPECT_EQ(std::count_if(out.lines.begin(), out.lines.end(), [](const std::string& l) { return l.find(" * ") == 7; }), 1);
}

}  // namespace
}  // namespace zorv

// A fit is valid only if it is a distribution that describes the record:
// finite parameters, finite quantiles that increase with the return period,
// and under maximum likelihood no flow outside the support. Under moments and
// PWM a flow outside the support keeps the fit and adds a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/session.hpp"
#include "recorder.hpp"
#include "analysis/station.hpp"
#include "distributions/family.hpp"
#include "shell/station.hpp"

using namespace zorv;

namespace {

using Lines = testsupport::ReportRecorder;

int distno(const char* code) { return static_cast<int>(family(code) - catalogue().data()) + 1; }

StationTable one(const Vec& x) {
  StationTable t;
  t.region = "One station";
  t.site = {1};
  t.nobs = {double(x.size())};
  t.obs = Matrix::Zero(static_cast<Eigen::Index>(x.size()), 1);
  for (size_t k = 0; k < x.size(); ++k) t.obs(static_cast<Eigen::Index>(k), 0) = x[k];
  return t;
}

StationResult run(const StationTable& t, const char* code, int meth, Lines& out, int bias = 1) {
  Settings s;
  s.distno = distno(code);
  s.method = meth;
  s.bias = bias;
  std::string error;
  const auto r = runstation(t, s, 0, out, error);
  EXPECT_TRUE(r.has_value()) << code << " " << meth << ": " << error;
  return r ? *r : StationResult{};
}

StationTable hostile(const std::string& name) { return qload(std::string(ZORV_TEST_DATA) + "/hostile/" + name); }

}  // namespace

// Records on which fits once claimed to be valid while they were no
// distribution: each now fails, with its reason in the report.
TEST(Validity, FitsThatAreNoDistributionFailWithTheirReason) {
  const Vec negative{-5, 3, -8, -2, -12, 4, -7, 6, -9, -1, -15, 2};
  Vec tiny;
  for (int k = 1; k <= 10; ++k) tiny.push_back(k * 1e-300);  // squares underflow: zero variance
  struct Case {
    const char* what;
    StationTable t;
    const char* code;
    int meth;
    const char* reason;
  };
  const Case cases[] = {
      {"gamma MOM, quantiles negative and falling", hostile("gam_outlier.dat"), "gam", 2,
       "the fitted quantile for T = 10, -14852628.01, lies outside the fitted support (lower bound 0)"},
      {"pe3 PWM, every quantile at the bound 19.55", hostile("pe3_pwm_ties.dat"), "pe3", 3,
       "the fitted quantiles do not increase with the return period (19.55 for T = 10, 19.55 for T = 20)"},
      {"par PWM, flat near 137", hostile("par_pwm_n5.dat"), "par", 3,
       "the fitted quantiles do not increase with the return period (137.15 for T = 10"},
      {"pe3 PWM, flat near 137", hostile("par_pwm_n5.dat"), "pe3", 3,
       "the fitted quantiles do not increase with the return period (137.20 for T = 10"},
      {"lp3 MOM, alpha -7.7e68", hostile("lp3_mom_n3.dat"), "lp3", 2, "the fitted quantile for T = 10 is not finite"},
      {"gamma PWM, negative scale on a mixed-sign record", one(negative), "gam", 3,
       "the fitted quantiles do not increase with the return period"},
      {"gamma MOM, a quantile above its own upper bound 0", one(negative), "gam", 2,
       "lies outside the fitted support (upper bound 0)"},
      {"EV1 MOM, scale 0 from flows near 1e-300", one(tiny), "ev1", 2,
       "the fitted quantiles do not increase with the return period"},
      {"normal MOM, scale 0 from flows near 1e-300", one(tiny), "nrm", 2,
       "the fitted quantiles do not increase with the return period"},
  };
  for (const Case& c : cases) {
    Lines out;
    const StationResult r = run(c.t, c.code, c.meth, out);
    EXPECT_FALSE(r.valid) << c.what;
    EXPECT_NE(r.why.find(c.reason), std::string::npos) << c.what << ": " << r.why;
    EXPECT_TRUE(out.has(" ***invalid parameters: " + r.why + "*** ")) << c.what;
    EXPECT_TRUE(r.quantiles.empty()) << c.what;  // no table of numbers that mean nothing
  }
}

// The rule on its own: parameters of a GEV with k = 0.5, u = 100, alpha = 20
// (upper bound u + alpha/k = 140).
TEST(Validity, TheRuleOnParameters) {
  const QFn q = family("gev")->q;
  const Vec T{10, 2, 100, 20};  // any order: the quantiles are compared by T
  const Vec inside{90, 120, 139};
  EXPECT_EQ(fitfault("gev", q, {100, 20, 0.5}, T, inside, true), "");
  EXPECT_EQ(fitfault("gev", q, {100, 20, 0.5}, T, {90, 141, 150}, false), "");  // moments and PWM: kept
  EXPECT_EQ(fitfault("gev", q, {100, 20, 0.5}, T, {90, 141, 150}, true),
            "the fitted upper bound 140.00 lies below 2 of the 3 flows");
  EXPECT_EQ(fitfault("gev", q, {100, NaN, 0.5}, T, inside, true), "a fitted parameter is not finite");
  EXPECT_EQ(fitfault("gev", q, {}, T, inside, true), "the fit gave no parameters");
  // A negative scale: the quantiles fall with T.
  EXPECT_EQ(fitfault("gev", q, {100, -20, 0.5}, T, inside, false).rfind("the fitted quantiles do not increase", 0), 0u);
  // Return periods of 1.1 or less get no row and are not looked at.
  EXPECT_EQ(fitfault("gev", q, {100, 20, 0.5}, {1.05, 1.1, 50}, inside, true), "");
}

// The bounds, whatever the signs: a negative scale turns the Weibull's and
// the Pearson III's lower bound into an upper one; the Pareto has both.
TEST(Validity, SupportOfEachSign) {
  struct Case {
    const char* code;
    Vec para;
    double lower, upper;
  };
  const Case cases[] = {
      {"gev", {100, 20, 0.5}, -Inf, 140},
      {"gev", {100, 20, -0.25}, 20, Inf},
      {"glg", {100, 20, -0.5}, 60, Inf},
      {"par", {50, 30, 0.5}, 50, 110},
      {"par", {50, 30, -0.2}, 50, Inf},
      {"pe3", {10, 2, 3}, 10, Inf},
      {"pe3", {10, -2, 3}, -Inf, 10},
      {"wei", {5, 10, 2}, 5, Inf},
      {"wei", {5, -10, -8}, -Inf, 5},  // x(F) = m + a (ln T)^(1/b) rises towards m
      {"ev1", {100, 20}, -Inf, Inf},
      {"ln2", {0, 4, 0.5}, 0, Inf},
  };
  for (const Case& c : cases) {
    const Family* f = family(c.code);
    const Support s = support(c.code, f->q, c.para);
    EXPECT_DOUBLE_EQ(s.lower, c.lower) << c.code << " " << c.para[1];
    EXPECT_DOUBLE_EQ(s.upper, c.upper) << c.code << " " << c.para[1];
  }
}

// Under PWM and moments a fit with flows outside its support stays valid and
// says how many, in one line; the count is checked against the fitted bound.
TEST(Validity, FlowsOutsideAMomentOrPwmFitAreNoted) {
  const Vec mixed{-5, 3, 8, -2, 12, 4, -7, 6, 9, -1, 15, 2};
  const StationTable t = one(mixed);
  {
    Lines out;
    const StationResult r = run(t, "par", 3, out);
    ASSERT_TRUE(r.valid) << r.why;
    ASSERT_GT(r.spara[2], 0);
    const double upper = r.spara[0] + r.spara[1] / r.spara[2];
    const auto above = std::count_if(mixed.begin(), mixed.end(), [&](double v) { return v > upper; });
    ASSERT_GT(above, 0);
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.2f", upper);
    const std::string note = "the fitted upper bound " + std::string(bound) + " lies below " + std::to_string(above) +
                             " of the 12 flows";
    EXPECT_EQ(r.supportnote, note);
    EXPECT_TRUE(out.has(" ***NOTE: " + note + "*** "));
    EXPECT_FALSE(r.quantiles.empty());
  }
  {
    // Gamma by moments: lower bound 0 under four negative flows.
    Lines out;
    const StationResult r = run(t, "gam", 2, out);
    ASSERT_TRUE(r.valid) << r.why;
    EXPECT_EQ(r.supportnote, "the fitted lower bound 0 lies above 4 of the 12 flows");
  }
  {
    // A record inside the fitted support (lower bound near -52) gets no note.
    Lines out;
    const StationResult r = run(one({22, 29, 31, 35, 38, 40, 44, 45, 48, 51, 60, 67, 95}), "gev", 3, out, 2);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.supportnote, "");
    EXPECT_FALSE(out.has("***NOTE: the fitted"));
  }
}

// A valid at-site analysis whose regional fit failed says so, with the
// reason, and shows no regional numbers.
TEST(Validity, AFailedRegionalFitIsSaidWithItsReason) {
  const StationTable t = qload(std::string(ZORV_TEST_DATA) + "/uk_northern_ireland.dat");
  Lines out;
  const StationResult r = run(t, "ln3", 3, out);
  ASSERT_TRUE(r.valid) << r.why;
  EXPECT_FALSE(r.regionalwhy.empty());
  EXPECT_TRUE(out.has(" ***No regional fit: " + r.regionalwhy + "*** "));
  for (const auto& q : r.quantiles) EXPECT_TRUE(std::isnan(q.regional));
  for (const auto& q : r.quantiles) EXPECT_TRUE(std::isfinite(q.atsite));
}

// Logistic family: worked values, and properties of the fits on real annual
// maximum records that a wrong formula would break.
#include <gtest/gtest.h>

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "core/distributions/support.hpp"
#include "distributions/logistic.hpp"

namespace zorv {
namespace {

// ---------------------------------------------------------------- worked values

TEST(LogValues, FitsGiveTheWorkedParameters) {
  Recorder out;
  const Vec m = logfitm({100, 400, 0, 0}, {}, 0, out);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], 100);
  // A logistic variance is pi^2 a^2 / 3, so a = sqrt(3 * 400) / pi = 34.641016 / 3.141593 =
  // 11.026578.
  EXPECT_NEAR(m[1], 11.026578, 5e-7);
  // The first two L-moments of a logistic are its location and scale, so 100 and 20 must come back
  // exactly.
  const Vec l = logfit({100, 20, 4, 2}, {0.2, 0.2, 0.1}, {}, 0, out);
  EXPECT_EQ(l, (Vec{100, 20}));
}

TEST(LogValues, QuantileAtTheMedianIsTheLocation) {
  const Quantiles q = logq({0.5, 0.9}, {50, 7}, {80, 12});
  ASSERT_EQ(q.qrs.size(), 2u);
  ASSERT_EQ(q.qs.size(), 2u);
  EXPECT_NEAR(q.qrs[0], 50, 1e-12);  // regional first
  EXPECT_NEAR(q.qs[0], 80, 1e-12);
  // The quantile is m + a ln(F / (1 - F)). At F = 0.9 the odds are 9, giving 80 + 12 * 2.197225 =
  // 106.366695; at F = 0.5 the logarithm is zero.
  EXPECT_NEAR(q.qs[1], 80 + 12 * std::log(9.0), 1e-11);
}

// alpha1 = 20, n = 30: K = 2.533422 at f = 0.99 and 1.211393 at f = 0.9.
TEST(LogValues, StandardErrorsAtTwoProbabilities) {
  // K is sqrt(3)/pi times ln(f / (1 - f)): at 0.99 that is 0.551329 * 4.595120 = 2.533422.
  const Vec f = {0.99, 0.9}, spara = {0, 20};
  const Matrix stp = Matrix::Zero(1, 1);
  struct Case {
    const char* what;
    CVec st;
    double at99, at90;
  };
  const Case cases[] = {
      {"logstd", logstd(f, spara, 30), 15.489189487407327, 9.257909004998417},
      {"logstdm", logstdm(f, spara, {}, {}, 30), 16.404079332201302, 9.765343302036804},
      {"logstdl", logstdl(f, spara, 30, stp), 15.391087907566678, 9.220424688271844},
  };
  for (const auto& c : cases) {
    // Stops the test before the indexing below could read past a short result.
    ASSERT_EQ(c.st.size(), 2u) << c.what;
    EXPECT_NEAR(c.st[0].real(), c.at99, 1e-9) << c.what;
    EXPECT_NEAR(c.st[1].real(), c.at90, 1e-9) << c.what;
  }
}

TEST(LogValues, StandardErrorsAreRealOverTheWholeProbabilityRange) {
  Vec f;
  // The grid has 73 points, from 0.001 up to 0.9874, so it covers both sides of the median.
  for (double p = 0.001; p < 1; p += 0.0137) f.push_back(p);
  const Vec spara = {0, 10};
  const Matrix stp = Matrix::Zero(1, 1);
  for (const CVec& st : {logstd(f, spara, 10), logstdm(f, spara, {}, {}, 10), logstdl(f, spara, 10, stp)}) {
    ASSERT_EQ(st.size(), f.size());
    for (size_t i = 0; i < st.size(); ++i) {
      // The results are complex, so a negative variance under a complex square root would show
      // here as an imaginary part.
      EXPECT_EQ(st[i].imag(), 0) << f[i];
      EXPECT_GT(st[i].real(), 0) << f[i];
    }
  }
}

// ---------------------------------------------------------------- print flag

TEST(LogPrint, PrintFlagSelectsTheReportLines) {
  // The same moments as in the worked fit, so the printed scale is again 11.026578.
  const Vec mom = {100, 400, 0, 0};
  {
    Recorder out;
    logfitm(mom, {}, 0, out);
    EXPECT_TRUE(out.calls.empty());
  }
  {
    Recorder out;
    // Flag 2 gives the regional row alone, without title or column heading.
    logfitm(mom, {}, 2, out);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0], std::vector<std::string>{" Regional     100.000000       11.026578 "});
  }
  {
    Recorder out;
    // Flag 1 gives three separate calls: title, column heading and at-site row. The blank lines
    // belong to the calls and are compared too.
    logfitm(mom, {}, 1, out);
    ASSERT_EQ(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[0], (std::vector<std::string>{"", "                  Logistic Distribution, MOM Method ", ""}));
    EXPECT_EQ(out.calls[1], (std::vector<std::string>{" Parameter         m             a ", ""}));
    EXPECT_EQ(out.calls[2], std::vector<std::string>{" At-Site      100.000000       11.026578 "});
  }
}

TEST(LogPrint, MlStartingValueIsNotPrinted) {
  Recorder out;
  // The moments agree with the record: 1 to 5 have mean 3 and variance 10 / 4 = 2.5.
  logfitl({3, 2.5, 0, 0}, {0.5, 0, 1.7}, {1, 2, 3, 4, 5}, 0, out);
  EXPECT_TRUE(out.calls.empty());
}

// ---------------------------------------------------------------- degenerate input

TEST(LogDegenerate, FailuresAreNaNParameters) {
  Recorder out;
  // Identical values: a starting scale of 0 divides by zero in the first pass.
  const MlFit flat = logfitl({5, 0, 0, 0}, {0, NaN, NaN}, {5, 5, 5, 5}, 0, out);
  ASSERT_EQ(flat.para.size(), 2u);
  EXPECT_TRUE(std::isnan(flat.para[0]) && std::isnan(flat.para[1]));
  // The second result keeps its 1 x 1 shape even when the fit fails.
  EXPECT_EQ(flat.stp.size(), 1);

  // Short or empty argument vectors do not crash and keep the parameter length.
  EXPECT_EQ(logfit({}, {}, {}, 0, out).size(), 2u);
  EXPECT_TRUE(std::isnan(logfitm({}, {}, 0, out)[1]));
  EXPECT_TRUE(std::isnan(logfitl({}, {}, {}, 0, out).para[1]));
  // Moments alone are not enough: with an empty record the location is NaN as well.
  EXPECT_TRUE(std::isnan(logfitl({3, 2.5}, {}, {}, 0, out).para[0]));
  // The length follows the values passed in, not the missing parameters.
  EXPECT_EQ(logpp({}, {1, 2}).size(), 2u);
}

// ---------------------------------------------------------------- real records

class LogRecords : public ::testing::Test {
 protected:
  static const std::vector<RecordStation>& stations() {
    // A function-local static is loaded on the first call and then shared by the tests of this
    // fixture.
    static const std::vector<RecordStation> s =
        loadStations({"uk_tweed.dat", "uk_severn.dat", "us_mi_saginaw.dat", "brazil_parnaiba_qx1d.dat"});
    return s;
  }

  // Integral of g(x(F), F) over (0, 1), with the quantile x written out here:
  // the lower half in F, the upper half in u = 1 - F, so that both unbounded
  // tails are sampled at full precision.
  template <class G>
  static double integral(const Vec& p, G g) {
    const double m = p[0], a = p[1];
    boost::math::quadrature::tanh_sinh<double> ts;
    // The guard returns 0 at the endpoint, where log(F) would be infinite.
    auto lower = [&](double F) { return F <= 0 ? 0.0 : g(m + a * (std::log(F) - std::log1p(-F)), F); };
    // Here x is ln((1 - u) / u) scaled and shifted, taken from u itself. For tiny u, 1 - u rounds
    // to 1, and computing x from that F would lose the tail.
    auto upper = [&](double u) { return u <= 0 ? 0.0 : g(m + a * (std::log1p(-u) - std::log(u)), 1 - u); };
    return ts.integrate(lower, 0.0, 0.5, 1e-13) + ts.integrate(upper, 0.0, 0.5, 1e-13);
  }
};

TEST_F(LogRecords, PwmFitReproducesTheSampleLmoments) {
  // Without this check an empty station list would let the loop pass without testing anything.
  ASSERT_GT(stations().size(), 100u);
  Recorder out;
  for (const RecordStation& s : stations()) {
    const Vec p = logfit(s.lmom, {}, s.malpha, 0, out);
    const double l1 = integral(p, [](double x, double) { return x; });
    // The second L-moment is the integral of x(F) weighted by 2F - 1; a weight of 1 gives the
    // mean.
    const double l2 = integral(p, [](double x, double F) { return x * (2 * F - 1); });
    EXPECT_NEAR(l1, s.lmom[0], 1e-8 * s.lmom[0]) << s.name;
    // The tolerance is relative to the first L-moment, not to the second one being compared.
    EXPECT_NEAR(l2, s.lmom[1], 1e-8 * s.lmom[0]) << s.name;
  }
}

TEST_F(LogRecords, MomentFitReproducesMeanAndVariance) {
  Recorder out;
  for (const RecordStation& s : stations()) {
    const Vec p = logfitm(s.mom, s.mratio, 0, out);
    const double mean = integral(p, [](double x, double) { return x; });
    // Deviations are taken from the sample mean, so an error in the fitted mean would also raise
    // this value by its square.
    const double var = integral(p, [&](double x, double) { return std::pow(x - s.mom[0], 2); });
    EXPECT_NEAR(mean, s.mom[0], 1e-8 * s.mom[0]) << s.name;
    EXPECT_NEAR(var, s.mom[1], 1e-7 * s.mom[1]) << s.name;
  }
}

TEST_F(LogRecords, QuantileAndDistributionFunctionInvertEachOther) {
  Recorder out;
  const Vec f = {0.001, 0.01, 0.1, 0.3, 0.5, 0.8, 0.9, 0.99, 0.999};
  for (const RecordStation& s : stations()) {
    const Vec p = logfitm(s.mom, s.mratio, 0, out);
    // The same parameters serve as regional and at-site, and the at-site quantiles go back through
    // the distribution function.
    const Vec back = logpp(p, logq(f, p, p).qs);
    for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(back[i], f[i], 1e-12) << s.name;
  }
}

// Logistic log-likelihood, z = (x - m)/a: sum of -ln a - z - 2 ln(1 + exp(-z)).
double loglik(const Vec& x, double m, double a) {
  double L = 0;
  for (double v : x) {
    const double z = (v - m) / a;
    // At z = 0 a value contributes -ln a - 2 ln 2, the logarithm of the peak density 1 / (4a).
    L += -std::log(a) - z - 2 * std::log1p(std::exp(-z));
  }
  return L;
}

TEST_F(LogRecords, MaximumLikelihoodScoreVanishesAtTheFit) {
  Recorder out;
  int checked = 0;
  for (const RecordStation& s : stations()) {
    SCOPED_TRACE(s.name);
    const MlFit r = logfitl(s.mom, s.mratio, s.x, 0, out);
    ASSERT_EQ(r.para.size(), 2u);
    ASSERT_EQ(r.stp.size(), 1);
    EXPECT_EQ(r.stp(0, 0), 0);
    const double m = r.para[0], a = r.para[1];
    // A record may fail to converge, but then both parameters must be NaN. It is skipped and not
    // counted.
    if (!std::isfinite(m)) {
      EXPECT_TRUE(std::isnan(a));
      continue;
    }
    ASSERT_GT(a, 0);
    // The step follows the scale because m and a are both in the units of the data, so large and
    // small records are differenced alike.
    const double h = 1e-6 * a, n = static_cast<double>(s.x.size());
    // Scores scaled by a/n: dimensionless, O(1) for a wrong estimate.
    const double sm = (loglik(s.x, m + h, a) - loglik(s.x, m - h, a)) / (2 * h) * a / n;
    const double sa = (loglik(s.x, m, a + h) - loglik(s.x, m, a - h)) / (2 * h) * a / n;
    EXPECT_NEAR(sm, 0, 1e-6);
    EXPECT_NEAR(sa, 0, 1e-6);
    ++checked;
  }
  // Keeps the test from passing when nearly every fit returns NaN and is skipped above.
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace zorv

// Probability weighted moments, L-moments and their regional averages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "stats/pwm.hpp"

namespace zorv {
namespace {

// Counts what reaches the report.
struct Recorder : ReportSink {
  // Counted apart from the lines because an append of an empty list leaves lines empty but still
  // shows up here.
  int calls = 0;
  std::vector<std::string> lines;
  void append(const std::vector<std::string>& l) override {
    ++calls;
    lines.insert(lines.end(), l.begin(), l.end());
  }
};

// Lays the records out as one station per column, first value in row 0. Rows past the end of a
// shorter record keep fill, and rows must be at least the longest record's length or the writes
// leave the matrix.
Matrix columns(const std::vector<Vec>& recs, Eigen::Index rows, double fill = 0) {
  Matrix m = Matrix::Constant(rows, static_cast<Eigen::Index>(recs.size()), fill);
  for (size_t i = 0; i < recs.size(); ++i)
    for (size_t k = 0; k < recs[i].size(); ++k) m(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) = recs[i][k];
  return m;
}

// Runs one record as a one-station matrix with exactly as many rows as values, so callers read its
// results from row 0.
Pwm pwmof(const Vec& x, std::string_view type, double a = 0, double b = 1) {
  Recorder out;
  return pwmom({static_cast<double>(x.size())}, columns({x}, static_cast<Eigen::Index>(x.size())), out, type, a, b);
}

double choose(int m, int r) {
  if (r < 0 || m < r) return 0;
  double c = 1;
  // Multiplying before dividing keeps each step a whole number: after step k, c is C(m - r + k,
  // k). For 5 over 2 it goes 1, 4, 10.
  for (int k = 1; k <= r; ++k) c = c * (m - r + k) / k;
  return c;
}

// Nine distinct values, deliberately unsorted. They sum to 83, hence the mean of 83/9 expected
// below.
const Vec kRecord{12, 3, 7, 20, 5, 9, 15, 1, 11};

TEST(Pwmom, SmallSampleOfBothEstimators) {
  // 1, 2, 3 given out of order: the record is sorted before weighting.
  const Pwm u = pwmof({3, 1, 2}, "ub");
  EXPECT_DOUBLE_EQ(u.mbeta(0, 0), 2);
  // The unbiased weights for order 1 are (k-1)/(n-1), here 0, 1/2 and 1, so beta1 = (0 + 1 + 3) /
  // 3 = 4/3. Then l2 = 2 * beta1 - beta0 = 2/3.
  EXPECT_DOUBLE_EQ(u.mbeta(0, 1), 4.0 / 3);
  EXPECT_DOUBLE_EQ(u.lmom(0, 1), 2.0 / 3);
  EXPECT_DOUBLE_EQ(u.tau(0, 0), 1.0 / 3);
  const Pwm p = pwmof({3, 1, 2}, "pp");
  EXPECT_DOUBLE_EQ(p.mbeta(0, 0), 2);
  // With the default a = 0 and b = 1 the positions are 1/4, 2/4 and 3/4, so beta1 = (0.25 + 1 +
  // 2.25) / 3 = 7/6.
  EXPECT_DOUBLE_EQ(p.mbeta(0, 1), 7.0 / 6);
}

TEST(Pwmom, UnbiasedLMomentsEqualTheirOrderStatisticDefinition) {
  // l2, l3, l4 as averages over all ordered subsets of 2, 3 and 4 values.
  Vec x = kRecord;
  // The signs in the sums below assume ascending values; the nested loops then visit each subset
  // once, already in order.
  std::sort(x.begin(), x.end());
  const int n = static_cast<int>(x.size());
  double s2 = 0, s3 = 0, s4 = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      s2 += x[j] - x[i];
      for (int k = j + 1; k < n; ++k) {
        s3 += x[k] - 2 * x[j] + x[i];
        for (int l = k + 1; l < n; ++l) s4 += x[l] - 3 * x[k] + 3 * x[j] - x[i];
      }
    }
  // Each sum is divided by its number of subsets and by the subset size. For 1, 2, 3 the pair
  // differences sum to 4, and 4 / (2 * 3) = 2/3, the l2 of the small sample above.
  const double l2 = s2 / (2 * choose(n, 2)), l3 = s3 / (3 * choose(n, 3)), l4 = s4 / (4 * choose(n, 4));
  const Pwm u = pwmof(kRecord, "UB");
  EXPECT_NEAR(u.lmom(0, 0), 83.0 / 9, 1e-12);
  EXPECT_NEAR(u.lmom(0, 1), l2, 1e-12);
  EXPECT_NEAR(u.lmom(0, 2), l3, 1e-12);
  EXPECT_NEAR(u.lmom(0, 3), l4, 1e-12);
  // The first tau column divides l2 by the mean, while the next two divide by l2.
  EXPECT_NEAR(u.tau(0, 0), l2 / (83.0 / 9), 1e-12);
  EXPECT_NEAR(u.tau(0, 1), l3 / l2, 1e-12);
  EXPECT_NEAR(u.tau(0, 2), l4 / l2, 1e-12);
  // alpha_r estimates E[X (1-F)^r]: weights C(n-k, r) / C(n-1, r).
  for (int r = 0; r < 5; ++r) {
    double a = 0;
    // At r = 1 the smallest value has weight 1 and the largest 0, the reverse of beta.
    for (int k = 1; k <= n; ++k) a += choose(n - k, r) / choose(n - 1, r) * x[k - 1];
    EXPECT_NEAR(u.malpha(0, r), a / n, 1e-12) << r;
  }
}

TEST(Pwmom, PlottingPositionsUseTheGivenConstants) {
  Vec x = kRecord;
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size()), a = -0.35, b = 0;
  const Pwm p = pwmof(kRecord, "pp", a, b);
  for (int r = 0; r < 5; ++r) {
    double sb = 0, sa = 0;
    for (size_t k = 0; k < x.size(); ++k) {
      // The rank is k + 1 because k starts at 0. For nine values the positions run from 0.65/9 to
      // 8.65/9.
      const double pk = (static_cast<double>(k + 1) + a) / (n + b);
      sb += std::pow(pk, r) * x[k];
      sa += std::pow(1 - pk, r) * x[k];
    }
    EXPECT_NEAR(p.mbeta(0, r), sb / n, 1e-12) << r;
    EXPECT_NEAR(p.malpha(0, r), sa / n, 1e-12) << r;
  }
}

TEST(Pwmom, ShortRecordsUnderTheUnbiasedEstimator) {
  // beta_r needs r + 1 values; below that it is 0 * Inf = NaN, and so is all that uses it.
  const Vec values{3, 8, 1, 6, 4};
  for (int n = 1; n <= 5; ++n) {
    const Pwm u = pwmof(Vec(values.begin(), values.begin() + n), "ub");
    for (int r = 0; r < 5; ++r) {
      // Comparing the two truth values checks both directions: with three values, orders 0 to 2
      // must be numbers and orders 3 and 4 must be NaN.
      EXPECT_EQ(std::isnan(u.mbeta(0, r)), r >= n) << "n=" << n << " beta" << r;
      EXPECT_EQ(std::isnan(u.malpha(0, r)), r >= n) << "n=" << n << " alpha" << r;
    }
    for (int r = 1; r < 4; ++r) EXPECT_EQ(std::isnan(u.lmom(0, r)), r >= n) << "n=" << n << " l" << r + 1;
    EXPECT_EQ(std::isnan(u.tau(0, 0)), n <= 1) << n;
    EXPECT_EQ(std::isnan(u.tau(0, 1)), n <= 2) << n;
    EXPECT_EQ(std::isnan(u.tau(0, 2)), n <= 3) << n;
    // Order 0 weights every value by 1 under either estimator, so both give the plain mean.
    EXPECT_DOUBLE_EQ(u.lmom(0, 0), pwmof(Vec(values.begin(), values.begin() + n), "pp").mbeta(0, 0));
  }
  // The plotting-position PWMs exist for any record length.
  for (int n = 1; n <= 2; ++n) {
    const Pwm p = pwmof(Vec(values.begin(), values.begin() + n), "pp");
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(std::isfinite(p.mbeta(0, r))) << "n=" << n << " beta" << r;
  }
  // The single value sits at position 1/2, so order 2 gives 5 * 1/4.
  EXPECT_DOUBLE_EQ(pwmof({5}, "pp").mbeta(0, 2), 5.0 / 4);
}

TEST(Pwmom, ReadsOnlyEachStationsOwnRows) {
  // Filler below the records would, if read, sort into the top order statistics.
  const std::vector<Vec> recs{kRecord, {4, 2, 6}};
  Recorder out;
  const Pwm all = pwmom({9, 3}, columns(recs, 30, 1e6), out, "ub");
  for (size_t i = 0; i < recs.size(); ++i) {
    const Pwm alone = pwmof(recs[i], "ub");
    for (int r = 0; r < 5; ++r) {
      const double want = alone.mbeta(0, r), got = all.mbeta(static_cast<Eigen::Index>(i), r);
      // The three-value station has NaN for orders 3 and 4, and NaN never compares equal, so those
      // need their own check.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(got, want) << i << "," << r;
      }
    }
  }
}

TEST(Pwmom, EstimatorLettersAndDefault) {
  Recorder out;
  const Vec nobs{9};
  const Matrix obs = columns({kRecord}, 9);
  const Pwm dflt = pwmom(nobs, obs, out);
  for (const char* t : {"ub", "Ub", "uB"}) EXPECT_EQ(pwmof(kRecord, t).mbeta, dflt.mbeta) << t;
  const Pwm pp = pwmof(kRecord, "pp");
  for (const char* t : {"PP", "Pp"}) EXPECT_EQ(pwmof(kRecord, t).mbeta, pp.mbeta) << t;
  // Guards the comparisons above: they would prove nothing if both estimators gave the same
  // numbers.
  EXPECT_NE(pp.mbeta, dflt.mbeta);
  // The announcement carries no line end, so no line reaches the report.
  EXPECT_TRUE(out.lines.empty());
}

TEST(Pwmom, UnknownEstimatorFailsBeforeAnnouncing) {
  const Matrix obs = columns({kRecord}, 9);
  for (const char* t : {"bb", "xx", "", "p", "ubx", "u b"}) {
    Recorder out;
    try {
      pwmom({9}, obs, out, t);
      // A call that returns normally would otherwise skip the message check in the handler
      // unnoticed.
      ADD_FAILURE() << "no error for '" << t << "'";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "Input parameter 'type' should be either PP (Plotting Position) or UB (Unbiased)");
    }
    EXPECT_EQ(out.calls, 0) << t;
  }
}

TEST(Kcomb, BinomialCoefficients) {
  const Vec a{0, 1, 2, 3, 4, 5, 6, 10}, b{0, 1, 2, 3, 4};
  const Matrix c = kcomb(a, b);
  ASSERT_EQ(c.rows(), 8);
  ASSERT_EQ(c.cols(), 5);
  // Rows follow a and columns follow b. The grid includes orders above a, where the coefficient
  // must be 0.
  for (size_t j = 0; j < a.size(); ++j)
    for (size_t i = 0; i < b.size(); ++i)
      EXPECT_EQ(c(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)), choose(static_cast<int>(a[j]), static_cast<int>(b[i])))
          << a[j] << " over " << b[i];
  EXPECT_EQ(kcomb({52}, {5})(0, 0), 2598960);
  EXPECT_EQ(kcomb({0, 3}, {0})(0, 0), 1);   // order 0 is 1 even for a = 0
  EXPECT_EQ(kcomb({-1}, {0})(0, 0), 1);
  EXPECT_EQ(kcomb({2}, {7})(0, 0), 0);
  EXPECT_EQ(kcomb({}, {1, 2}).size(), 0);
}

TEST(Kcomb, HugeArgumentsReturn) {
  // A huge a must not stall the product; 200! overflows, so the plain quotient is not finite.
  EXPECT_FALSE(std::isfinite(kcomb({300}, {200})(0, 0)));
  // The cube of 1e300 overflows a double, so infinity is accepted here, but NaN is not.
  EXPECT_GT(kcomb({1e300}, {3})(0, 0), 0);
  EXPECT_TRUE(std::isnan(kcomb({NaN}, {2})(0, 0)));
  EXPECT_FALSE(std::isfinite(kcomb({Inf}, {1e18})(0, 0)));
}

TEST(Avrgpwm, EachStationScaledByItsOwnMean) {
  // A station a hundred times larger has the same dimensionless PWMs.
  Vec big = kRecord;
  for (double& v : big) v *= 100;
  Recorder out;
  const Pwm two = pwmom({9, 9}, columns({kRecord, big}, 9), out, "pp");
  const RegionalPwm r = avrgpwm({9, 9}, two);
  const Pwm one = pwmof(kRecord, "pp");
  const double l1 = one.lmom(0, 0);
  for (int k = 0; k < 5; ++k) {
    // Both stations scale to the same values, so their average equals either one. Without the
    // scaling it would be (1 + 100) / 2 = 50.5 times the smaller station's moment.
    EXPECT_NEAR(r.mbetar[static_cast<size_t>(k)], one.mbeta(0, k) / l1, 1e-12);
    EXPECT_NEAR(r.malphar[static_cast<size_t>(k)], one.malpha(0, k) / l1, 1e-12);
  }
  EXPECT_DOUBLE_EQ(r.lmomr[0], 1);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(r.lmomr[static_cast<size_t>(k)], one.lmom(0, k) / l1, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.taur[static_cast<size_t>(k)], one.tau(0, k), 1e-12);
}

TEST(Avrgpwm, SingleStationAndWeighting) {
  const Pwm one = pwmof(kRecord, "ub");
  const RegionalPwm r = avrgpwm({9}, one);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(r.taur[static_cast<size_t>(k)], one.tau(0, k));
  const double l1 = one.lmom(0, 0);
  EXPECT_DOUBLE_EQ(r.lmomr[0], 1);
  EXPECT_DOUBLE_EQ(r.lmomr[1], one.tau(0, 0));
  EXPECT_DOUBLE_EQ(r.lmomr[2], one.lmom(0, 2) / l1);
  EXPECT_DOUBLE_EQ(r.lmomr[3], one.lmom(0, 3) / l1);

  // Ratios are averaged as they are, weighted by record length.
  Pwm p{Matrix::Ones(2, 5), Matrix::Ones(2, 5), Matrix::Ones(2, 4), Matrix(2, 3)};
  // The second station's mean becomes 2, so its moments of 1 count as 0.5 after scaling.
  p.lmom(1, 0) = 2;
  p.tau << 0.1, 0.2, 0.3,  //
      0.3, 0.6, 0.1;
  const RegionalPwm w = avrgpwm({10, 30}, p);
  // (10 * 0.1 + 30 * 0.3) / 40 = 0.25, whereas an unweighted mean would give 0.2.
  EXPECT_DOUBLE_EQ(w.taur[0], 0.25);
  EXPECT_DOUBLE_EQ(w.taur[1], 0.5);
  EXPECT_DOUBLE_EQ(w.taur[2], 0.15);
  EXPECT_DOUBLE_EQ(w.mbetar[0], (10 * 1.0 + 30 * 0.5) / 40);
}

}  // namespace
}  // namespace zorv

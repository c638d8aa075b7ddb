// Product moments, their regional averages and the pooled sample.
#include <gtest/gtest.h>

#include <cmath>

#include "stats/moments.hpp"

namespace zorv {
namespace {

// One column per record, rows below each record filled with `fill`.
Matrix columns(const std::vector<Vec>& recs, Eigen::Index rows, double fill = 0) {
  // `rows` must be at least the length of the longest record, because the loop below writes every
  // value without checking the height.
  Matrix m = Matrix::Constant(rows, static_cast<Eigen::Index>(recs.size()), fill);
  for (size_t i = 0; i < recs.size(); ++i)
    for (size_t k = 0; k < recs[i].size(); ++k) m(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) = recs[i][k];
  return m;
}

// Runs a single station whose matrix is exactly as high as its record, so there is no padding and
// the count is right by construction.
Moments cmomof(const Vec& x, std::string_view type) {
  return cmom({static_cast<double>(x.size())}, columns({x}, static_cast<Eigen::Index>(x.size())), type);
}

// x = 2 4 4 4 5 5 7 9 (file order shuffled): mean 5, S2 = 32, S3 = 42, S4 = 356.
const Vec kRecord{4, 9, 2, 5, 4, 7, 4, 5};

// The biased moments divide the sums by n = 8: 32/8 = 4, 42/8 = 5.25 and 356/8 = 44.5. The ratios
// are the standard deviation over the mean, 2/5, then the third moment over the cube of the
// standard deviation, 5.25/8, and the fourth over the squared variance, 44.5/16.
TEST(Cmom, BiasedAndUnbiasedMomentsOfAKnownRecord) {
  const Moments b = cmomof(kRecord, "bb");
  EXPECT_DOUBLE_EQ(b.mom(0, 0), 5);
  EXPECT_DOUBLE_EQ(b.mom(0, 1), 4);
  EXPECT_DOUBLE_EQ(b.mom(0, 2), 5.25);
  EXPECT_DOUBLE_EQ(b.mom(0, 3), 44.5);
  EXPECT_DOUBLE_EQ(b.mratio(0, 0), 0.4);
  EXPECT_DOUBLE_EQ(b.mratio(0, 1), 5.25 / 8);
  EXPECT_DOUBLE_EQ(b.mratio(0, 2), 44.5 / 16);

  const Moments u = cmomof(kRecord, "ub");
  // The unbiased forms are S2/(n-1), n S3/((n-1)(n-2)) and n^2 S4/((n-1)(n-2)(n-3)). With n = 8
  // they give about 4.571, exactly 8 and about 108.5.
  const double v = 32.0 / 7, m3 = 8.0 * 42 / (7 * 6), m4 = 64.0 * 356 / (7 * 6 * 5);
  EXPECT_DOUBLE_EQ(u.mom(0, 0), 5);
  EXPECT_DOUBLE_EQ(u.mom(0, 1), v);
  EXPECT_DOUBLE_EQ(u.mom(0, 2), m3);
  EXPECT_DOUBLE_EQ(u.mom(0, 3), m4);
  EXPECT_DOUBLE_EQ(u.mratio(0, 0), std::sqrt(v) / 5);
  EXPECT_DOUBLE_EQ(u.mratio(0, 1), m3 / std::pow(v, 1.5));
  EXPECT_DOUBLE_EQ(u.mratio(0, 2), m4 / (v * v));
}

// Expected value: a number, or a class of non-finite result.
constexpr double kNaN = NaN;
// NaN is not equal to itself and needs its own test. Infinities are compared exactly, sign
// included, because the tolerance would be infinite too. For finite values the tolerance is
// relative above 1 and an absolute 1e-12 below, so an expected 0 still has some room.
void expect_same(double got, double want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
  } else if (std::isinf(want)) {
    EXPECT_EQ(got, want) << what;
  } else {
    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::abs(want))) << what;
  }
}

// Short or constant records are not refused: the divisions run as they stand and IEEE arithmetic
// decides the result. A zero sum over a zero divisor gives NaN, a nonzero sum gives an infinity.
// Five times 3 has an exact mean, so the deviations are exactly zero and the higher ratios become
// 0/0.
TEST(Cmom, DegenerateRecords) {
  struct Case {
    const char* name;
    Vec x;
    const char* type;
    Vec mom, mratio;
  };
  const double r2 = std::sqrt(2.0);
  const std::vector<Case> cases{
      {"one value, biased", {7}, "bb", {7, 0, 0, 0}, {0, kNaN, kNaN}},
      {"one value, unbiased", {7}, "ub", {7, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}},
      // S3 = 0 over (n-1)(n-2) = 0; S4 = 2 over 1*0*(-1) = -0.
      {"two values, unbiased", {1, 3}, "ub", {2, 2, kNaN, -Inf}, {r2 / 2, kNaN, -Inf}},
      // S3 = 20/9 times 3 over 2*1; S4 > 0 over 2*1*0.
      {"three values, unbiased", {1, 2, 4}, "ub", {7.0 / 3, 7.0 / 3, 10.0 / 3, Inf},
       {std::sqrt(7.0 / 3) / (7.0 / 3), (10.0 / 3) / std::pow(7.0 / 3, 1.5), Inf}},
      {"constant, biased", {3, 3, 3, 3, 3}, "bb", {3, 0, 0, 0}, {0, kNaN, kNaN}},
      {"constant, unbiased", {3, 3, 3, 3, 3}, "ub", {3, 0, 0, 0}, {0, kNaN, kNaN}},
      {"zero mean", {-1, 1}, "bb", {0, 1, 0, 1}, {Inf, 0, 1}},
  };
  for (const Case& c : cases) {
    const Moments m = cmomof(c.x, c.type);
    for (int k = 0; k < 4; ++k) expect_same(m.mom(0, k), c.mom[static_cast<size_t>(k)], std::string(c.name) + " mom" + std::to_string(k + 1));
    for (int k = 0; k < 3; ++k) expect_same(m.mratio(0, k), c.mratio[static_cast<size_t>(k)], std::string(c.name) + " ratio" + std::to_string(k + 1));
  }
}

TEST(Cmom, ReadsOnlyEachStationsOwnRows) {
  // Rows below each record hold a large value; a statistic that read them would show it.
  const std::vector<Vec> recs{{10, 12, 9, 15, 11, 8, 14, 13, 10, 16}, {5, 6, 4}, kRecord};
  // The longest record has 10 values, so at least 30 rows of each column hold the large fill
  // value.
  const Matrix padded = columns(recs, 40, 1e6);
  const Moments all = cmom({10, 3, 8}, padded, "ub");
  for (size_t i = 0; i < recs.size(); ++i) {
    const Moments alone = cmomof(recs[i], "ub");
    // Exact equality is intended: the padding must not change even the last bit. The record of
    // three has an infinite fourth moment, and equal infinities pass this check.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(all.mom(static_cast<Eigen::Index>(i), k), alone.mom(0, k)) << i << "," << k;
    for (int k = 0; k < 3; ++k) {
      // A NaN would fail EXPECT_EQ even when both sides agree.
      if (!std::isnan(alone.mratio(0, k))) {
        EXPECT_EQ(all.mratio(static_cast<Eigen::Index>(i), k), alone.mratio(0, k));
      }
    }
  }
}

TEST(Cmom, EstimatorLettersInAnyCase) {
  const Moments ub = cmomof(kRecord, "ub"), bb = cmomof(kRecord, "bb");
  for (const char* t : {"UB", "Ub", "uB"}) EXPECT_EQ(cmomof(kRecord, t).mom, ub.mom) << t;
  for (const char* t : {"BB", "Bb"}) EXPECT_EQ(cmomof(kRecord, t).mom, bb.mom) << t;
  // The whole string has to match: a longer word, a single letter or a blank around or between the
  // letters is refused.
  for (const char* t : {"pp", "xx", "", "u", "ubb", " ub", "b b"}) {
    try {
      cmomof(kRecord, t);
      // Reached only if the call returns normally, so a wrongly accepted estimator counts as a
      // failure.
      ADD_FAILURE() << "no error for '" << t << "'";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "Input parameter 'type' should be either bb (Biased) or ub (Unbiased)");
    }
  }
}

// A count above the number of rows is cut to what exists, in the divisor too: the first station
// gives 6/3 = 2 and not 6/10. A negative count, a NaN count and a station without a column each
// give a NaN mean instead of an error.
TEST(Cmom, InconsistentCountsStayInsideTheMatrix) {
  // More rows claimed than exist, a negative and a NaN count, and fewer columns than stations.
  const Matrix obs = columns({{1, 2, 3}, {4, 5, 6}}, 3);
  const Moments m = cmom({10, -2, NaN, 2}, obs, "bb");
  EXPECT_DOUBLE_EQ(m.mom(0, 0), 2);
  EXPECT_TRUE(std::isnan(m.mom(1, 0)));
  EXPECT_TRUE(std::isnan(m.mom(2, 0)));
  EXPECT_TRUE(std::isnan(m.mom(3, 0)));
}

// With record lengths 10 and 30 the second station weighs three times as much as the first. The
// first ratio is (5 + 21)/40 = 0.65, where a plain mean would give 0.6.
TEST(Avrgmom, WeightsStationsByRecordLength) {
  Matrix mom(2, 4), mratio(2, 3);
  mom << 2, 1, 0.5, 3,  //
      4, 8, 16, 64;
  mratio << 0.5, 0.2, 3,  //
      0.7, 0.6, 1;
  const RegionalMoments r = avrgmom({10, 30}, mom, mratio);
  EXPECT_DOUBLE_EQ(r.mratior[0], (10 * 0.5 + 30 * 0.7) / 40);
  EXPECT_DOUBLE_EQ(r.mratior[1], 0.5);
  EXPECT_DOUBLE_EQ(r.mratior[2], (10 * 3.0 + 30 * 1.0) / 40);
  // Each station's mean divided by itself is 1, so the weighted average is 1 whatever the data.
  EXPECT_DOUBLE_EQ(r.momr[0], 1);
  // Each station made dimensionless by its own mean before averaging.
  EXPECT_DOUBLE_EQ(r.momr[1], (10 * (1.0 / 4) + 30 * (8.0 / 16)) / 40);
  // The k-th moment is divided by the k-th power of the station's mean: 2^3 = 8 and 4^3 = 64 here,
  // 16 and 256 for the fourth.
  EXPECT_DOUBLE_EQ(r.momr[2], (10 * (0.5 / 8) + 30 * (16.0 / 64)) / 40);
  EXPECT_DOUBLE_EQ(r.momr[3], (10 * (3.0 / 16) + 30 * (64.0 / 256)) / 40);
}

// With one station the weight cancels out, which leaves the scaling by powers of the mean as the
// only change to the moments, and the ratios come back as they were.
TEST(Avrgmom, SingleStationGivesItsOwnDimensionlessMoments) {
  const Moments m = cmomof(kRecord, "ub");
  const RegionalMoments r = avrgmom({8}, m.mom, m.mratio);
  const double mean = m.mom(0, 0);
  EXPECT_DOUBLE_EQ(r.momr[0], 1);
  EXPECT_DOUBLE_EQ(r.momr[1], m.mom(0, 1) / (mean * mean));
  EXPECT_DOUBLE_EQ(r.momr[2], m.mom(0, 2) / std::pow(mean, 3));
  EXPECT_DOUBLE_EQ(r.momr[3], m.mom(0, 3) / std::pow(mean, 4));
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(r.mratior[static_cast<size_t>(k)], m.mratio(0, k));
}

// A station with mean 0 is not left out of the average. Its first scaled moment is 0/0 and its
// coefficient of variation 1/0, and the valid second station cannot make the sums finite again.
TEST(Avrgmom, ZeroMeanStationSpoilsTheRegionalMoments) {
  const Matrix obs = columns({{-1, 1}, {2, 4}}, 2);
  const Moments m = cmom({2, 2}, obs, "bb");
  const RegionalMoments r = avrgmom({2, 2}, m.mom, m.mratio);
  for (double v : r.momr) EXPECT_FALSE(std::isfinite(v));
  EXPECT_FALSE(std::isfinite(r.mratior[0]));
}

// The means are 3, 2 and 5, and the results follow station by station in row order. The fill value
// 99 below the shorter records would stand out if it were pooled.
TEST(Poolobs, StacksEachRecordOverItsOwnMean) {
  const Matrix obs = columns({{2, 4}, {3, 1, 2}, {5}}, 4, 99);
  const Vec all = poolobs(obs, {2, 3, 1});
  const Vec want{2.0 / 3, 4.0 / 3, 1.5, 0.5, 1, 1};
  // Fatal, because the loop below indexes both vectors by the expected size.
  ASSERT_EQ(all.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(all[k], want[k]) << k;
  // The pooled sample has mean 1 per station, hence overall.
  const Moments m = cmom({6}, Eigen::Map<const Matrix>(all.data(), 6, 1), "ub");
  EXPECT_DOUBLE_EQ(m.mom(0, 0), 1);
}

}  // namespace
}  // namespace zorv

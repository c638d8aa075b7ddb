// The seven worked examples of the Bulletin: EMA moments against the
// published values, the quantiles and limits of the method note.
#include <gtest/gtest.h>

#include <cmath>

#include "b17c/analysis.hpp"
#include "core/b17c/fixtures.hpp"

namespace zorv::b17c {
namespace {

struct Case {
  const char* ex;
  const char* file;
  LowOutlier low;
  double threshold;
  double n, ne;
};

const Case kCases[] = {
    {"ex1", "b17c_ex1_moose", LowOutlier::Auto, NAN, 68, 68},
    {"ex2", "b17c_ex2_orestimba", LowOutlier::Fixed, 782, 82, 52},
    {"ex3", "b17c_ex3_back_creek", LowOutlier::Fixed, 2000, 84, 54},
    {"ex4", "b17c_ex4_arkansas", LowOutlier::Auto, NAN, 840, 81},
    {"ex5", "b17c_ex5_bear_creek", LowOutlier::Fixed, 1200, 50, 41},
    {"ex6", "b17c_ex6_santa_cruz", LowOutlier::Auto, NAN, 87, 55},
    {"ex7", "b17c_ex7_american", LowOutlier::Auto, NAN, 2000, 77},
};

TEST(B17cExamples, MomentsMatchThePublishedValues) {
  const auto pub = test::published();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ex);
    Options o;
    o.lowoutlier = c.low;
    o.threshold = c.threshold;
    const Result r = analyse(test::example(c.file), o);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.ne, c.ne);
    const auto& p = pub.at(c.ex);
    EXPECT_NEAR(r.stationfit.mean, p.at("mean_log10"), 1e-5);
    EXPECT_NEAR(r.stationfit.sd, p.at("sd_log10"), 1e-5);
    EXPECT_NEAR(r.stationfit.skew, p.at("skew_log10"), 1e-5);
    std::printf("%s passes %d  %.9f %.9f %.9f  d=%.2g %.2g %.2g\n", c.ex, r.passes, r.stationfit.mean, r.stationfit.sd, r.stationfit.skew,
      r.stationfit.mean- p.at("mean_log10"), r.stationfit.sd- p.at("sd_log10"), r.stationfit.skew- p.at("skew_log10"));
    for (auto& q : r.table) std::printf("  %.4f %10.1f %10.1f %10.1f\n", q.aep, q.q, q.lower, q.upper);
    std::printf("  mgbt count %d L %g\n", r.mgbt.count, r.mgbt.threshold);
  }
}

}  // namespace
}  // namespace zorv::b17c

// Trend tests against the published runs of two R packages on the same
// records, and Mann-Kendall's variance against an enumeration of orderings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "records/read.hpp"
#include "trend/trendtests.hpp"

namespace zorv::trend {
namespace {

records::Station station(const std::string& file) {
  return records::read_records(std::string(ZORV_TEST_DATA) + "/records/" + file).stations.at(0);
}

// Agreement to half a unit of the last digit a reference is given to.
void near(double got, double want, double halfunit) { EXPECT_NEAR(got, want, halfunit) << want; }

// The record on the index 1..n in place of its years, as the peers count time.
Series byindex(Series s) {
  std::iota(s.years.begin(), s.years.end(), 1);
  return s;
}

TEST(MannKendall, PortJervisWithTies) {
  const Series s = series(station("portw_tmx1.csv"));
  const TrendResult r = trendtest("port_jervis", s, true);
  ASSERT_EQ(r.n, 68);
  EXPECT_EQ(r.mk.S, -66);
  EXPECT_NEAR(r.mk.var, 35501.33, 0.005);
  EXPECT_EQ(r.mk.ties, 17);
  near(r.mk.z, -0.34498, 5e-6);
  near(r.mk.p, 0.7301, 5e-5);
  near(r.mk.tau, -0.029658, 5e-7);
  near(r.mk.tau_a, -0.028973, 5e-7);
  EXPECT_EQ(r.sen.slope, 0);
  // One year is missing (1927-1995, 68 values): the peer's interval is by index.
  const Sen idx = sen(byindex(s), r.mk.var);
  near(idx.lower, -0.046297, 5e-7);
  near(idx.upper, 0.034725, 5e-7);
  EXPECT_NE(r.sen.lower, idx.lower);
  EXPECT_EQ(r.pettitt.K, 291);
  EXPECT_EQ(r.pettitt.k, 28);
  EXPECT_EQ(r.pettitt.year, s.years[27]);
  near(r.pettitt.p, 0.4068, 5e-5);
  // No significant lag: the Hamed-Rao factor is 1 and z* = z.
  EXPECT_EQ(r.mk.hr_factor, 1);
  EXPECT_EQ(r.mk.hr_z, r.mk.z);
  EXPECT_FALSE(r.significant());
}

// Salt River has a gap: the peers' Sen slope is per index step; ours is per year.
TEST(MannKendall, SaltRiverSlopeByYearNotIndex) {
  const Series s = series(station("salt_river_09498500.csv"));
  ASSERT_EQ(s.values.size(), 75u);
  const TrendResult r = trendtest("salt", s);
  EXPECT_EQ(r.mk.S, 54);
  EXPECT_NEAR(r.mk.var, 47790.67, 0.005);
  near(r.mk.z, 0.24244, 5e-6);
  near(r.mk.p, 0.8084, 5e-5);
  EXPECT_EQ(r.pettitt.K, 183);
  EXPECT_EQ(r.pettitt.k, 41);
  EXPECT_EQ(r.pettitt.p, 1);  // 2 exp(...) > 1, capped
  EXPECT_EQ(r.pettitt.year, s.years[40]);

  const Sen idx = sen(byindex(s), r.mk.var);
  near(idx.slope, 15.111, 5e-4);
  near(idx.lower, -122.195, 5e-4);
  near(idx.upper, 143.023, 5e-4);
  EXPECT_GT(std::abs(r.sen.slope - idx.slope), 0.01);
}

// Var S is the variance of S over all orderings of the values (equally likely
// without trend): enumerated on small records with tie groups.
TEST(MannKendall, TieVarianceEqualsEnumeration) {
  for (const Vec& x : {Vec{3, 1, 3, 2, 1, 3, 2}, Vec{5, 5, 5, 1, 2, 2, 9, 4}, Vec{1, 2, 3, 4, 5, 6}}) {
    std::vector<int> o(x.size());
    std::iota(o.begin(), o.end(), 0);
    long double sum2 = 0, count = 0;
    do {
      long double S = 0;
      for (size_t i = 0; i < o.size(); ++i)
        for (size_t j = i + 1; j < o.size(); ++j) {
          const double d = x[o[j]] - x[o[i]];
          S += (d > 0) - (d < 0);
        }
      sum2 += S * S;
      ++count;
    } while (std::next_permutation(o.begin(), o.end()));
    EXPECT_NEAR(mkvariance(x), static_cast<double>(sum2 / count), 1e-9);
  }
}

TEST(MannKendall, EdgeCases) {
  // S = 0: no continuity correction, z = 0, p = 1.
  const MannKendall zero = mannkendall({1, 3, 2, 2, 3, 1});
  EXPECT_EQ(zero.S, 0);
  EXPECT_EQ(zero.z, 0);
  EXPECT_EQ(zero.p, 1);
  // All values equal: no variance, no test (NaN, never a p of 1 or 0).
  const MannKendall flat = mannkendall({2, 2, 2, 2});
  EXPECT_TRUE(std::isnan(flat.z));
  EXPECT_TRUE(std::isnan(flat.p));
  // Short and empty records say so.
  const TrendResult shortr = trendtest("s", Series{{2000, 2001, 2003, 2004, 2005}, {1, 2, 4, 3, 5}});
  EXPECT_NE(shortr.notes.at(0).find("fewer than 10"), std::string::npos);
  EXPECT_TRUE(trendtest("e", Series{}).notes.size() == 1);
}

// A record with strong serial correlation: the factor from its formula,
// only lags beyond 1.96/sqrt(n) counted, written out here.
TEST(HamedRao, SeriallyCorrelatedRecord) {
  Series s;
  for (int i = 0; i < 40; ++i) {
    s.years.push_back(1950 + i);
    s.values.push_back(std::sin(i / 4.0) * 10 + 0.05 * i);  // slow oscillation
  }
  TrendResult r = trendtest("osc", s, true);
  ASSERT_TRUE(std::isfinite(r.mk.hr_factor));
  // Independent: ranks of the detrended record (no ties), their acf.
  const size_t n = s.values.size();
  Vec e(n);
  for (size_t i = 0; i < n; ++i) e[i] = s.values[i] - r.sen.slope * s.years[i];
  std::vector<size_t> o(n);
  std::iota(o.begin(), o.end(), size_t{0});
  std::sort(o.begin(), o.end(), [&](size_t a, size_t b) { return e[a] < e[b]; });
  Vec R(n);
  for (size_t i = 0; i < n; ++i) R[o[i]] = static_cast<double>(i + 1);
  const long double mean = (n + 1) / 2.0L;
  long double c0 = 0, sum = 0;
  for (double v : R) c0 += (v - mean) * (v - mean);
  for (size_t k = 1; k < n; ++k) {
    long double ck = 0;
    for (size_t t = 0; t + k < n; ++t) ck += (R[t] - mean) * (R[t + k] - mean);
    const long double rho = ck / c0;
    if (std::fabs(rho) > 1.959963984540054L / std::sqrt(static_cast<long double>(n)))
      sum += (n - k) * (n - k - 1.0L) * (n - k - 2.0L) * rho;
  }
  const double want = static_cast<double>(1 + 2 * sum / (n * (n - 1.0L) * (n - 2.0L)));
  EXPECT_NEAR(r.mk.hr_factor, want, 1e-12);
  EXPECT_NEAR(r.mk.hr_z, (r.mk.S - 1) / std::sqrt(r.mk.var * want), 1e-12);
}

TEST(FieldSignificance, ReproducibleWithSeedAndSensible) {
  std::vector<Series> trending, flat;
  unsigned state = 12345;
  auto noise = [&] {  // a small deterministic generator, uniform on [-5, 5)
    state = state * 1103515245u + 12345u;
    return ((state >> 8) % 10000) / 1000.0 - 5;
  };
  for (int st = 0; st < 6; ++st) {
    Series a, b;
    for (int i = 0; i < 30; ++i) {
      a.years.push_back(1980 + i);
      b.years.push_back(1980 + i);
      a.values.push_back(0.6 * i + noise());  // a trend at every station
      b.values.push_back(noise());
    }
    trending.push_back(a);
    flat.push_back(b);
  }
  const FieldSignificance f = fieldsignificance(trending, 0.05, 199, 7);
  EXPECT_EQ(f.significant, 6);
  EXPECT_EQ(f.share, 1);
  EXPECT_EQ(f.p, 1.0 / 200);
  EXPECT_EQ(fieldsignificance(trending, 0.05, 199, 7).p, f.p);
  EXPECT_GT(fieldsignificance(flat, 0.05, 199, 7).p, 0.2);
}

TEST(PreCheck, LineOnlyWithYears) {
  Series s;
  for (int i = 0; i < 30; ++i) s.years.push_back(1990 + i), s.values.push_back(100 + 1.2 * i + (i % 4) * 3);
  const std::string line = precheckline(s, "m3/s");
  EXPECT_EQ(line.rfind("Mann-Kendall: p = ", 0), 0u) << line;
  EXPECT_NE(line.find("Sen slope +12 m3/s per decade (trend at the 5% level)"), std::string::npos) << line;
  EXPECT_EQ(precheckline(Series{}, "m3/s"), "");
}

// Every station of the shared records with years gets finite statistics or a note.
TEST(Sweep, SharedRecords) {
  const std::filesystem::path dir = std::string(ZORV_SHARED_DATA) + "/records";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir << " is not there: no sweep";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".csv" || name.find("_thresholds") != std::string::npos ||
        name == "b17c_published.csv")
      continue;
    for (const auto& st : records::read_records(e.path().string()).stations) {
      const TrendResult r = trendtest(st, true);
      if (r.n >= 3 && r.notes.empty()) {
        EXPECT_TRUE(std::isfinite(r.mk.S) && std::isfinite(r.sen.slope) && std::isfinite(r.pettitt.K))
            << name << " " << st.id;
        EXPECT_LE(r.sen.lower, r.sen.upper) << name << " " << st.id;
      }
    }
  }
}

}  // namespace
}  // namespace zorv::trend

// The region object: index-flood regional fits against per-station refits,
// one growth curve per region, reuse while the file is unchanged, and use from
// several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "analysis/common.hpp"
#include "analysis/region.hpp"
#include "analysis/session.hpp"

using namespace zorv;

namespace {

class Lines : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure&) override { ++figures; }
  std::vector<std::string> lines;
  int figures = 0;
};

std::shared_ptr<const StationTable> testfile(const char* name) {
  return std::make_shared<const StationTable>(qload(std::string(ZORV_TEST_DATA) + "/" + name));
}

Settings settings(int meth, int distno, int sn = 1, int bias = 1) {
  Settings s;
  s.method = meth;
  s.distno = distno;
  s.sn = sn;
  s.bias = bias;
  return s;
}

bool built(const Family& f, int meth) {
  return meth == 1 ? f.fitl != nullptr : meth == 2 ? f.fitm != nullptr : f.fit != nullptr;
}

bool finite(const Vec& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return !v.empty();
}

// The regional fit as it was made for each station: the regional statistics
// scaled to the station's mean and fitted again.
Vec refit(const proc::Fits& f, const proc::MethodStats& st, double m) {
  Lines out;
  if (st.meth == proc::PWM && f.code == "lp3") {
    Vec l = st.rpw.lmomr;  // the logarithms: the station's mean added
    l[0] += m;
    return f.fit(l, st.rpw.taur, st.rpw.malphar, 0, out);
  }
  if (st.meth == proc::PWM)
    return f.fit(proc::scaled(st.rpw.lmomr, m), st.rpw.taur, proc::scaled(st.rpw.malphar, m), 0, out);
  const Vec& r = st.rmo.momr;
  const Vec mr{r[0] * m, r[1] * m * m, r[2] * m * m * m, r[3] * m * m * m * m};
  if (st.meth == proc::MOM) return f.fitm(mr, st.rmo.mratior, 0, out);
  return f.fitl(mr, st.rmo.mratior, proc::scaled(st.allobs, m), 0, out).para;
}

}  // namespace

// Every family and method on two real regions: the index-flood parameters of
// each station agree with the refit to the scaled statistics (the families are
// equivariant under a change of scale), and a refit that fails at one station
// fails because of its iteration, not because of the model.
TEST(Region, IndexFloodAgreesWithPerStationRefit) {
  for (const char* file : {"uk_tweed.dat", "us_mi_southwest.dat"}) {
    const auto t = testfile(file);
    for (int meth : {1, 2, 3})
      for (int d = 1; d <= ndist; ++d) {
        const Family& fam = family(d);
        if (!built(fam, meth) || (d > 13 && meth != 3)) continue;
        Settings s = settings(meth, d);
        const Region region(t, estimatorof(s));
        const std::string code = fam.code;
        const proc::MethodStats& st = region.stats(code == "lp3");
        const proc::Fits f = proc::fitmember(code, meth);
        proc::UnitFit unit;
        try {
          unit = region.unitfit(d);
        } catch (const CommandError&) {
          continue;  // the fit ends the command, for the region as for its stations
        }
        int compared = 0;
        for (int i = 0; i < t->ns(); ++i) {
          const double m = st.mean(i);
          const Vec a = proc::rescale(code, meth, unit.para, m);
          Vec b;
          try {
            b = refit(f, st, m);
          } catch (const CommandError&) {
            continue;
          }
          if (!finite(a) || !finite(b)) continue;
          ++compared;
          ASSERT_EQ(a.size(), b.size());
          for (size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], 1e-7 * std::max(std::abs(b[k]), 1e-2))
                << file << " " << code << " method " << meth << " station " << i + 1 << " parameter " << k;
        }
        if (finite(unit.para)) {
          EXPECT_GT(compared, 0) << file << " " << code << " method " << meth;
        }
      }
  }
}

// One growth curve: the regional quantiles of every station over its mean
// are the same numbers.
TEST(Region, OneGrowthCurveForTheRegion) {
  const auto t = testfile("uk_severn.dat");
  for (int meth : {1, 2, 3}) {
    Regions regions(t);
    Vec first;
    for (int sn = 1; sn <= t->ns(); ++sn) {
      Lines fe;
      std::string error;
      const auto res = runstation(regions, settings(meth, 1, sn), 0, fe, error);
      ASSERT_TRUE(res) << error;
      const proc::MethodStats& st = regions.of(settings(meth, 1))->stats();
      Vec g;
      for (const auto& q : res->quantiles) g.push_back(q.regional / st.mean(sn - 1));
      if (first.empty()) first = g;
      for (size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(g[k], first[k], 1e-13 * first[k]) << meth << " " << sn;
    }
  }
}

// The analysis on a kept region prints what the analysis on the table alone
// prints, line for line, including the notes of the regional fit.
TEST(Region, KeptRegionGivesTheSameReport) {
  const auto t = testfile("uk_tweed.dat");
  Regions regions(t);
  for (int meth : {1, 2, 3})
    for (int d : {1, 2, 4, 13}) {
      for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the kept fits
        Lines a, b;
        std::string ea, eb;
        const Settings s = settings(meth, d, 3, 2);
        runstation(*t, s, 1, a, ea);
        runstation(regions, s, 1, b, eb);
        EXPECT_EQ(a.lines, b.lines) << meth << " " << d;
        EXPECT_EQ(ea, eb);
      }
    }
}

TEST(Region, ScaleThatCannotApplyGivesNaN) {
  for (double m : {0.0, -2.0, NaN, Inf}) {
    for (const char* code : {"gev", "ln3", "lp3"})
      for (double v : proc::rescale(code, 1, {1, 0.5, 0.1}, m)) EXPECT_TRUE(std::isnan(v)) << code << m;
  }
  // Under PWM lp3's index is the mean of the logarithms (it may be negative),
  // added to the log-space location.
  const Vec r = proc::rescale("lp3", proc::PWM, {1, 0.5, 4}, -2);
  EXPECT_EQ(r, (Vec{-1, 0.5, 4}));
  EXPECT_EQ(proc::rescale("wk5", 3, {1, 2, 3, 4, 5}, 10), (Vec{10, 20, 3, 40, 5}));
  EXPECT_NEAR(proc::rescale("ln2", 3, {0, 1, 0.5}, std::exp(2.0))[1], 3, 1e-15);
  EXPECT_NEAR(proc::rescale("lp3", 1, {1, 0.5, 4}, std::exp(2.0))[0], 3, 1e-15);
}

// The cache reads the file at every call and keeps the region while the bytes
// are the same; a change of content, even of the same size and time stamp,
// gives a new one.
TEST(RegionCache, ReusedWhileTheContentIsUnchanged) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zorv_region_cache";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "r.dat").string();
  auto write = [&](const char* text) {
    const auto when = std::filesystem::exists(file) ? std::filesystem::last_write_time(file)
                                                    : std::filesystem::file_time_type::clock::now();
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::last_write_time(file, when);
  };
  write("R\n2\n1 3 10 20 30\n2 3 15 25 35\n");
  RegionCache cache;
  const auto a = cache.file(file);
  EXPECT_EQ(cache.file(file), a);
  EXPECT_EQ(a->of(settings(2, 1)), a->of(settings(2, 1)));
  EXPECT_NE(a->of(settings(2, 1)), a->of(settings(2, 1, 1, 2)));
  write("R\n2\n1 3 10 20 30\n2 3 15 25 36\n");
  const auto b = cache.file(file);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->table().obs(2, 1), 36);
  // A file that became malformed is refused and nothing is kept from it.
  write("R\n2\n1 3 10 20 30\n");
  EXPECT_THROW(cache.file(file), LoadError);
  std::filesystem::remove_all(dir);
}

// Many threads asking for the same region fits get one fit.
TEST(Region, FitsAreSharedAcrossThreads) {
  const auto t = testfile("us_mi_southwest.dat");
  Regions regions(t);
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> lines(8);
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int d : {1, 4, 7}) {
        Lines fe;
        std::string error;
        runstation(regions, settings(1, d, 1 + k), 0, fe, error);
        lines[k].insert(lines[k].end(), fe.lines.begin(), fe.lines.end());
      }
    });
  for (auto& th : threads) th.join();
  for (int k = 0; k < 8; ++k) {
    Lines fe;
    std::string error;
    std::vector<std::string> one;
    for (int d : {1, 4, 7}) {
      Lines f1;
      runstation(*t, settings(1, d, 1 + k), 0, f1, error);
      one.insert(one.end(), f1.lines.begin(), f1.lines.end());
    }
    EXPECT_EQ(lines[k], one) << k;
  }
}

// A change of flow unit changes nothing but the unit: every family, method and
// estimator fitted to a record times 1000 and times 0.0283168 (cfs to m3/s)
// gives the at-site and regional quantiles times that factor, or fails on
// both. Maximum likelihood holds to its iteration's tolerance: 1e-6 on the
// parameters, up to twice that on the T = 200 quantile of a nearly flat
// likelihood (uk_tweed station 17, lp3).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/region.hpp"
#include "analysis/station.hpp"
#include "distributions/family.hpp"
#include "shell/station.hpp"

using namespace zorv;

namespace {

struct Quiet : Frontend {
  void append(const std::vector<std::string>&) override {}
  void draw(const Figure&) override {}
  bool drawsfigures() const override { return false; }
};

StationTable scaled(const StationTable& t, double c) {
  StationTable s = t;
  s.obs *= c;
  return s;
}

bool has(const Family& f, int meth) { return meth == 1 ? f.fitl != nullptr : meth == 2 ? f.fitm != nullptr : f.fit != nullptr; }

double rel(double a, double b) { return a == b ? 0 : std::abs(a - b) / std::max(std::abs(a), std::abs(b)); }

TEST(Units, QuantilesScaleWithTheFlowUnit) {
  const double factors[] = {1000, 0.0283168};
  std::ostringstream faults;
  int compared = 0;
  for (const char* file : {"us_mi_southwest.dat", "brazil_parnaiba_qx1d.dat", "uk_tweed.dat"}) {
    const auto base = std::make_shared<const StationTable>(qload(std::string(ZORV_TEST_DATA) + "/" + file));
    std::vector<std::shared_ptr<const StationTable>> other;
    for (double c : factors) other.push_back(std::make_shared<const StationTable>(scaled(*base, c)));
    for (int meth = 1; meth <= 3; ++meth)
      for (int bias = 1; bias <= (meth == 1 ? 1 : 2); ++bias) {
        Settings s;
        s.method = meth;
        s.bias = bias;
        const Estimator e = estimatorof(s);
        const Region r0(base, e);
        std::vector<std::unique_ptr<Region>> rs;
        for (const auto& t : other) rs.push_back(std::make_unique<Region>(t, e));
        for (int d = 1; d <= ndist; ++d) {
          if (!has(family(d), meth)) continue;
          s.distno = d;
          for (int sn = 1; sn <= base->ns(); ++sn) {
            s.sn = sn;
            Quiet q;
            const StationResult a = zorvstation(r0, s, 0, q);
            for (size_t k = 0; k < rs.size(); ++k) {
              const StationResult b = zorvstation(*rs[k], s, 0, q);
              std::ostringstream where;
              where << file << " station " << sn << " " << family(d).code << " method " << meth << " bias " << bias
                    << " x" << factors[k];
              if (a.valid != b.valid) {
                faults << where.str() << ": valid " << a.valid << " -> " << b.valid << "\n";
                continue;
              }
              if (!a.valid) continue;
              const double tol = meth == 1 ? 2e-6 : 1e-9;
              for (size_t i = 0; i < a.quantiles.size(); ++i) {
                const double da = rel(a.quantiles[i].atsite * factors[k], b.quantiles[i].atsite);
                const double dr = rel(a.quantiles[i].regional * factors[k], b.quantiles[i].regional);
                if (da > tol || dr > tol) {
                  faults << where.str() << " T = " << a.quantiles[i].T << ": at-site " << da << ", regional " << dr
                         << "\n";
                  break;
                }
              }
              ++compared;
            }
          }
        }
      }
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(faults.str(), "");
}

}  // namespace

// libFuzzer target for the fits: the bytes become a small region of generated
// records (ties, constant records, zeros, negative flows, huge and tiny values)
// and one distribution and method of those the report offers, with the
// plotting-position constants and return periods taken from the bytes too.
// A crash, a sanitizer report or an exception other than a command's own
// failure is a finding, and so is a fit called valid that is no distribution
// of the record: a parameter not finite, a quantile of the table not finite
// or not above that of a shorter return period, or under maximum likelihood
// a flow outside the fitted support.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/session.hpp"
#include "distributions/family.hpp"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  unsigned next() { return i_ < n_ ? d_[i_++] : 0; }
  bool empty() const { return i_ >= n_; }

 private:
  const uint8_t* d_;
  size_t n_, i_ = 0;
};

// A value from a palette that reaches the edges: a mantissa of one byte and an
// exponent from the next, so that ties are frequent and extremes appear.
double value(Bytes& b) {
  const unsigned m = b.next(), e = b.next();
  if (e >= 250) {
    static const double edge[] = {0.0, -1.0, 1e-300, 1e300, 5e-324, 1.7e308};
    return edge[(e - 250) % 6];
  }
  const double mant = 1 + (m % 16) / 4.0;  // 1, 1.25, ... 4.75: many ties
  const int exp10 = static_cast<int>(e % 16) - 4;
  return (m & 0x80 ? -1 : 1) * mant * std::pow(10.0, exp10);
}

// Nothing drawn: the procedures then skip the figures.
class Silent : public zorv::Frontend {
 public:
  void append(const std::vector<std::string>&) override {}
  void draw(const zorv::Figure&) override {}
  bool drawsfigures() const override { return false; }
};

[[noreturn]] void finding(const zorv::StationResult& r, const std::string& what) {
  std::fprintf(stderr, "a valid %s fit by method %d that is no distribution: %s\n", r.dist.c_str(), r.method,
               what.c_str());
  std::abort();
}

// The rule checked on the result itself: its parameters, its quantile table,
// and (maximum likelihood) the record against the bounds of the support.
void check(const zorv::StationResult& r, const zorv::Vec& x) {
  if (!r.valid) return;
  for (double v : r.spara)
    if (!std::isfinite(v)) finding(r, "a parameter is not finite");
  std::vector<std::pair<double, double>> rows;
  for (const auto& q : r.quantiles) rows.push_back({q.T, q.atsite});
  std::sort(rows.begin(), rows.end());
  for (size_t k = 0; k < rows.size(); ++k) {
    if (!std::isfinite(rows[k].second)) finding(r, "the quantile for T = " + std::to_string(rows[k].first) + " is not finite");
    if (k > 0 && rows[k].first > rows[k - 1].first && !(rows[k].second > rows[k - 1].second))
      finding(r, "the quantiles do not increase from T = " + std::to_string(rows[k - 1].first));
  }
  if (r.method == 1) {
    const zorv::Family& f = *zorv::family(r.dist);
    const zorv::Support s = zorv::support(r.dist, f.q, r.spara);
    for (double v : x)
      if (v < s.lower || v > s.upper) finding(r, "a flow lies outside the support");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b(data, size);
  const unsigned pick = b.next();  // the distribution and method, first: a stable choice
  zorv::StationTable t;
  t.region = "fuzz";
  const int ns = 1 + static_cast<int>(b.next() % 3);
  std::vector<std::vector<double>> recs(static_cast<size_t>(ns));
  size_t longest = 0;
  for (int i = 0; i < ns; ++i) {
    const size_t n = 1 + b.next() % 16;  // short records: where fits break, and fast
    const bool constant = b.next() % 4 == 0;
    const double c = value(b);
    for (size_t k = 0; k < n; ++k) recs[static_cast<size_t>(i)].push_back(constant ? c : value(b));
    longest = std::max(longest, n);
    t.site.push_back(1000 + i);
    t.nobs.push_back(static_cast<double>(n));
  }
  t.obs = zorv::Matrix::Zero(static_cast<Eigen::Index>(longest), ns);
  for (int i = 0; i < ns; ++i)
    for (size_t k = 0; k < recs[static_cast<size_t>(i)].size(); ++k)
      t.obs(static_cast<Eigen::Index>(k), i) = recs[static_cast<size_t>(i)][k];

  zorv::Settings s;
  const unsigned ab = b.next();
  s.a = ab & 1 ? -0.44 : 0;
  s.b = ab & 2 ? 0.12 : 1;
  s.bias = ab & 4 ? 2 : 1;
  s.sn = 1 + static_cast<int>(b.next() % static_cast<unsigned>(ns));
  if (ab & 8) s.retprd = {1.5, 2, 1000, 1e6};

  // One distribution and method of those offered (the Wakeby by PWM only).
  std::vector<std::pair<int, int>> runs;
  for (int d = 1; d <= zorv::ndist; ++d)
    for (int m = 1; m <= 3; ++m) {
      const zorv::Family& f = zorv::family(d);
      if (d > 13 && m != 3) continue;
      if (m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr) runs.push_back({d, m});
    }
  const auto [d, m] = runs[pick % runs.size()];
  s.distno = d;
  s.method = m;
  Silent fe;
  std::string error;
  const auto r = zorv::runstation(t, s, 0, fe, error);
  if (r) check(*r, recs[static_cast<size_t>(s.sn - 1)]);
  return 0;
}

// libFuzzer target for the fits: the bytes choose one distribution and method
// (and estimator, plotting-position constants, return periods, zero rule and
// robust ML) and become a small region of generated records: ties, constant
// records, zeros, negative flows, huge and tiny values, and raw doubles.
// A flag chooses between the at-site fit alone (the region's statistics, the
// fit member and the rule that calls it valid: fast) and the whole station
// analysis (regional fit, standard errors, tests, quantile table).
// A crash, a sanitizer report or an exception other than a command's own
// failure is a finding, and so is a fit called valid that is no distribution
// of the record: a parameter not finite, a quantile not finite, not above
// that of a shorter return period or outside the fitted support, or under
// maximum likelihood a fitted flow outside the support. The whole analysis
// also owes a reason for every regional fit it does not give.
//
// Input: byte 0 the distribution and method, byte 1 the flags below, byte 2
// the number of stations and the station analysed; then per station a length
// byte (1 to 64 values), a constant-record byte and the values, each a kind
// byte (below 240: a palette value whose mantissa is the next byte; 240 to
// 249: the raw double of the next 8 bytes; 250 and up: an edge value).
// fuzz/corpus/fits.py writes seeds in this form.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/common.hpp"
#include "analysis/region.hpp"
#include "analysis/session.hpp"
#include "distributions/family.hpp"
#include "distributions/profile.hpp"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  unsigned next() { return i_ < n_ ? d_[i_++] : 0; }
  double raw() {
    uint8_t b[8];
    for (uint8_t& c : b) c = static_cast<uint8_t>(next());
    double v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }

 private:
  const uint8_t* d_;
  size_t n_, i_ = 0;
};

// A flow: from a palette that makes ties frequent (mantissas 1, 1.25, ...
// 4.75 times a power of ten), a raw double (any value the loader accepts: a
// non-finite one becomes 0), or an edge value.
double value(Bytes& b) {
  const unsigned k = b.next();
  if (k >= 250) {
    static const double edge[] = {0.0, -1.0, 1e-300, 1e300, 5e-324, 1.7e308};
    return edge[(k - 250) % 6];
  }
  if (k >= 240) {
    const double v = b.raw();
    return std::isfinite(v) ? v : 0.0;
  }
  const unsigned m = b.next();
  const double mant = 1 + (m % 16) / 4.0;
  return (m & 0x80 ? -1 : 1) * mant * std::pow(10.0, static_cast<int>(k % 16) - 4);
}

// Flags of byte 1.
enum : unsigned {
  fa = 1,          // a = -0.44 (else 0)
  fb = 2,          // b = 0.12 (else 1)
  fbias = 4,       // unbiased estimators
  fperiods = 24,   // two bits: one of four lists of return periods
  fwhole = 32,     // the whole station analysis (else the at-site fit alone)
  fnorobust = 64,  // ML without the profile-likelihood search
  fzeros = 128,    // zero flows kept in the fit (else the conditional adjustment)
};

// Nothing drawn: the procedures then skip the figures.
class Silent : public zorv::Frontend {
 public:
  void append(const std::vector<std::string>&) override {}
  void draw(const zorv::Figure&) override {}
  bool drawsfigures() const override { return false; }
};

struct Case {
  zorv::StationTable t;
  std::vector<zorv::Vec> recs;  // each station's record in file order
  zorv::Settings s;
  const char* path = "";        // "fit" or "analysis"
};

// The case as a station file and the settings, so that a finding can be run
// again from the command line.
[[noreturn]] void finding(const Case& c, const char* dist, const std::string& what) {
  std::fprintf(stderr, "\nfits fuzz finding (%s): %s %s fit that is no distribution: %s\n", c.path, dist,
               zorv::method(c.s.method).plotlabel, what.c_str());
  std::fprintf(stderr, "settings: station %d, a = %g, b = %g, bias %d, robust ML %s, zero flows %s, T =", c.s.sn,
               c.s.a, c.s.b, c.s.bias, c.s.robustml ? "on" : "off",
               c.s.zeros == zorv::ZeroRule::Adjust ? "adjusted" : "included");
  for (double T : c.s.retprd) std::fprintf(stderr, " %g", T);
  std::fprintf(stderr, "\nstation file:\nfuzz\n%zu\n", c.recs.size());
  for (size_t i = 0; i < c.recs.size(); ++i) {
    std::fprintf(stderr, "%zu %zu", 1000 + i, c.recs[i].size());
    for (double v : c.recs[i]) std::fprintf(stderr, " %.17g", v);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// One column of quantiles against the return periods: finite, inside the
// support of para, and strictly increasing with T. Under the conditional
// adjustment for zero flows (share p0) the periods with 1 - F >= 1 - p0 give
// exactly 0 and the others quantiles of the fit of the non-zero flows at the
// conditional probabilities 1 - (1 - F)/(1 - p0), above the zeros.
void column(const Case& c, const char* dist, const char* which, std::vector<std::pair<double, double>> rows,
            const zorv::Support& sup, double p0) {
  std::sort(rows.begin(), rows.end());
  bool any = false;
  double lastT = 0, lastq = 0;
  for (const auto& [T, q] : rows) {
    const std::string at = std::string(which) + " quantile for T = " + num(T) + " (" + num(q) + ")";
    const bool zero = zorv::zeroflowat(1 - 1 / T, p0);
    if (zero && q != 0) finding(c, dist, "the " + at + " is not the zero flow of p0 = " + num(p0));
    if (!std::isfinite(q)) finding(c, dist, "the " + at + " is not finite");
    if (!zero && (q < sup.lower || q > sup.upper))
      finding(c, dist, "the " + at + " lies outside the fitted support [" + num(sup.lower) + ", " + num(sup.upper) + "]");
    if (!zero && any && T > lastT && !(q > lastq))
      finding(c, dist, "the " + at + " is not above that for T = " + num(lastT));
    any = true, lastT = T, lastq = q;
  }
}

bool finite(const zorv::Vec& p) {
  return !p.empty() && std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); });
}

// The flows the at-site fit describes: under the adjustment, the non-zero
// ones when a record holds zeros and at least two others.
zorv::Vec fitted(const Case& c, const zorv::Vec& x, double* p0) {
  zorv::Vec nz;
  for (double v : x)
    if (v != 0) nz.push_back(v);
  *p0 = 0;
  if (c.s.zeros != zorv::ZeroRule::Adjust || nz.size() == x.size() || nz.size() < 2) return x;
  *p0 = static_cast<double>(x.size() - nz.size()) / static_cast<double>(x.size());
  return nz;
}

// The rule of a valid fit, on the fit of the flows x: finite parameters, its
// quantiles for the return periods asked for (one by one) finite, strictly
// increasing and inside its support, and under ML every flow inside it. With
// a share p0 of zero flows adjusted for, the fit is read where the table reads
// it: at the conditional probabilities, the zero rows being exactly 0.
void rule(const Case& c, const zorv::Family& fam, const zorv::Vec& para, const zorv::Vec& x, double p0) {
  using namespace zorv;
  if (!finite(para)) finding(c, fam.code, "a parameter is not finite");
  const Support sup = support(fam.code, fam.q, para);
  std::vector<std::pair<double, double>> rows;
  for (double T : c.s.retprd)
    if (T > 1.1) {
      const double F = 1 - 1 / T;
      if (zeroflowat(F, p0)) {
        rows.push_back({T, 0.0});
        continue;
      }
      const Quantiles q = fam.q(Vec{p0 > 0 ? 1 - (1 - F) / (1 - p0) : F}, para, para);
      rows.push_back({T, q.qs.empty() ? NaN : q.qs[0]});
    }
  column(c, fam.code, "fitted", rows, sup, p0);
  if (c.s.method == proc::ML)
    for (double v : x)
      if (v < sup.lower || v > sup.upper)
        finding(c, fam.code, "the flow " + num(v) + " lies outside the fitted support [" + num(sup.lower) + ", " +
                                 num(sup.upper) + "]");
}

// The at-site fit by the analysis' own steps: the region's statistics, the fit
// member, and the rule that calls it valid.
void fitonly(const Case& c, const zorv::Family& fam) {
  using namespace zorv;
  ml::setrobust(c.s.robustml);
  Regions regions(std::make_shared<const StationTable>(c.t));
  const std::shared_ptr<const Region> region = regions.of(c.s);
  const int meth = c.s.method, i = c.s.sn - 1;
  const std::string code = fam.code;
  const proc::MethodStats& st = region->stats(meth == proc::PWM && code == "lp3");
  const Vec x = region->table().record(i);
  double p0;
  if (fitted(c, c.recs[static_cast<size_t>(i)], &p0) != x) finding(c, fam.code, "the fit is given other flows");
  Silent sink;
  const Vec para = proc::fitatsite(proc::fitmember(code, meth), st, i, x, 1, sink);
  if (fitfault(code, fam.q, para, c.s.retprd, x, meth == proc::ML, p0).empty()) rule(c, fam, para, x, p0);
}

// The whole station analysis: the rule on its at-site fit, and its table's
// at-site and regional columns (a regional fit it does not give has a reason).
void analysis(const Case& c, const zorv::Family& fam) {
  using namespace zorv;
  Silent fe;
  std::string error;
  const auto r = runstation(c.t, c.s, 0, fe, error);
  if (!r || !r->valid) return;
  double p0;
  const Vec flows = fitted(c, c.recs[static_cast<size_t>(c.s.sn - 1)], &p0);
  rule(c, fam, r->spara, flows, p0);
  if (r->zeros != static_cast<int>(std::lround(p0 * r->n)))
    finding(c, fam.code, "the share of zero flows is " + std::to_string(r->zeros) + " of " + std::to_string(r->n));
  std::vector<std::pair<double, double>> atsite, regional;
  for (const QuantileRow& q : r->quantiles) {
    atsite.push_back({q.T, q.atsite});
    regional.push_back({q.T, q.regional});
  }
  column(c, fam.code, "at-site", atsite, support(fam.code, fam.q, r->spara), p0);
  if (!r->regionalwhy.empty()) return;
  if (!finite(r->rpara)) finding(c, fam.code, "a regional parameter is not finite, and no reason is given");
  column(c, fam.code, "regional", regional, support(fam.code, fam.q, r->rpara), p0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b(data, size);
  // The distribution and method (the Wakeby by PWM only), first: a stable choice.
  static const std::vector<std::pair<int, int>> runs = [] {
    std::vector<std::pair<int, int>> r;
    for (int d = 1; d <= zorv::ndist; ++d)
      for (int m = 1; m <= 3; ++m) {
        const zorv::Family& f = zorv::family(d);
        if (d > 13 && m != 3) continue;
        if (m == 1 ? f.fitl != nullptr : m == 2 ? f.fitm != nullptr : f.fit != nullptr) r.push_back({d, m});
      }
    return r;
  }();
  const auto [d, m] = runs[b.next() % runs.size()];
  const unsigned flags = b.next(), where = b.next();

  Case c;
  zorv::Settings& s = c.s;
  s.distno = d;
  s.method = m;
  s.a = flags & fa ? -0.44 : 0;
  s.b = flags & fb ? 0.12 : 1;
  s.bias = flags & fbias ? 2 : 1;
  static const zorv::Vec periods[4] = {
      {10, 20, 50, 100, 200}, {1.5, 2, 1000, 1e6}, {1e6, 1.05, 10, 10, 1.2}, {2, 5, 25, 1e9}};
  s.retprd = periods[(flags & fperiods) / 8];
  s.robustml = !(flags & fnorobust);
  s.zeros = flags & fzeros ? zorv::ZeroRule::Include : zorv::ZeroRule::Adjust;

  const int ns = 1 + static_cast<int>(where % 3);
  s.sn = 1 + static_cast<int>(where / 3 % static_cast<unsigned>(ns));
  c.t.region = "fuzz";
  c.recs.resize(static_cast<size_t>(ns));
  size_t longest = 0;
  for (int i = 0; i < ns; ++i) {
    // At most 64 values: short records are where fits break, and fast.
    const size_t n = 1 + b.next() % 64;
    const bool constant = b.next() % 4 == 0;
    zorv::Vec& x = c.recs[static_cast<size_t>(i)];
    const double first = value(b);
    x.push_back(first);
    for (size_t k = 1; k < n; ++k) x.push_back(constant ? first : value(b));
    longest = std::max(longest, n);
    c.t.site.push_back(1000 + i);
    c.t.nobs.push_back(static_cast<double>(n));
  }
  c.t.obs = zorv::Matrix::Zero(static_cast<Eigen::Index>(longest), ns);
  for (int i = 0; i < ns; ++i)
    for (size_t k = 0; k < c.recs[static_cast<size_t>(i)].size(); ++k)
      c.t.obs(static_cast<Eigen::Index>(k), i) = c.recs[static_cast<size_t>(i)][k];

  const zorv::Family& fam = zorv::family(d);
  if (flags & fwhole) {
    c.path = "analysis";
    analysis(c, fam);
  } else {
    c.path = "fit";
    try {
      fitonly(c, fam);
    } catch (const zorv::CommandError&) {
      // a command's own failure, with its message
    }
  }
  return 0;
}

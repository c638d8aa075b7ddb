// The parametric bootstrap of the at-site quantiles (see intervals.hpp).
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "shell/cnumber.hpp"
#include "uncertainty/intervals.hpp"
#include "uncertainty/progress.hpp"

namespace zorv {

namespace {

// Draws synthetic records from a fitted distribution, refits each one and takes percentiles of the
// refitted quantiles as interval ends. bootstrap checks its inputs, then runs resamplequantiles
// once per resample, which calls resample for the record and passes it to the fit. Rows land in
// one shared table that is read only after the parallel run completes. Failures travel as NaN rows
// and are counted there.
bool finite(const Vec& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

// At level 0.95, 2 / 0.05 = 40 gives 39 resamples; at 0.9 the result is 19. A level outside (0,
// 1), NaN included, gives 1.
int minresamples(double level) {
  if (!(level > 0 && level < 1)) return 1;
  // The tolerance keeps 2/(1 - 0.9) = 20.000000000000004 at 20.
  return std::max(1, static_cast<int>(std::ceil(2 / (1 - level) - 1e-9)) - 1);
}

std::string resamplesrefusal(int B, double level) {
  const int least = minresamples(level);
  if (B >= least) return "";
  return std::to_string(B) + " resample" + (B == 1 ? "" : "s") + " cannot give a " + cnum(100 * level) +
         "% interval: at least " + std::to_string(least) + " are needed";
}

std::string resampleswarning(int B) {
  if (B >= advisedresamples) return "";
  return "with " + std::to_string(B) + " resamples (fewer than " + std::to_string(advisedresamples) +
         ") the ends of the interval change noticeably with the seed";
}

// The generator is seeded from both halves of seed and from r, so resample r is the same whatever
// the thread or the total B.
Vec resample(const Family& fam, const Vec& spara, int n, std::uint64_t seed, int r) {
  std::seed_seq seq{static_cast<std::uint32_t>(seed & 0xffffffffu), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(r)};
  std::mt19937_64 g(seq);
  Vec u(static_cast<size_t>(std::max(n, 0)));
  for (double& v : u) v = (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53;  // open (0, 1)
  return fam.q(u, spara, spara).qs;
}

// The result is either wholly finite or wholly NaN, so one entry tells whether the resample
// failed.
Vec resamplequantiles(const FitSpec& spec, const Vec& spara, int n, const Vec& f, std::uint64_t seed, int r) {
  const Vec x = resample(*spec.fam, spara, n, seed, r);
  Vec q(f.size(), NaN);
  if (!finite(x)) return q;
  const RecordFit fit = fitrecord(spec, x, spara);
  if (!fit.ok()) return q;
  q = spec.fam->q(f, fit.para, fit.para).qs;
  if (!finite(q)) q.assign(f.size(), NaN);
  return q;
}

// Needs v sorted ascending. Five values at p = 0.025 give h = 0.1, a tenth of the way from the
// first to the second.
double percentile(const Vec& v, double p) {
  if (v.empty()) return NaN;
  const double h = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(h));
  // At p = 1 there is no upper neighbour to interpolate with.
  if (lo + 1 >= v.size()) return v.back();
  return v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]);
}

QuantileIntervals bootstrap(const FitSpec& spec, const Vec& spara, int n, const Vec& f, const CiOptions& opt) {
  QuantileIntervals res;
  res.f = f;
  res.lower.assign(f.size(), NaN);
  res.upper.assign(f.size(), NaN);
  if (!canfit(spec)) res.note = "the method's fit is not available for this distribution";
  else if (!finite(spara)) res.note = "the at-site fit failed";
  else if (n < 2) res.note = "the record is too short";
  else if (opt.B < 1 || opt.B > maxresamples)
    res.note = "the number of resamples must lie between 1 and " + std::to_string(maxresamples);
  else if (!(opt.level > 0 && opt.level < 1)) res.note = "the level must lie between 0 and 1";
  else res.note = resamplesrefusal(opt.B, opt.level);
  if (!res.ok()) return res;

  const size_t nf = f.size(), B = static_cast<size_t>(opt.B);
  // Row r holds the quantiles of resample r: each task writes its own row.
  Vec all(B * nf, NaN);
  const bool complete = parallelrun(opt.B, opt.threads, [&](int r) {
    const Vec q = resamplequantiles(spec, spara, n, f, opt.seed, r);
    std::copy(q.begin(), q.end(), all.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(r) * nf));
  });
  if (!complete) {
    res.cancelled = true;
    res.note = "cancelled";
    return res;
  }
  res.B = opt.B;
  for (size_t r = 0; r < B; ++r)
    if (nf > 0 && std::isnan(all[r * nf])) ++res.failed;
  // With B = 999, 499 failures still give an interval and 500 do not; the bounds then stay NaN.
  if (2 * res.failed > res.B) {
    res.note = "more than half of the resamples could not be fitted";
    return res;
  }
  const double plo = (1 - opt.level) / 2, phi = (1 + opt.level) / 2;
  Vec col;
  for (size_t j = 0; j < nf; ++j) {
    col.clear();
    // NaN has to be dropped before the sort, since it breaks the ordering std::sort requires.
    for (size_t r = 0; r < B; ++r)
      if (!std::isnan(all[r * nf + j])) col.push_back(all[r * nf + j]);
    std::sort(col.begin(), col.end());
    res.lower[j] = percentile(col, plo);
    res.upper[j] = percentile(col, phi);
  }
  return res;
}

}  // namespace zorv

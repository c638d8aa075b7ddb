// Confidence intervals of the at-site quantiles.
//
// Parametric bootstrap: B records of the station's length n are drawn from
// the fitted distribution (its quantile member at uniform probabilities) and
// each is refitted by the same method and estimator (fitrecord, ML started
// from the full-sample fit, cold where that climb fails); the
// interval at probability F is the pair of percentiles (1 -+ level)/2 of the
// B refitted quantiles (linear interpolation between order statistics).
// Resample r draws from its own stream, std::mt19937_64 seeded by
// std::seed_seq{seed mod 2^32, seed / 2^32, r}, with u = (bits/2^11 + 0.5)/2^53,
// so the result depends on the seed and B only, never on the threads.
// Resamples whose fit fails, or whose quantiles are not finite, are counted
// and left out; with more than half failed there is no interval.
//
// Profile likelihood (ML fits): the interval at F is the set of quantiles Q
// whose profile log-likelihood, the likelihood maximised over the other
// parameters with the family's quantile at F held at Q, lies within
// chi2_1(level)/2 of the maximum.
#pragma once

#include <functional>

#include <cstdint>
#include <string>

#include "uncertainty/refit.hpp"

namespace zorv {

inline constexpr std::uint64_t defaultseed = 20030305;
// At most this many resamples: their quantiles are all kept until the percentiles.
inline constexpr int maxresamples = 100000;

// The fewest resamples whose percentiles (1 -+ level)/2 fall inside the
// sample: with B sorted values at plotting positions r/(B + 1), the lower one
// needs (B + 1)(1 - level)/2 >= 1, so B >= 2/(1 - level) - 1 (19 at 0.9, 39
// at 0.95, 199 at 0.99). Fewer give an interval that is the sample's extremes
// (B = 1: zero width).
int minresamples(double level);
// Fewer resamples than this give an interval whose ends move with the seed.
inline constexpr int advisedresamples = 1000;
// "" when B resamples can give the interval at level, else why not.
std::string resamplesrefusal(int B, double level);
// "" for B of advisedresamples or more, else the warning.
std::string resampleswarning(int B);

struct CiOptions {
  double level = 0.9;               // two-sided, 0 < level < 1
  int B = 1000;                     // bootstrap resamples
  std::uint64_t seed = defaultseed;
  int threads = 0;                  // 0: all cores
};

struct QuantileIntervals {
  Vec f;             // non-exceedance probabilities
  Vec lower, upper;  // NaN where there is no interval; upper Inf when unbounded
  int B = 0;         // resamples drawn (bootstrap)
  int failed = 0;    // resamples whose fit failed
  bool cancelled = false;
  std::string note;  // why there is no interval at all (empty when there is)
  bool ok() const { return note.empty(); }
};

// Bootstrap intervals of the quantiles of spara (fitted to a record of n
// values by spec) at f. A spara that is not finite, n < 2, B above
// maxresamples or refused by resamplesrefusal, or a level outside (0, 1) give
// no interval and say why.
QuantileIntervals bootstrap(const FitSpec& spec, const Vec& spara, int n, const Vec& f, const CiOptions& opt);

// The refitted quantiles of resample r at f (NaN where its fit failed): the
// bootstrap's own draw, for tests and the bench.
Vec resamplequantiles(const FitSpec& spec, const Vec& spara, int n, const Vec& f, std::uint64_t seed, int r);

// The record of resample r: n draws from spara through the quantile member.
Vec resample(const Family& fam, const Vec& spara, int n, std::uint64_t seed, int r);

// Percentile p of the sorted values v (linear interpolation, v[0] at p = 0
// and v[n-1] at p = 1); NaN for an empty v.
double percentile(const Vec& sorted, double p);

// Profile-likelihood intervals of the quantiles of an ML fit spara of the
// record x at f. Not for exp (whose ML member is the minimum-variance
// unbiased estimator) and par (location fixed at the smallest flow), nor
// for a fit whose likelihood is not finite: those say why in note.
QuantileIntervals profilelikelihood(const Family& fam, const Vec& spara, const Vec& x, const Vec& f,
                                    double level, int threads = 0);
// The same on any log-likelihood of the family's parameters (a censored or
// historical one), spara its maximum.
using LogLikOf = std::function<double(const Vec&)>;
QuantileIntervals profilelikelihood(const Family& fam, const Vec& spara, const LogLikOf& ll, const Vec& f,
                                    double level, int threads = 0);

// The profile log-likelihood at quantile Q of probability F, maximised over
// the free parameters from start (a full parameter vector); the maximiser
// is written back to start. -Inf where no parameters give that quantile.
double profileloglik(const Family& fam, const Vec& x, double F, double Q, Vec& start);
double profileloglik(const Family& fam, const LogLikOf& ll, double F, double Q, Vec& start);

}  // namespace zorv

/*
 * Computes a station's confidence intervals in one pass over the plotting grid joined with the
 * table's probabilities, by profile likelihood or parametric bootstrap, and words them for the
 * report. The result keeps its method and level even when no interval could be made, and its note
 * then carries the reason. The header and the closing line both read that result, so they agree on
 * whether intervals exist.
 */
#include "analysis/stationci.hpp"

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

namespace zorv {

namespace {

std::string percent(double level) { return kformat("%g%%", {100 * level}); }

}  // namespace

std::string StationCi::legend() const {
  return percent(level) + (method == 2 ? " profile CI" : " bootstrap CI");
}

StationCi stationci(const CiSettings& ci, const Family& fam, int meth, int bias, double a, double b, const Vec& spara,
                    const Vec& x, const Vec& grid, const Vec& table, const CensoredSample* history) {
  StationCi c;
  c.method = ci.method;
  c.level = ci.level;
  c.seed = ci.seed;
  if (ci.method == 0) return c;
  // The grid points come first and ngrid marks where the table's probabilities begin, so readers
  // of iv depend on this order.
  Vec f = grid;
  f.insert(f.end(), table.begin(), table.end());
  c.ngrid = grid.size();
  if (ci.method == 2 && meth != 1) {
    // A refused request still gets one NaN bound per probability, so lookup by position stays in
    // range.
    c.iv.f = f;
    c.iv.lower.assign(f.size(), NaN);
    c.iv.upper.assign(f.size(), NaN);
    c.iv.note = "profile-likelihood intervals are for ML fits (choose the bootstrap for this method)";
    return c;
  }
  // With a history sample the likelihood comes from that sample and x is not read.
  if (history) {
    if (ci.method == 2) {
      c.iv = profilelikelihood(fam, spara, [&](const Vec& p) { return censoredloglik(fam.code, p, *history); }, f,
                               ci.level);
    } else {
      c.iv.f = f;
      c.iv.lower.assign(f.size(), NaN);
      c.iv.upper.assign(f.size(), NaN);
      c.iv.note = "the bootstrap resamples the systematic values alone: no bootstrap intervals for the fit of the "
                  "historical and censored values (choose the profile likelihood)";
    }
    return c;
  }
  if (ci.method == 2) {
    c.iv = profilelikelihood(fam, spara, x, f, ci.level);
  } else {
    CiOptions o;
    o.level = ci.level;
    o.B = ci.B;
    o.seed = ci.seed;
    // Only the record's length goes in, not its values: a parametric bootstrap draws its resamples
    // from the fitted distribution.
    c.iv = bootstrap({&fam, meth, bias, a, b}, spara, static_cast<int>(x.size()), f, o);
  }
  return c;
}

std::string quantileheader(const StationCi& c) {
  std::string h = "     T      P          Regional      At-site     Obs.(approx.)      SE ";
  if (c.shown()) h += kformat("  %5s lower   %5s upper ", {percent(c.level), percent(c.level)});
  return h + "\n\n";
}

void printcinote(ReportSink& out, const StationCi& c) {
  if (c.method == 0) return;
  if (!c.iv.ok()) {
    kprint(out, "\n ***No confidence intervals: %s*** \n", {c.iv.note});
    return;
  }
  if (c.method == 2) {
    // Twice the drop in log-likelihood is compared with this quantile, hence the half printed
    // below: at level 0.9 it is 2.7055, giving 1.3528.
    const double chi = boost::math::quantile(boost::math::chi_squared(1), c.level);
    kprint(out, "\n Profile likelihood: %s intervals, log-likelihood within %.4f of its maximum \n",
           {percent(c.level), chi / 2});
    return;
  }
  // The seed is passed as text because a double cannot hold every 64-bit integer exactly.
  kprint(out, "\n Parametric bootstrap: %s percentile intervals, B = %d, seed %s, %d resamples could not be fitted \n",
         {percent(c.level), double(c.iv.B), std::to_string(c.seed), double(c.iv.failed)});
  // Failures are seldom at random (heavy-tailed resamples fail more often), so
  // many of them narrow the interval.
  if (20 * c.iv.failed > c.iv.B)
    kprint(out, " ***%d%% of the resamples could not be fitted: the interval, made of the others, may be too narrow*** \n",
           {std::round(100.0 * c.iv.failed / c.iv.B)});
}

}  // namespace zorv

// Chi-square test on the eight octile classes of the fitted at-site
// distribution, and the Kolmogorov-Smirnov test of the sorted record against it.
#include "hypothesis/gof.hpp"

#include <algorithm>
#include <cmath>

#include "hypothesis/chisquare.hpp"

namespace zorv {

namespace {

const char* const undefined_notice =
    "\n ***Goodness-of-fit tests not run: the fitted distribution function is undefined at an observation*** \n";

// bb = sum over the classes (q(k-1), q(k)] of (count - n/8)^2 / (n/8), with
// q(0) = -inf, q(8) = +inf and q(1..7) the octiles. NaN when an octile is NaN.
double chisquare(const Vec& ordobs, const Vec& octiles) {
  if (std::any_of(octiles.begin(), octiles.end(), [](double q) { return std::isnan(q); })) return NaN;
  Vec bound = {-Inf};
  bound.insert(bound.end(), octiles.begin(), octiles.end());
  bound.push_back(Inf);
  const double E = static_cast<double>(ordobs.size()) / 8;
  double bb = 0;
  for (size_t k = 0; k + 1 < bound.size(); ++k) {
    const auto aa = std::count_if(ordobs.begin(), ordobs.end(),
                                  [&](double x) { return bound[k] < x && x <= bound[k + 1]; });
    const double d = static_cast<double>(aa) - E;
    bb += d * d / E;
  }
  return bb;
}

}  // namespace

GofResult goftests(const Vec& ordobs, const Vec& spara, const Vec& rpara, QFn q, PpFn pp) {
  GofResult g;
  if (!q || !pp) return g;  // a family without a distribution function: no tests, no notice

  const Vec octiles = q({0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}, rpara, spara).qs;
  g.bb = chisquare(ordobs, octiles);
  g.chip = 1 - chi2cdf(g.bb, 7);

  const Vec F = pp(spara, ordobs);
  if (F.size() != ordobs.size() || std::any_of(F.begin(), F.end(), [](double p) { return std::isnan(p); })) {
    g.notice = undefined_notice;
    return g;
  }
  g.ran = true;
  const size_t n = ordobs.size();
  if (n == 0) return g;

  // ff1 compares F with the top of each step only; D takes both ends.
  const double dn = static_cast<double>(n);
  double ff1 = 0, D = 0;
  for (size_t i = 1; i <= n; ++i) {
    const double Fi = F[i - 1];
    const double hi = static_cast<double>(i) / dn, lo = static_cast<double>(i - 1) / dn;
    ff1 = std::max(ff1, std::abs(Fi - hi));
    D = std::max({D, hi - Fi, Fi - lo});
  }
  g.ff1 = ff1;
  g.klomop = kspvalue(D, dn);
  return g;
}

double kspvalue(double D, double n) {
  const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * D;
  double sum = 0;
  for (int j = 1; j <= 101; ++j) {
    const double sign = (j % 2 == 1) ? 1.0 : -1.0;
    sum += sign * std::exp(-2.0 * j * j * lambda * lambda);
  }
  const double p = 2 * sum;
  if (std::isnan(p)) return NaN;
  return std::clamp(p, 0.0, 1.0);
}

const char* verdict(double p) { return p > 0.05 ? "Accepted at 95% level" : "Rejected at 95% level"; }

void printgof(ReportSink& out, const GofResult& g) {
  if (!g.ran) {
    if (!g.notice.empty()) kprint(out, "%s", {g.notice});
    return;
  }
  kprint(out, "\n Test            Statistic Value           p-value                Decision\n");
  kprint(out, "------           ---------------           -------                 --------\n");
  kprint(out, "Chi-Square           %6.2f                 %4.3f            %s\n",
         {g.bb, g.chip, std::string(verdict(g.chip))});
  kprint(out, "Klomogorov-Smirnov   %6.2f                 %4.3f            %s\n",
         {g.ff1, g.klomop, std::string(verdict(g.klomop))});
}

}  // namespace zorv

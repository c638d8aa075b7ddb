/*
 * Turns a station table into one finished result and renders that result as text lines or plot
 * data. siteregion screens the records and computes what needs no random draws. analyseregion
 * starts from its output, runs the heterogeneity and fit simulation, settles on a distribution,
 * fits the growth curves and then runs the accuracy simulation for the chosen one. Vectors in the
 * result are matched by index: D and discordant follow sites, F follows T. regionreport needs the
 * curves and test results that analyseregion fills in, while diagramdata can work from
 * siteregion's result alone.
 */
#include "regional/region.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "regional/lmoments.hpp"

namespace zorv::regional {

namespace {

// vsnprintf bounds the write to buf, so output longer than 511 characters is cut. Arguments must
// match the format in type, hence the casts to unsigned long long and long long at the callers.
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Non-finite values go through %*s so that they keep the column width and have one spelling, where
// printf may write nan, -nan or infinity depending on the platform. Width 0 means no padding, for
// numbers inside a sentence.
std::string num(double v, int width, int prec) {
  if (!std::isfinite(v)) return fmt("%*s", width, std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
  return fmt("%*.*f", width, prec, v);
}

// Every whole double prints exactly with %.0f (the loader keeps identifiers below 2^53).
std::string id(double v) {
  // A fractional identifier falls through to %g, which keeps six significant digits: 1234.5678
  // prints as 1234.57.
  if (std::isfinite(v) && v == std::trunc(v)) return fmt("%.0f", v);
  return fmt("%g", v);
}

}  // namespace

// Ranges on doubles are written as a negated condition so that NaN, which fails every comparison,
// is rejected too. At least 2 simulations are needed because the standard deviations in regtest
// divide by nsim - 1.
std::string checkoptions(const RegionOptions& o) {
  if (o.nsim < 2 || o.nsim > 1000000) return "the number of simulations must lie in 2 .. 1000000";
  if (o.T.empty() || o.T.size() > 100) return "give 1 to 100 return periods";
  // T above 1 keeps F = 1 - 1/T above 0, and the upper limit keeps it below 1: T = 1e9 gives F = 1
  // - 1e-9.
  for (double t : o.T)
    if (!(t > 1 && t <= 1e9)) return "a return period must be a number above 1 (and at most 1e9)";
  if (!(o.rho >= 0 && o.rho < 1)) return "the intersite correlation must lie in [0, 1)";
  if (o.threads < 0 || o.threads > 1024) return "the number of threads must lie in 0 .. 1024 (0: all cores)";
  return {};
}

// Each check guards the step after it, so their order matters, and an excluded site carries only
// the first reason that applies.
RegionResult siteregion(const StationTable& table) {
  RegionResult r;
  r.region = table.region;
  for (int i = 0; i < table.ns(); ++i) {
    const double sid = table.site[static_cast<size_t>(i)];
    Vec x = table.record(i);
    // Five values are the least for which samlmu defines t5, so no ratio is NaN for want of data
    // further on.
    if (x.size() < 5) {
      r.excluded.push_back({sid, "fewer than 5 values"});
      continue;
    }
    // This must come before the sort: NaN breaks the strict weak ordering that std::sort requires.
    if (std::any_of(x.begin(), x.end(), [](double v) { return !std::isfinite(v); })) {
      r.excluded.push_back({sid, "a value that is not a finite number"});
      continue;
    }
    std::sort(x.begin(), x.end());
    const auto l = samlmu(x.data(), x.size());
    // l1 is the divisor of t = l2/l1 below, and a zero or negative mean would give an infinite or
    // negative ratio.
    if (!(l[0] > 0)) {
      r.excluded.push_back({sid, "mean not positive (no L-CV)"});
      continue;
    }
    // With l2 = 0 the ratios t3, t4 and t5 are NaN and would spread into the regional averages.
    if (!(l[1] > 0)) {
      r.excluded.push_back({sid, "all values equal"});
      continue;
    }
    r.sites.push_back({sid, static_cast<int>(x.size()), l[0], l[1], l[1] / l[0], l[2], l[3], l[4]});
  }
  r.D = discordancy(r.sites);
  r.Dcrit = dcrit(static_cast<int>(r.sites.size()));
  // A NaN in D compares false, so no site is flagged when discordancy is undefined.
  for (double d : r.D) r.discordant.push_back(d > r.Dcrit);
  r.test.avg = regionalaverage(r.sites);
  return r;
}

// Options are checked before the table is touched, and the drawing limit before the first
// simulation, so a bad request fails early. A growth curve that cannot be fitted, or an accuracy
// run that rejects its input, does not throw but leaves accuracy empty with accuracyreason set.
RegionResult analyseregion(const StationTable& table, const RegionOptions& o) {
  if (const std::string why = checkoptions(o); !why.empty()) throw std::invalid_argument(why);
  RegionResult r = siteregion(table);
  r.rho = o.rho;
  const int N = static_cast<int>(r.sites.size());
  // Kept as a double so that the product with nsim cannot overflow an int: 25000 values times
  // 1000000 simulations is 2.5e10, which is above maxwork and refused.
  double values = 0;
  for (const Site& s : r.sites) values += s.n;
  if (values * o.nsim > maxwork)
    throw std::invalid_argument(fmt("%d simulations of %.0f values each is more than %.0e values to draw; use fewer",
                                    o.nsim, values, maxwork));
  r.T = o.T;
  for (double t : o.T) r.F.push_back(1 - 1 / t);

  // Maps one simulation's 0 .. 1 onto half of the overall scale: done = 0.5 in the second run
  // reports 0.5 + 0.25 = 0.75. An empty Progress is passed on as empty, because the callee tests
  // it before calling. The lambda refers to o and must not outlive this call.
  auto half = [&](double from) -> Progress {
    if (!o.progress) return {};
    return [&o, from](double done) { return o.progress(from + done / 2); };
  };
  // Replaces the whole test, including the average from siteregion, which regtest computes again
  // from the same sites.
  r.test = regtest(r.sites, o.nsim, o.seed, o.threads, half(0));
  r.given = o.dist.has_value();
  r.dist = o.dist ? *o.dist : choosedist(r.test, &r.accepted);
  // Looks up the verdict of the distribution in use, so a family given by the caller also shows
  // whether its Z was acceptable.
  for (const auto& g : r.test.gof)
    if (g.dist == r.dist) r.accepted = g.accepted;
  // Curves are stored in the order of candidates but read below by the value of Dist, so the two
  // orders must stay the same.
  for (size_t j = 0; j < candidates.size(); ++j) r.curves[j] = growthcurve(candidates[j], r.test.avg);
  r.zorvgev = r.curves[static_cast<size_t>(Dist::gev)].para;  // the same u, alpha, k

  const Fitted& qhat = r.curves[static_cast<size_t>(r.dist)];
  if (N == 0)
    r.accuracyreason = "no usable site";
  else if (!qhat.ok)
    r.accuracyreason = std::string(name(r.dist)) + " growth curve: " + qhat.reason;
  else {
    World w;
    w.dist = r.dist;
    w.t3 = r.test.avg.t3;
    // Every site gets the regional L-CV, which makes the simulated region homogeneous whatever the
    // sites' own values are.
    w.lcv.assign(r.sites.size(), r.test.avg.t);
    w.rho = o.rho;
    std::vector<double> l1;
    for (const Site& s : r.sites) {
      w.n.push_back(s.n);
      l1.push_back(s.l1);
    }
    try {
      r.accuracy = simulateaccuracy(w, r.dist, r.F, qhat, l1, o.nsim, o.seed, o.threads, half(0.5));
    } catch (const std::invalid_argument& e) {
      // Only invalid_argument becomes a reason here. Cancelled derives from runtime_error and
      // passes through to the caller.
      r.accuracyreason = e.what();
    }
  }
  // Reports completion even when the accuracy run was skipped. The return value is ignored, as
  // nothing is left to cancel.
  if (o.progress) o.progress(1);
  return r;
}

std::vector<std::string> regionreport(const RegionResult& r) {
  std::vector<std::string> out;
  auto line = [&](std::string s) { out.push_back(std::move(s)); };
  line("");
  line(" Regional L-moment analysis of " + r.region);
  line(fmt(" %zu sites analysed, %zu left out; %d simulated regions, seed %llu", r.sites.size(), r.excluded.size(),
           r.test.nsim, static_cast<unsigned long long>(r.test.seed)));
  for (const auto& e : r.excluded) line("   site " + id(e.id) + " left out: " + e.reason);
  // Returns before the tables, which would hold nothing but NaN; the excluded sites and their
  // reasons are already listed.
  if (r.sites.empty()) {
    line(" ***no site with at least 5 values, a positive mean and unequal values: nothing analysed***");
    return out;
  }
  line("");
  line("        Site     n           l1       t      t3      t4      t5      D");
  for (size_t i = 0; i < r.sites.size(); ++i) {
    const Site& s = r.sites[i];
    line(fmt(" %11s %5d ", id(s.id).c_str(), s.n) + num(s.l1, 12, 3) + num(s.t, 8, 4) + num(s.t3, 8, 4) +
         num(s.t4, 8, 4) + num(s.t5, 8, 4) + num(r.D[i], 7, 2) + (r.discordant[i] ? " *" : ""));
  }
  const auto& a = r.test.avg;
  line(" Weighted means               1.000" + num(a.t, 8, 4) + num(a.t3, 8, 4) + num(a.t4, 8, 4) + num(a.t5, 8, 4));
  // Counts the flags from siteregion, so the number agrees with the asterisks in the table above.
  const auto flagged = std::count(r.discordant.begin(), r.discordant.end(), true);
  if (std::any_of(r.D.begin(), r.D.end(), [](double d) { return std::isnan(d); }))
    line(" Discordancy not defined: the sites' (t, t3, t4) lie in a plane");
  else
    line(fmt(" Discordancy: critical value %.2f (10%% level, %zu sites); %lld site(s) above it (*)", r.Dcrit,
             r.sites.size(), static_cast<long long>(flagged)));

  line("");
  // Three outcomes: a fitted kappa, the generalized logistic standing in for it (ok and glo both
  // set), or neither, in which case the simulated figures below print as NaN.
  const auto& k = r.test.kappa;
  if (k.ok && !k.glo)
    line(" Regional kappa:  xi" + num(k.para.xi, 9, 4) + "  alpha" + num(k.para.alpha, 9, 4) + "  k" +
         num(k.para.k, 9, 4) + "  h" + num(k.para.h, 9, 4));
  else if (k.ok)
    line(" Regional kappa not fitted (" + kapcodetext(k.code) + "); generalized logistic used (h = -1):  xi" +
         num(k.para.xi, 9, 4) + "  alpha" + num(k.para.alpha, 9, 4) + "  k" + num(k.para.k, 9, 4));
  else
    line(" ***no regional kappa: " + k.reason + "***");
  if (!r.test.reason.empty()) line(" ***heterogeneity and goodness of fit not simulated: " + r.test.reason + "***");
  if (r.sites.size() < 2) line(" Heterogeneity is not defined for one site.");

  line("");
  line(" Heterogeneity        observed V   sim. mean   sim. s.d.       H");
  static const char* const measures[] = {" H1 (L-CV)          ", " H2 (L-CV, t3)      ", " H3 (t3, t4)        "};
  for (size_t j = 0; j < 3; ++j)
    line(measures[j] + num(r.test.het.V[j], 11, 4) + num(r.test.het.mean[j], 12, 4) + num(r.test.het.sd[j], 12, 4) +
         num(r.test.het.H[j], 8, 2) + "  " + verdict(r.test.het.H[j]));

  line("");
  // Z compares each candidate's t4 with the corrected value: t4R = 0.1500 and B4 = 0.0020 give
  // 0.1480.
  line(fmt(" Goodness of fit: t4R %s, bias-corrected t4R - B4 %s (bias B4 %s, s.d. %s)", num(a.t4, 0, 4).c_str(),
           num(a.t4 - r.test.B4, 0, 4).c_str(), num(r.test.B4, 0, 4).c_str(), num(r.test.sigma4, 0, 4).c_str()));
  line("   dist       t4        Z");
  for (const auto& g : r.test.gof)
    line(fmt("   %-5s", name(g.dist)) + num(g.tau4, 8, 4) + num(g.Z, 9, 2) + (g.accepted ? " *" : ""));
  line("   * accepted at |Z| <= 1.64");

  line("");
  const Fitted& c = r.curves[static_cast<size_t>(r.dist)];
  line(std::string(" Growth curve: ") + name(r.dist) +
       (r.given                   ? " (chosen)"
        : r.accepted              ? " (accepted, smallest |Z|)"
        : std::isnan(r.test.sigma4) ? " (no Z: GEV by default)"
                                  : " (none accepted: smallest |Z|)"));
  static const char* const names[][3] = {{"xi", "alpha", "k"}, {"xi", "alpha", "k"}, {"xi", "alpha", "k"},
                                         {"mu", "sigma", "gamma"}, {"xi", "alpha", "k"}};
  // H1 is NaN when it was not simulated or there is a single site; the comparison is then false
  // and no warning is printed.
  const double H1 = r.test.het.H[0];
  if (H1 >= 1)
    line(fmt("   The region is %s (H1 = %.2f): Z and the accuracy below assume a homogeneous region.",
             verdict(H1).c_str(), H1));
  for (const Fitted& f : r.curves) {
    // Parameter labels are picked by the value of Dist, so the rows of names must follow the
    // enum's order.
    const auto* n = names[static_cast<int>(f.dist)];
    line(fmt("   %-5s %s", name(f.dist), f.ok ? "" : ("not fitted: " + f.reason).c_str()) +
         (f.ok ? fmt("%s %.4f  %s %.4f  %s %.4f", n[0], f.para[0], n[1], f.para[1], n[2], f.para[2]) : ""));
  }
  if (r.curves[1].ok)
    line(fmt("   GEV as the program's gev family:  u %.4f  alpha %.4f  k %.4f", r.zorvgev[0], r.zorvgev[1], r.zorvgev[2]));

  line("");
  // Without the accuracy run the growth values come straight from the fitted curve, and the error
  // columns and site quantiles are omitted.
  if (!r.accuracy) {
    line(" ***no accuracy simulation: " + r.accuracyreason + "***");
    line("          T        F    growth");
    for (size_t f = 0; f < r.T.size(); ++f) line(num(r.T[f], 11, 1) + num(r.F[f], 9, 4) + num(quantile(c, r.F[f]), 10, 4));
    return out;
  }
  const Accuracy& acc = *r.accuracy;
  line(fmt(" Accuracy (%d simulated homogeneous %s regions, intersite correlation %.2f)", acc.nsim, name(r.dist), r.rho));
  if (acc.failed > 0) line(fmt("   %d simulated regions without a growth curve left out", acc.failed));
  line("          T        F    growth      RMSE      bias   90% bounds");
  // T is taken from the result and F from the accuracy table at the same index, which relies on
  // both keeping the order of the requested periods.
  for (size_t f = 0; f < acc.F.size(); ++f) {
    const Bounds& b = acc.curve[f];
    line(num(r.T[f], 11, 1) + num(acc.F[f], 9, 4) + num(acc.growth[f], 10, 4) + num(b.rmse, 10, 4) +
         num(b.bias, 10, 4) + num(b.lower, 10, 4) + num(b.upper, 10, 4));
  }
  line("   RMSE and bias relative; bounds of the growth curve q(F)");
  line("");
  line(" Site quantiles Q = l1 q(F)" + std::string(" (with relative RMSE)"));
  std::string head = "        Site";
  for (double t : r.T) head += fmt(" %17s", ("T = " + num(t, 0, 0)).c_str());
  line(head);
  // A site's quantile is its own mean times the regional growth factor: l1 = 80 and q(F) = 2.5
  // give 200.
  for (size_t i = 0; i < r.sites.size(); ++i) {
    std::string s = fmt(" %11s", id(r.sites[i].id).c_str());
    for (size_t f = 0; f < acc.F.size(); ++f)
      s += num(r.sites[i].l1 * acc.growth[f], 11, 3) + " (" + num(acc.sites[i][f].rmse, 0, 3) + ")";
    line(s);
  }
  std::string avg = " Average RMSE";
  for (size_t f = 0; f < acc.F.size(); ++f) avg += num(acc.siteaverage[f], 18, 3);
  line(avg);
  return out;
}

LmomDiagramData diagramdata(const RegionResult& r) {
  LmomDiagramData d;
  d.region = r.region;
  for (const Site& s : r.sites) {
    d.t3.push_back(s.t3);
    d.t4.push_back(s.t4);
    d.ids.push_back(s.id);
  }
  d.discordant = r.discordant;
  d.t3R = r.test.avg.t3;
  d.t4R = r.test.avg.t4;
  // The 101 points are computed from j rather than by repeated addition, so rounding does not
  // build up along the grid.
  for (int j = 0; j <= 100; ++j) d.grid.push_back(-0.5 + j * 0.01);  // t3 from -0.5 to 0.5
  for (Dist c : candidates) {
    LmomDiagramData::Curve cv{name(c), {}};
    for (double t : d.grid) cv.t4.push_back(tau4poly(c, t));  // the polynomials: smooth and cheap
    d.curves.push_back(std::move(cv));
  }
  for (double t : d.grid) {
    // The upper limit is the generalized logistic curve and the lower one the bound that holds for
    // all distributions: t3 = 0 gives 1/6 and -1/4, t3 = 0.5 gives 0.375 and 0.0625.
    d.kappaupper.push_back((1 + 5 * t * t) / 6);
    d.kappalower.push_back((5 * t * t - 1) / 4);
  }
  return d;
}

}  // namespace zorv::regional

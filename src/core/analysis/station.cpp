// The single-station frequency analysis: statistics, at-site and regional fits,
// quantile table, probability plot, moment ratio diagrams and the tests. One
// flow; the three methods differ only in their statistics and members.
#include "analysis/station.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "analysis/common.hpp"
#include "analysis/region.hpp"
#include "hypothesis/gof.hpp"
#include "plots/plots.hpp"
#include "stats/moments.hpp"
#include "stats/pwm.hpp"

namespace zorv {

const Vec& plotgrid() {
  static const Vec grid = [] {
    struct Run { double first, step; };
    const Run runs[8] = {{0.01, 0.01},    {0.14, 0.04},   {0.53, 0.03},    {0.81, 0.01},
                         {0.905, 0.005},  {0.953, 0.003}, {0.9815, 0.0015}, {0.9954, 0.0004}};
    Vec g{0.001};
    for (const Run& r : runs)
      for (int i = 0; i < 10; ++i) g.push_back(r.first + i * r.step);
    return g;
  }();
  return grid;
}

const Vec& probticks() {
  static const Vec ticks{0.001, 0.01, 0.1, 0.5, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999};
  return ticks;
}

namespace {

using proc::ML;
using proc::MOM;
using proc::PWM;
using proc::failedfit;

// The members of one run, resolved before anything is printed, so that a
// family that is not available ends the command with nothing half-written.
struct Members {
  FitFn fit = nullptr;
  FitmFn fitm = nullptr;
  FitlFn fitl = nullptr;
  StdFn std = nullptr;
  StdmFn stdm = nullptr;
  StdlFn stdl = nullptr;
  QFn q = nullptr;
  PpFn pp = nullptr;  // may stay null (Wakeby)
};

Members resolve(const std::string& code, int meth) {
  Members m;
  const Method& md = method(meth);
  const std::string fit = code + md.fitsuffix, se = code + md.stdsuffix;
  if (meth == ML) {
    m.fitl = member<FitlFn>(fit);
    m.stdl = member<StdlFn>(se);
  } else if (meth == MOM) {
    m.fitm = member<FitmFn>(fit);
    m.stdm = member<StdmFn>(se);
  } else {
    m.fit = member<FitFn>(fit);
    m.std = member<StdFn>(se);
  }
  m.q = member<QFn>(code + "q");
  if (auto pp = lookup(code + "pp"))
    if (auto* f = std::get_if<PpFn>(&*pp)) m.pp = *f;
  return m;
}

StationResult analyse(const Region& region, const Settings& s, double flag, Frontend& fe) {
  const StationTable& t = region.table();
  const int meth = region.estimator().meth;
  const int ns = t.ns();
  if (s.sn < 1 || s.sn > ns)
    throw CommandError("Station position " + std::to_string(s.sn) + " is outside 1.." + std::to_string(ns));
  const int i = s.sn - 1;
  const Family& fam = family(s.distno);
  const std::string code = fam.code;

  // 1. Station and regional statistics, those of the region.
  const proc::MethodStats& base = region.stats();
  const Moments& mo = base.mo;
  const RegionalMoments& rmo = base.rmo;

  // 2. Moment ratio diagrams on loading or a change of method.
  if (meth != ML && (flag == 1 || flag == 1.5)) {
    auto figs = meth == MOM ? plotmrd(mo.mratio, rmo.mratior, t.region)
                            : plotlmrd(base.pw.tau, base.rpw.taur, t.region);
    for (const auto& f : figs) fe.draw(f);
  }

  // 3. Members by composed name.
  const Members mem = resolve(code, meth);

  // 4. Log-Pearson III under PWM: statistics of the logarithms.
  const proc::MethodStats& st = region.stats(meth == PWM && code == "lp3");
  const Pwm& pw = st.pw;
  const RegionalPwm& rpw = st.rpw;

  // 5. Station record.
  const Vec x = t.record(i);
  const int n = static_cast<int>(x.size());
  const double m = st.mean(i);
  Vec ordobs = x;
  std::sort(ordobs.begin(), ordobs.end());

  StationResult res;
  res.position = s.sn;
  res.station = t.site[static_cast<size_t>(i)];
  res.n = n;
  res.dist = code;
  res.method = meth;

  // 6. Header of the station report.
  kprint(fe, std::string(92, '-') + "\n");
  kprint(fe, "\nStation: %d\n", {res.station});
  if (meth == PWM) {
    kprint(fe, "\nN = %d,Mean = %.2f, L2 = %.2f\n", {double(n), pw.lmom(i, 0), pw.lmom(i, 1)});
    kprint(fe, "\nAt-site : L-Cv = %.2f, L-Cs = %.2f, L-Ck = %.2f\n", {row(pw.tau, i)});
    kprint(fe, "Regional: L-Cv = %.2f, L-Cs = %.2f, L-Ck = %.2f\n\n", {rpw.taur});
  } else {
    kprint(fe, "\nN = %d, Mean = %.2f, Std. Dev. = %.2f\n", {double(n), mo.mom(i, 0), std::pow(mo.mom(i, 1), 0.5)});
    kprint(fe, "\nAt-site : Cv = %.2f, Cs = %.2f, Ck = %.2f\n", {row(mo.mratio, i)});
    kprint(fe, "Regional: Cv = %.2f, Cs = %.2f, Ck = %.2f\n\n", {rmo.mratior});
  }

  // 7. At-site fit (print flag 1), regional fit (print flag 2).
  Matrix stp = Matrix::Zero(1, 1);
  const proc::Fits fits{mem.fit, mem.fitm, mem.fitl, code};
  MlFit ml;
  const Vec spara = proc::fitatsite(fits, st, i, x, 1, fe, &stp, &ml);
  const Vec rpara = proc::fitregional(fits, st, region.unitfit(s.distno), m, 2, fe);
  res.spara = spara;
  res.rpara = rpara;

  // 8. An at-site fit that is no distribution describing the record ends the
  // report with its reason.
  if (const std::string fault = fitfault(code, mem.q, spara, s.retprd, x, meth == ML); !fault.empty()) {
    if (!failedfit(spara)) {
      res.why = fault;
      kprint(fe, "%s\n", {"\n ***invalid parameters: " + fault + "*** "});
    } else if (ml.why.empty()) {
      res.why = fault;
      kprint(fe, "\n ***invalid parameters*** \n");
    } else {
      res.why = ml.why;  // the fit gave its reason
    }
    return res;
  }
  res.valid = true;
  res.mlstage = meth == ML ? ml.stage : 0;
  if (meth != ML) {
    res.supportnote = supportnote(code, spara, x);
    if (!res.supportnote.empty()) kprint(fe, "%s\n", {"\n ***NOTE: " + res.supportnote + "*** "});
  }
  res.regionalwhy = regionalfault(region.unitfit(s.distno), code, mem.q, rpara, m, s.retprd);
  if (!res.regionalwhy.empty()) {
    kprint(fe, "%s\n", {"\n ***regional fit failed: " + res.regionalwhy + "*** "});
    res.rpara.assign(rpara.size(), NaN);
  }
  const Vec& rfit = res.rpara;

  auto stderrs = [&](const Vec& f) -> CVec {
    if (meth == ML) return mem.stdl(f, spara, n, stp);
    if (meth == MOM) return mem.stdm(f, spara, row(mo.mom, i), row(mo.mratio, i), n);
    return mem.std(f, spara, n);
  };

  // 9-10. Table title and header.
  Vec obs1 = ordobs;
  obs1.push_back(NaN);
  kprint(fe, meth == MOM ? "\n\n                      Quantile Estimation \n\n"
                         : " \n\n                     Quantile Estimation \n\n");
  // Confidence intervals, when asked for: over the grid, then the table's probabilities.
  Vec tablef;
  for (double T : s.retprd)
    if (T > 1.1) tablef.push_back(1 - 1 / T);
  res.ci = stationci(s.ci, fam, meth, s.bias, s.a, s.b, spara, x, plotgrid(), tablef);
  kprint(fe, "%s", {quantileheader(res.ci)});

  // 11-13. Probability plot (most of a station's quantile work: skipped when
  // nobody draws it).
  if (fe.drawsfigures()) {
    Vec p(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) p[static_cast<size_t>(k)] = (k + 1 + s.a) / (n + s.b);
    const Quantiles qp = mem.q(p, rfit, spara);
    const Quantiles q81 = mem.q(plotgrid(), rfit, spara);
    const CVec st81 = stderrs(plotgrid());
    const Vec qticks = mem.q(probticks(), rfit, spara).qs;
    CiBand band;
    if (res.ci.shown()) {
      const auto g = static_cast<std::ptrdiff_t>(res.ci.ngrid);
      band = {Vec(res.ci.iv.lower.begin(), res.ci.iv.lower.begin() + g),
              Vec(res.ci.iv.upper.begin(), res.ci.iv.upper.begin() + g), res.ci.legend()};
    }
    fe.draw(probplot(res.station, fam.shortname, qp.qs, ordobs, q81.qrs, q81.qs, st81, probticks(), qticks,
                     method(meth).plotlabel, res.ci.shown() ? &band : nullptr));
  }

  // 14. Quantile table.
  for (double T : s.retprd) {
    if (!(T > 1.1)) continue;
    const double cf = 1 - 1 / T;
    const Quantiles cq = mem.q(Vec{cf}, rfit, spara);
    const CVec cst = stderrs(Vec{cf});
    // Empirical quantile: interpolation between the order statistics around
    // the rank whose plotting position is cf.
    const double ctt = (n + s.b) * cf - s.a;
    const double cpt = std::trunc(ctt);
    double cqobs = NaN;
    if (cpt >= 1 && cpt <= n) {
      const auto c = static_cast<size_t>(cpt);
      cqobs = obs1[c - 1] + (ctt - cpt) * (obs1[c] - obs1[c - 1]);
    }
    const std::complex<double> se = cst.empty() ? std::complex<double>(NaN) : cst[0];
    const double qr = cq.qrs.empty() ? NaN : cq.qrs[0], qa = cq.qs.empty() ? NaN : cq.qs[0];
    if (res.ci.shown()) {
      const size_t k = res.ci.ngrid + res.quantiles.size();
      const double lo = res.ci.iv.lower[k], hi = res.ci.iv.upper[k];
      kprint(fe, " %6.2f %8.2f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f \n",
             {T, 100 * (1 - cf), qr, qa, cqobs, se.real(), lo, hi});
      res.quantiles.push_back({T, 100 * (1 - cf), qr, qa, cqobs, se, lo, hi});
      continue;
    }
    kprint(fe, " %6.2f %8.2f %13.2f %13.2f %13.2f %13.2f \n", {T, 100 * (1 - cf), qr, qa, cqobs, se.real()});
    res.quantiles.push_back({T, 100 * (1 - cf), qr, qa, cqobs, se});
  }
  printcinote(fe, res.ci);
  // From k = 0.5 on the GEV information is not finite: the ML estimate is not
  // asymptotically normal and first-order standard errors mean nothing.
  if (meth == ML && std::string_view(code) == "gev" && spara[2] >= 0.5)
    kprint(fe, "\n ***NOTE: k of 0.5 or more: the maximum likelihood estimate is not regular and the standard "
               "errors above do not hold*** \n");

  // 15. Goodness of fit (not for distributions without a distribution function).
  if (mem.pp) {
    GofResult g = goftests(ordobs, spara, rfit, mem.q, mem.pp);
    printgof(fe, g);
    res.tests = g;
  }
  return res;
}

}  // namespace

StationResult zorvstation(const Region& region, const Settings& s, double flag, Frontend& fe) {
  return analyse(region, s, flag, fe);
}

namespace {

StationResult once(const StationTable& t, Settings s, int meth, double flag, Frontend& fe) {
  s.method = meth;
  const Region region(std::make_shared<const StationTable>(t), estimatorof(s));
  return analyse(region, s, flag, fe);
}

}  // namespace

StationResult zorvmlk(const StationTable& t, const Settings& s, Frontend& fe) { return once(t, s, ML, 0, fe); }
StationResult zorvmom(const StationTable& t, const Settings& s, double flag, Frontend& fe) {
  return once(t, s, MOM, flag, fe);
}
StationResult zorvpwm(const StationTable& t, const Settings& s, double flag, Frontend& fe) {
  return once(t, s, PWM, flag, fe);
}

}  // namespace zorv

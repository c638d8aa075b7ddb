// The single-station frequency analysis: statistics, at-site and regional fits,
// quantile table, probability plot, moment ratio diagrams and the tests. One
// flow; the three methods differ only in their statistics and members.
#include "analysis/station.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "analysis/common.hpp"
#include "analysis/region.hpp"
#include "analysis/tables.hpp"
#include "analysis/zeroshare.hpp"
#include "distributions/profile.hpp"
#include "hypothesis/gof.hpp"
#include "plots/plots.hpp"
#include "plots/timeseries.hpp"
#include "records/table.hpp"
#include "stats/moments.hpp"
#include "stats/pwm.hpp"
#include "trend/trendtests.hpp"
#include "uncertainty/censored.hpp"
#include "b17c/plotpos.hpp"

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

// Why a standard error is not available: the families return exactly 0 where
// they have none (for the method, or beyond the shape where the moments it
// needs exist), an imaginary one (real part 0) for a negative variance
// estimate, and a complex one where the moments it needs are not real.
std::string sereason(std::complex<double> se, int meth) {
  if (se.imag() != 0) return se.real() == 0 ? senegative : noseshape;
  if (se == std::complex<double>(0, 0)) return meth == MOM ? noseshape : nosemethod;
  return {};
}

// One line under the quantile table naming the standard errors that are not
// available (their column shows 0.00, or a complex value's real part), and
// why: the return periods when not all of them.
void printsenote(Frontend& fe, const std::vector<QuantileRow>& rows) {
  std::vector<std::string> reasons;
  for (const auto& q : rows)
    if (!q.sereason.empty() && std::find(reasons.begin(), reasons.end(), q.sereason) == reasons.end())
      reasons.push_back(q.sereason);
  if (reasons.empty()) return;
  std::string line = " ***NOTE: standard errors not available: ";
  for (size_t r = 0; r < reasons.size(); ++r) {
    std::string which;
    size_t count = 0;
    for (const auto& q : rows) {
      if (q.sereason != reasons[r]) continue;
      char t[32];
      std::snprintf(t, sizeof t, "%g", q.T);
      which += (count++ ? ", " : "T = ") + std::string(t);
    }
    if (r > 0) line += "; ";
    if (count < rows.size()) line += which + ": ";
    line += reasons[r];
  }
  kprint(fe, "\n%s*** \n", {line});
}

// The return period in the table's six columns: two decimals below 1000,
// whole years up to a million, a power of ten beyond, so that the columns
// stay aligned.
std::string tcolumn(double T) {
  if (T < 999.995) return kformat("%6.2f", {T});
  if (T < 999999.5) return kformat("%6.0f", {T});
  return kformat("%6.0e", {T});
}

// The censored and historical ML fit of station i where its record holds more
// than its systematic values (used: false otherwise). Zero flows left to the
// conditional probability adjustment stay out of the likelihood.
struct HistoryFit {
  bool used = false;
  CensoredSample sample;
  CensoredFit fit;
};

HistoryFit historyfit(const StationTable& t, int i, const std::string& code, const Vec& start, bool adjustzeros) {
  HistoryFit h;
  const records::Station* rec = records::record_of(t, i);
  if (!rec) return h;
  h.sample = censoredsample(*rec);
  if (adjustzeros) std::erase(h.sample.exact, 0.0);
  const auto sys = records::systematic(*rec).values;
  const auto nsys = static_cast<size_t>(std::count_if(sys.begin(), sys.end(), [&](double v) { return !adjustzeros || v != 0; }));
  if (!h.sample.censored() && h.sample.exact.size() == nsys) return h;
  h.used = true;
  h.fit = censoredfit(code, h.sample, start);
  return h;
}

// Plotting positions (exceedance) of a record's recorded peaks with its
// perception thresholds (Hirsch and Stedinger), by observation; NaN for the
// others. Each year of a threshold period without a peak counts below it.
Vec historypositions(const records::Station& st, double a) {
  using records::Kind;
  auto threshold = [&](int year) {
    for (const records::Threshold& t : st.thresholds)
      if (year >= t.start_year && year <= t.end_year) return t.lower;
    return 0.0;
  };
  std::vector<b17c::PlotYear> years;
  std::vector<size_t> of;
  std::set<int> seen;
  for (size_t k = 0; k < st.obs.size(); ++k) {
    const records::Observation& o = st.obs[k];
    if (o.kind == Kind::Missing || o.has("3")) continue;
    seen.insert(o.year);
    const double tl = threshold(o.year);
    if (o.kind == Kind::Below) years.push_back({tl, o.high, false});
    else if (o.kind == Kind::Above) years.push_back({tl, o.low, true});
    else if (o.kind == Kind::Interval) years.push_back({tl, 0.5 * (o.low + o.high), true});
    else years.push_back({tl, o.value, true});
    of.push_back(k);
  }
  for (const records::Threshold& t : st.thresholds) {
    double quiet = 0;
    for (int y = t.start_year; y <= t.end_year && t.end_year - t.start_year < 100000; ++y)
      if (seen.insert(y).second) ++quiet;
    if (quiet > 0 && t.lower > 0) years.push_back({t.lower, t.lower, false, quiet});
  }
  const Vec pe = b17c::plottingpositions(years, a);
  Vec r(st.obs.size(), NaN);
  for (size_t j = 0; j < of.size(); ++j) r[of[j]] = pe[j];
  return r;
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
    auto figs = meth == MOM ? plotmrd(mo.mratio, rmo.mratior, t.region, t.site)
                            : plotlmrd(base.pw.tau, base.rpw.taur, t.region, t.site);
    for (const auto& f : figs) fe.draw(f);
  }

  // 3. Members by composed name.
  const Members mem = resolve(code, meth);

  // 4. Log-Pearson III under PWM: statistics of the logarithms.
  const proc::MethodStats& st = region.stats(meth == PWM && code == "lp3");
  const Pwm& pw = st.pw;
  const RegionalPwm& rpw = st.rpw;

  // The region's fit of the distribution (made once and kept by the region;
  // a fit that stops says why below) before the station's record is copied:
  // on a long record the two are never held together.
  try {
    region.unitfit(s.distno);
  } catch (const CommandError&) {
  }

  // 5. Station record (without its zero flows when they are adjusted for), in
  // file order for the fits, sorted in place once they are done.
  Vec x = t.record(i);
  const int n = static_cast<int>(x.size());
  const double m = st.mean(i);
  const ZeroShare zs = zeroshare(t, i, x.size());

  StationResult res;
  res.position = s.sn;
  res.station = t.site[static_cast<size_t>(i)];
  res.id = t.id(i);
  res.years = records::years_of(t, i);
  res.n = zs.total();
  res.zeros = zs.nzero;
  res.dist = code;
  res.method = meth;

  // 6. Header of the station report.
  kprint(fe, std::string(92, '-') + "\n");
  kprint(fe, "\nStation: %s\n", {t.id(i)});
  for (const auto& l : records::station_notes(t, i)) kprint(fe, "%s\n", {l});
  if (const records::Station* r = records::record_of(t, i))  // the trend pre-check, where the record has years
    if (const std::string l = trend::precheckline(trend::series(*r), r->unit); !l.empty()) kprint(fe, "%s\n", {l});
  if (const records::Station* r = records::record_of(t, i); r && r->years_known && fe.drawsfigures())
    fe.draw(timeseries(*r));
  if (zs.nzero > 0) kprint(fe, "\n%s\n", {zs.note("the fits below")});
  if (meth == PWM) {
    res.stats = {true, pw.lmom(i, 0), NaN, pw.lmom(i, 1), {pw.tau(i, 0), pw.tau(i, 1), pw.tau(i, 2)},
                 {rpw.taur[0], rpw.taur[1], rpw.taur[2]}};
    kprint(fe, "\nN = %d,Mean = %.2f, L2 = %.2f\n", {double(n), pw.lmom(i, 0), pw.lmom(i, 1)});
    kprint(fe, "\nAt-site : L-Cv = %.2f, L-Cs = %.2f, L-Ck = %.2f\n", {row(pw.tau, i)});
    kprint(fe, "Regional: L-Cv = %.2f, L-Cs = %.2f, L-Ck = %.2f\n\n", {rpw.taur});
  } else {
    res.stats = {false, mo.mom(i, 0), std::pow(mo.mom(i, 1), 0.5), NaN,
                 {mo.mratio(i, 0), mo.mratio(i, 1), mo.mratio(i, 2)},
                 {rmo.mratior[0], rmo.mratior[1], rmo.mratior[2]}};
    kprint(fe, "\nN = %d, Mean = %.2f, Std. Dev. = %.2f\n", {double(n), mo.mom(i, 0), std::pow(mo.mom(i, 1), 0.5)});
    kprint(fe, "\nAt-site : Cv = %.2f, Cs = %.2f, Ck = %.2f\n", {row(mo.mratio, i)});
    kprint(fe, "Regional: Cv = %.2f, Cs = %.2f, Ck = %.2f\n\n", {rmo.mratior});
  }

  // 7. At-site fit (print flag 1), regional fit (print flag 2).
  Matrix stp = Matrix::Zero(1, 1);
  const proc::Fits fits{mem.fit, mem.fitm, mem.fitl, code};
  MlFit ml;
  Vec spara = proc::fitatsite(fits, st, i, x, 1, fe, &stp, &ml);
  // A regional fit that stops (no solution for the pooled sample) leaves the
  // at-site analysis standing: its line says why the regional results are missing.
  Vec rpara;
  try {
    rpara = proc::fitregional(fits, st, region.unitfit(s.distno), m, 2, fe);
  } catch (const CommandError& e) {
    res.regionalwhy = e.what();
    while (!res.regionalwhy.empty() && res.regionalwhy.back() == ' ') res.regionalwhy.pop_back();
    rpara.assign(spara.empty() ? 3 : spara.size(), NaN);
  }
  const std::string who = failedfit(rpara) ? region.zerostations() : "";
  if (res.regionalwhy.empty() && !who.empty()) res.regionalwhy = "the pooled sample cannot be fitted";
  // A regional fit that is no distribution for the return periods asked for
  // (the rule of the at-site fit without the station's own flows).
  if (res.regionalwhy.empty()) {
    res.regionalwhy = proc::regionalfault(region.unitfit(s.distno), code, mem.q, rpara, m, s.retprd, zs.p0());
    if (!res.regionalwhy.empty()) rpara.assign(rpara.size(), NaN);
  }
  if (!res.regionalwhy.empty()) {
    if (!who.empty()) res.regionalwhy += " (" + who + ")";
    kprint(fe, "%s\n", {" ***No regional fit: " + res.regionalwhy + "*** "});
  }
  // 7b. Historical and censored values (ML): the at-site fit of the whole record.
  std::optional<Eigen::Matrix3d> hcov;
  std::optional<CensoredSample> hsample;
  if (meth == ML && s.history) {
    const HistoryFit h = historyfit(t, i, code, spara, !t.zeros.empty());
    if (h.used) {
      // The fit above is the systematic record's (and the regional fit stays on it); the one below, the whole record's.
      kprint(fe, "%s\n", {" ***Historical and censored values used: " + h.sample.summary() +
                               (h.fit.ok() ? "; the at-site fit of the whole record follows" : "") + "*** "});
      res.history = h.sample.summary();
      if (h.fit.ok()) {
        spara = h.fit.para;
        hsample = h.sample;
        hcov = Eigen::Matrix3d::Zero();
        for (Eigen::Index r = 0; r < h.fit.cov.rows() && r < 3; ++r)
          for (Eigen::Index c = 0; c < h.fit.cov.cols() && c < 3; ++c) (*hcov)(r, c) = h.fit.cov(r, c);
        printfit(fe, code + "fitl", spara, 1);
      } else {
        spara.assign(spara.size(), NaN);
        ml.why = h.fit.why;
        kprint(fe, "%s\n", {" ***" + h.fit.why + "*** "});
      }
    }
  }
  res.spara = spara;
  res.rpara = rpara;

  // 8. An at-site fit that is no distribution describing the record ends the
  // report with its reason.
  if (const std::string fault = fitfault(code, mem.q, spara, s.retprd, x, meth == ML, zs.p0()); !fault.empty()) {
    if (!failedfit(spara)) {
      res.why = fault;
      kprint(fe, "%s\n", {"\n ***invalid parameters: " + fault + "*** "});
    } else if (ml.why.empty()) {
      res.why = fault;
      kprint(fe, meth == ML && !zorv::ml::robust()
                     ? "\n ***invalid parameters: the Newton iteration found no valid fit (robust maximum likelihood is off)*** \n"
                     : "\n ***invalid parameters*** \n");
    } else {
      res.why = ml.why;  // the fit gave its reason
    }
    fe.showtable(quantiletable(res));  // an empty table that says why
    return res;
  }
  res.valid = true;
  res.mlstage = meth == ML ? ml.stage : 0;
  if (meth != ML) {
    res.supportnote = supportnote(code, mem.q, spara, x);
    if (!res.supportnote.empty()) kprint(fe, "%s\n", {"\n ***NOTE: " + res.supportnote + "*** "});
  }

  auto stderrs = [&](const Vec& f) -> CVec {
    if (hcov) return deltase(f, spara, *hcov, mem.q);
    if (meth == ML) return mem.stdl(f, spara, n, stp);
    if (meth == MOM) return mem.stdm(f, spara, row(mo.mom, i), row(mo.mratio, i), n);
    return mem.std(f, spara, n);
  };

  // 9-10. Table title and header.
  const int nall = zs.total();
  kprint(fe, meth == MOM ? "\n\n                      Quantile Estimation \n\n"
                         : " \n\n                     Quantile Estimation \n\n");
  // Confidence intervals, when asked for: over the grid (only where the plot is
  // drawn), then the table's probabilities.
  Vec tablef;
  for (double T : s.retprd)
    if (T > 1.1) tablef.push_back(zs.fitted(1 - 1 / T));
  // A fit of the historical and censored values is profiled on their likelihood.
  res.ci = stationci(s.ci, fam, meth, s.bias, s.a, s.b, spara, x, fe.drawsfigures() ? zs.fitted(plotgrid()) : Vec{},
                     tablef, hcov ? &*hsample : nullptr);
  kprint(fe, "%s", {quantileheader(res.ci)});
  // From here on the record in order, the one copy of it.
  std::sort(x.begin(), x.end());
  const Vec& ordobs = x;
  // The whole record in order, zeros first, by 0-based rank; NaN past its end.
  auto whole = [&](size_t j) {
    const auto z = static_cast<size_t>(zs.nzero);
    return j < z ? 0.0 : j - z < ordobs.size() ? ordobs[j - z] : NaN;
  };

  // 11-13. Probability plot (most of a station's quantile work: skipped when
  // nobody draws it).
  if (fe.drawsfigures()) {
    // With zero flows the non-zero ones take the ranks above the zeros.
    Vec p(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) p[static_cast<size_t>(k)] = (zs.nzero + k + 1 + s.a) / (nall + s.b);
    const Quantiles qp = zs.quantiles(mem.q, p, rpara, spara);
    // The axis reaches the largest return period asked for: its probability
    // ends the grid and is the last tick.
    Vec grid = plotgrid(), ticks = probticks();
    double tmax = 0;
    for (double T : s.retprd)
      if (std::isfinite(T)) tmax = std::max(tmax, T);
    if (const double pmax = 1 - 1 / tmax; tmax > 1 && pmax > grid.back()) {
      grid.push_back(pmax);
      ticks.push_back(pmax);
    }
    const Quantiles q81 = zs.quantiles(mem.q, grid, rpara, spara);
    CVec st81 = stderrs(zs.fitted(grid));
    for (size_t k = 0; k < st81.size() && k < grid.size(); ++k)
      if (zs.iszero(grid[k])) st81[k] = 0;
    const Vec qticks = zs.quantiles(mem.q, ticks, rpara, spara).qs;
    CiBand band;
    if (res.ci.shown()) {
      const auto g = static_cast<std::ptrdiff_t>(res.ci.ngrid);
      band = {Vec(res.ci.iv.lower.begin(), res.ci.iv.lower.begin() + g),
              Vec(res.ci.iv.upper.begin(), res.ci.iv.upper.begin() + g), res.ci.legend()};
      for (size_t k = 0; k < band.lower.size(); ++k)
        if (zs.iszero(plotgrid()[k])) band.lower[k] = band.upper[k] = 0;
    }
    // With the historical and censored values in the fit, every recorded peak
    // sits at its plotting position among the thresholds; the historical ones
    // (and the interval and greater-than values) are a series of their own.
    const records::Station* rec = records::record_of(t, i);
    if (hcov && rec && zs.nzero == 0) {
      const Vec pe = historypositions(*rec, s.a);
      const records::Systematic sys = records::systematic(*rec);
      std::vector<bool> systematic(rec->obs.size(), false);
      for (size_t k : sys.index) systematic[k] = true;
      std::vector<std::pair<double, double>> sp, hp;  // (value, non-exceedance)
      for (size_t k = 0; k < rec->obs.size(); ++k) {
        if (!std::isfinite(pe[k])) continue;
        const records::Observation& o = rec->obs[k];
        const double v = o.kind == records::Kind::Exact ? o.value
                         : o.kind == records::Kind::Above ? o.low : 0.5 * (o.low + o.high);
        (systematic[k] ? sp : hp).emplace_back(v, 1 - pe[k]);
      }
      std::sort(sp.begin(), sp.end());
      Vec sv, spp, hv, hpp;
      for (const auto& [v, f] : sp) sv.push_back(v), spp.push_back(f);
      for (const auto& [v, f] : hp) hv.push_back(v), hpp.push_back(f);
      Figure f = probplot(t.id(i), fam.shortname, mem.q(spp, rpara, spara).qs, sv, q81.qrs, q81.qs, st81, ticks,
                          qticks, method(meth).plotlabel, res.ci.shown() ? &band : nullptr);
      if (!hv.empty()) {
        Series h;
        h.x = mem.q(hpp, rpara, spara).qs;
        h.y = hv;
        h.line = LineStyle::None;
        h.marker = Marker::Square;
        h.color = colors::red;
        h.face = colors::red;
        h.markersize = 6;
        h.legend = "Historical";
        f.series.push_back(std::move(h));
      }
      fe.draw(f);
    } else {
      fe.draw(probplot(t.id(i), fam.shortname, qp.qs, ordobs, q81.qrs, q81.qs, st81, ticks, qticks,
                       method(meth).plotlabel, res.ci.shown() ? &band : nullptr));
    }
  }

  // 14. Quantile table.
  for (double T : s.retprd) {
    if (!(T > 1.1)) continue;
    const double cf = 1 - 1 / T;
    const Quantiles cq = zs.quantiles(mem.q, Vec{cf}, rpara, spara);
    const CVec cst = stderrs(Vec{zs.fitted(cf)});
    // Empirical quantile: interpolation between the order statistics around
    // the rank whose plotting position is cf.
    const double ctt = (nall + s.b) * cf - s.a;
    const double cpt = std::trunc(ctt);
    double cqobs = NaN;
    if (cpt >= 1 && cpt <= nall) {
      const auto c = static_cast<size_t>(cpt);
      cqobs = whole(c - 1) + (ctt - cpt) * (whole(c) - whole(c - 1));
    }
    std::complex<double> se = cst.empty() ? std::complex<double>(NaN) : cst[0];
    if (zs.nzero > 0) se = zs.iszero(cf) ? 0.0 : zs.withp0(se, cf, mem.q, rpara, spara);
    const double qr = cq.qrs.empty() ? NaN : cq.qrs[0], qa = cq.qs.empty() ? NaN : cq.qs[0];
    const std::string why = zs.iszero(cf) ? std::string() : sereason(se, meth);  // a zero flow's 0 is exact
    if (res.ci.shown()) {
      const size_t k = res.ci.ngrid + res.quantiles.size();
      const double lo = zs.iszero(cf) ? 0.0 : res.ci.iv.lower[k], hi = zs.iszero(cf) ? 0.0 : res.ci.iv.upper[k];
      kprint(fe, " %s %8.2f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f \n",
             {tcolumn(T), 100 * (1 - cf), qr, qa, cqobs, se.real(), lo, hi});
      res.quantiles.push_back({T, 100 * (1 - cf), qr, qa, cqobs, se, lo, hi, why});
      continue;
    }
    kprint(fe, " %s %8.2f %13.2f %13.2f %13.2f %13.2f \n", {tcolumn(T), 100 * (1 - cf), qr, qa, cqobs, se.real()});
    res.quantiles.push_back({T, 100 * (1 - cf), qr, qa, cqobs, se, NaN, NaN, why});
  }
  printsenote(fe, res.quantiles);
  printcinote(fe, res.ci);
  if (zs.nzero > 0 && std::any_of(s.retprd.begin(), s.retprd.end(), [&](double T) { return T > 1.1 && zs.iszero(1 - 1 / T); }))
    kprint(fe, "\n ***NOTE: quantiles of return periods of 1/(1 - p0) = %.2f years or less are zero flows*** \n",
           {1 / (1 - zs.p0())});
  fe.showtable(quantiletable(res));
  // From k = 0.5 on the GEV information is not finite: the ML estimate is not
  // asymptotically normal and first-order standard errors mean nothing.
  if (meth == ML && std::string_view(code) == "gev" && spara[2] >= 0.5)
    kprint(fe, "\n ***NOTE: k of 0.5 or more: the maximum likelihood estimate is not regular and the standard "
               "errors above do not hold*** \n");

  // 15. Goodness of fit (not for distributions without a distribution function).
  if (mem.pp) {
    GofResult g = goftests(ordobs, spara, rpara, mem.q, mem.pp);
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
  Regions regions(std::make_shared<const StationTable>(t));
  return analyse(*regions.of(s), s, flag, fe);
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

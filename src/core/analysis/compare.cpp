// The comparison procedures. Each fits with print flag 0, so the report gains
// only notices (failed fits, members not available, the verdict lines of the
// fit test) and the fit table of the distribution comparison; their other
// results are the figures of windows 5 and 6.
#include "analysis/compare.hpp"
#include "distributions/profile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "analysis/common.hpp"
#include "analysis/station.hpp"
#include "analysis/tables.hpp"
#include "analysis/zeroshare.hpp"
#include "shell/station.hpp"
#include "plots/plots.hpp"

namespace zorv {

namespace {

using namespace proc;


void checkposition(const StationTable& t, int sn) {
  if (sn < 1 || sn > t.ns())
    throw CommandError("Station position " + std::to_string(sn) + " is outside 1.." + std::to_string(t.ns()));
}

const Family& distribution(int distno) {
  if (distno < 1 || distno > ndist)
    throw CommandError("Distribution number " + std::to_string(distno) + " is outside 1.." + std::to_string(ndist));
  return family(distno);
}

// Ascending, without repeats.
std::vector<int> ascending(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

Vec divided(const Vec& v, double m) {
  Vec r(v);
  for (double& x : r) x /= m;
  return r;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string shortid(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f", v);
  return b;
}

// The at-site and regional fits of station i for a comparison. False (and a
// notice) when the at-site fit is invalid or either fit ends with an error,
// with the reason in *why when asked for.
// The region's dimensionless fit, made when the first station asks for it; a
// fit that ends the command ends it at every station that asks.
class LazyUnit {
 public:
  LazyUnit(const Fits& f, const MethodStats& st) : f_(f), st_(st) {}
  const UnitFit& get() {
    if (!done_) {
      done_ = true;
      try {
        u_ = fitunit(f_, st_);
      } catch (const CommandError& e) {
        stopped_ = true;
        why_ = e.what();
      }
    }
    if (stopped_) throw CommandError(why_);
    return u_;
  }

 private:
  const Fits& f_;
  const MethodStats& st_;
  UnitFit u_;
  bool done_ = false, stopped_ = false;
  std::string why_;
};

// The table a comparison fits: without the zero flows when they are adjusted
// for (the conditional probability adjustment, as in the station report).
class ZeroFree {
 public:
  ZeroFree(const StationTable& all, const Settings& s)
      : nz_(s.zeros == ZeroRule::Adjust ? withoutzeros(all) : std::nullopt), t(nz_ ? *nz_ : all) {}
  ZeroFree(const ZeroFree&) = delete;

 private:
  std::optional<StationTable> nz_;

 public:
  const StationTable& t;
};

// The at-site and regional fits of station i; false (and why) when the
// at-site fit is no distribution for the return periods T (read at the
// conditional probabilities when a share p0 of zero flows is adjusted for).
bool fitboth(const Fits& fits, const MethodStats& st, int i, const Vec& x, QFn q, const Vec& T, double p0,
             const std::string& what, Frontend& fe, Vec& spara, Vec& rpara, std::string* why = nullptr,
             LazyUnit* unit = nullptr) {
  try {
    spara = fitatsite(fits, st, i, x, 0, fe);
    if (const std::string fault = fitfault(fits.code, q, spara, T, x, st.meth == ML, p0); !fault.empty()) {
      if (failedfit(spara)) kprint(fe, "\n ***%s left out: invalid parameters*** \n", {what});
      else kprint(fe, "\n ***%s left out: %s*** \n", {what, fault});
      if (why) *why = failedfit(spara) ? "the fit failed" : fault;
      return false;
    }
    rpara = unit ? fitregional(fits, st, unit->get(), st.mean(i), 0, fe) : fitregional(fits, st, st.mean(i), 0, fe);
  } catch (const LookupError&) {
    throw;
  } catch (const CommandError& e) {
    kprint(fe, "\n ***%s left out: %s*** \n", {what, std::string(e.what())});
    if (why) *why = e.what();
    return false;
  }
  return true;
}

DistComparison zorvdist(const StationTable& all, const Settings& s, int meth, Frontend& fe) {
  checkposition(all, s.sn);
  const int i = s.sn - 1;
  const ZeroFree zf(all, s);
  const StationTable& t = zf.t;

  // 1. Statistics of every station; only row i is used.
  const std::string mtype = estimator(meth, s.bias);
  MethodStats st = methodstats(t, meth, mtype, s.a, s.b, fe);

  // 2-3. The chooser, then the processing list: the normal distribution first
  // (the reference of the paper), then the ticked boxes in box order; nothing
  // ticked gives the normal distribution twice.
  const std::vector<bool> ticked = fe.choicefig();
  std::vector<int> list{normalno};
  for (int k = 1; k <= nchoice; ++k)
    if (static_cast<size_t>(k) <= ticked.size() && ticked[static_cast<size_t>(k - 1)]) list.push_back(k);
  if (list.size() == 1) list.push_back(normalno);

  const Vec x = t.record(i);
  const ZeroShare zs = zeroshare(t, i, x.size());
  const Vec ordobs = sorted(x);
  const auto zeros = std::count(x.begin(), x.end(), 0.0);  // zero flows fitted as values
  const Vec p = zs.positions(s.a, s.b);
  if (zs.nzero > 0) kprint(fe, "\n%s\n", {zs.note("the fits")});

  DistComparison res;
  std::vector<std::string> dist1{"Observed"};
  Vec qref, qticks;
  std::vector<Vec> q2;
  // The fit table holds the chosen distributions (the reference is first in the list).
  std::vector<FitRow> rows;
  std::vector<std::string> notfitted;
  size_t pos = 0;
  for (int d : list) {
    const Family& fam = family(d);
    const bool chosen = pos++ > 0;
    const std::string code = fam.code;
    const std::string fitname = code + method(meth).fitsuffix, qname = code + "q";
    if (!lookup(fitname) || !lookup(qname)) {
      kprint(fe, "\n ***%s skipped: %s is not available*** \n",
             {std::string(fam.checkbox), std::string(!lookup(fitname) ? fitname : qname)});
      if (chosen) rows.push_back(failedrow(fam, (!lookup(fitname) ? fitname : qname) + " is not available"));
      continue;
    }
    const Fits fits = fitmember(code, meth);
    const QFn q = member<QFn>(qname);
    // lp3 is the last box: nothing is fitted after the log-space statistics.
    if (meth == PWM && code == "lp3") logspace(st, t, mtype, s.a, s.b, fe);

    // A fit that ends with an error is left out like an invalid one: the
    // other members are still drawn. The fit table keeps its row.
    Vec spara, rpara;
    std::string why;
    const bool fitted = fitboth(fits, st, i, x, q, s.retprd, zs.p0(), fam.checkbox, fe, spara, rpara, &why);
    // With --zeros include a fit that failed without a reason of its own names them.
    if (!fitted && zeros > 0 && why == "the fit failed")
      why += " (the record holds " + std::to_string(zeros) + (zeros == 1 ? " zero flow" : " zero flows") +
             ", fitted here as values)";
    if (chosen) rows.push_back(fitted ? fitrow(fam, spara, x, s.a, s.b) : failedrow(fam, why));
    if (!fitted) {
      if (chosen) notfitted.push_back(trimmed(fam.shortname));
      continue;
    }
    // Only the at-site quantiles are drawn; the regional set is what the
    // quantile member takes alongside. A curve whose support leaves out
    // observations says so in its legend entry.
    std::string legend = fam.shortname;
    if (chosen && rows.back().loglik == -Inf) {
      const Vec top = zs.quantiles(q, Vec{1 - 1e-12}, rpara, spara).qs;
      const bool below = !top.empty() && top[0] < ordobs.back();
      legend = trimmed(legend) + (below ? " (bounded below the data)" : " (starts above the smallest flow)");
    }
    dist1.push_back(legend);
    const Vec qp = zs.quantiles(q, p, rpara, spara).qs;
    Vec qg = zs.quantiles(q, plotgrid(), rpara, spara).qs;
    if (q2.empty()) {
      qref = qp;
      qticks = zs.quantiles(q, probticks(), rpara, spara).qs;
    }
    q2.push_back(std::move(qg));
    res.fitted.push_back(d);
  }

  if (q2.empty()) kprint(fe, "\n ***No distribution could be fitted: nothing to plot*** \n");
  else {
    Figure f = probplot2(t.id(i), dist1, qref, ordobs, q2, probticks(), qticks,
                         method(meth).plotlabel);
    if (!notfitted.empty()) {
      f.title += "\nNot fitted: ";
      for (size_t k = 0; k < notfitted.size(); ++k) f.title += (k ? ", " : "") + notfitted[k];
    }
    fe.draw(f);
    res.drawn = true;
  }
  res.table = {t.site[static_cast<size_t>(i)], meth, std::move(rows)};
  rankfits(res.table.rows);
  printfittable(fe, res.table);
  fe.showtable(fittable(res.table));
  return res;
}

SiteComparison zorvpool(const StationTable& all, const Settings& s, const std::vector<int>& snchoose, int meth,
                        Frontend& fe) {
  const std::vector<int> chosen = ascending(snchoose);
  for (int sn : chosen) checkposition(all, sn);
  if (chosen.empty()) return {};
  const ZeroFree zf(all, s);
  const StationTable& t = zf.t;

  // 2. The current distribution's members, before anything is computed.
  const Family& fam = distribution(s.distno);
  const std::string code = fam.code;
  const Fits fits = fitmember(code, meth);
  const QFn q = member<QFn>(code + "q");

  // 1. Statistics and regional averages of all stations, whatever the choice.
  const std::string mtype = estimator(meth, s.bias);
  MethodStats st = methodstats(t, meth, mtype, s.a, s.b, fe);
  // Growth factors are relative to the station's own mean, also for lp3.
  const Matrix lmom = st.pw.lmom;
  if (meth == PWM && code == "lp3") logspace(st, t, mtype, s.a, s.b, fe);
  // One regional growth curve: the region's dimensionless fit.
  LazyUnit unit(fits, st);

  SiteComparison res;
  std::vector<Vec> q1, q2, q3;
  Vec qrs2, qrticks2;
  std::vector<std::string> missing;
  for (int sn : chosen) {
    const int i = sn - 1;
    const Vec x = t.record(i);
    Vec spara, rpara;
    std::string why;
    const ZeroShare zs = zeroshare(t, i, x.size());
    if (!fitboth(fits, st, i, x, q, s.retprd, zs.p0(), "Station " + shortid(t.site[static_cast<size_t>(i)]), fe, spara,
                 rpara, &why, &unit)) {
      missing.push_back(shortid(t.site[static_cast<size_t>(i)]) + " (" + why + ")");
      continue;
    }
    // Growth factors of the non-zero flows' mean; with zeros the curves are
    // the conditional ones.
    const double m = meth == PWM ? lmom(i, 0) : st.mo.mom(i, 0);
    const Vec p = zs.positions(s.a, s.b);
    const Quantiles qp = zs.quantiles(q, p, rpara, spara);
    const Quantiles qg = zs.quantiles(q, plotgrid(), rpara, spara);
    const Quantiles qt = zs.quantiles(q, probticks(), rpara, spara);
    q1.push_back(divided(qp.qrs, m));
    q2.push_back(divided(sorted(x), m));
    q3.push_back(divided(qg.qs, m));
    res.atsite.push_back(q3.back());
    // The regional curve of the last station that fitted.
    qrticks2 = divided(qt.qrs, m);
    qrs2 = divided(qg.qrs, m);
    res.fitted.push_back(sn);
  }

  if (res.fitted.empty()) return res;
  res.probabilities = plotgrid();
  res.regional = qrs2;
  fe.draw(probplot3(qrs2, fam.shortname, q1, q2, q3, probticks(), qrticks2, method(meth).plotlabel, t.site,
                    res.fitted, missing));
  res.drawn = true;
  return res;
}

}  // namespace

DistComparison zorvmlkdist(const StationTable& t, const Settings& s, Frontend& fe) { return zorvdist(t, s, ML, fe); }
DistComparison zorvmomdist(const StationTable& t, const Settings& s, Frontend& fe) { return zorvdist(t, s, MOM, fe); }
DistComparison zorvpwmdist(const StationTable& t, const Settings& s, Frontend& fe) { return zorvdist(t, s, PWM, fe); }

SiteComparison zorvmlkpool(const StationTable& t, const Settings& s, const std::vector<int>& snchoose, Frontend& fe) {
  return zorvpool(t, s, snchoose, ML, fe);
}
SiteComparison zorvmompool(const StationTable& t, const Settings& s, const std::vector<int>& snchoose, Frontend& fe) {
  return zorvpool(t, s, snchoose, MOM, fe);
}
SiteComparison zorvpwmpool(const StationTable& t, const Settings& s, const std::vector<int>& snchoose, Frontend& fe) {
  return zorvpool(t, s, snchoose, PWM, fe);
}

std::vector<StationVerdict> testall(const StationTable& all, const Settings& s, const std::vector<int>& snchoose,
                                    Frontend& fe) {
  for (int sn : snchoose) checkposition(all, sn);
  // The tests judge the non-zero flows against their fit when zeros are adjusted for.
  const ZeroFree zf(all, s);
  const StationTable& t = zf.t;
  const Family& fam = distribution(s.distno);
  const std::string code = fam.code;
  const Fits fits = fitmember(code, MOM);
  const QFn q = member<QFn>(code + "q");
  const PpFn pp = member<PpFn>(code + "pp");

  const MethodStats st = methodstats(t, MOM, estimator(MOM, s.bias), s.a, s.b, fe);
  LazyUnit unit(fits, st);
  std::vector<StationVerdict> out;
  for (int sn : snchoose) {
    const int i = sn - 1;
    StationVerdict v;
    v.position = sn;
    v.station = t.site[static_cast<size_t>(i)];
    const Vec x = t.record(i);
    const Vec spara = fitatsite(fits, st, i, x, 0, fe);
    const Vec rpara = fitregional(fits, st, unit.get(), st.mean(i), 0, fe);
    if (const std::string fault = fitfault(code, q, spara, s.retprd, x, false, zeroshare(t, i, x.size()).p0()); !fault.empty()) {
      if (failedfit(spara)) kprint(fe, "\n ***Station %s not tested: invalid parameters*** \n", {shortid(v.station)});
      else kprint(fe, "\n ***Station %s not tested: %s*** \n", {shortid(v.station), fault});
      out.push_back(v);
      continue;
    }
    v.valid = true;
    // A distribution function undefined at an observation leaves the KS
    // p-value NaN, which rejects.
    v.tests = goftests(sorted(x), spara, rpara, q, pp);
    v.accepted = v.tests.chip > 0.05 && v.tests.klomop > 0.05;
    kprint(fe, "\n  site: %d %s distribution %s\n",
           {v.station, std::string(fam.shortname), std::string(verdict(v.accepted ? 1.0 : 0.0))});
    out.push_back(v);
  }
  fe.showtable(verdicttable(out, code));
  return out;
}

bool runcomparison(const StationTable& t, const Settings& s, double flag, Frontend& fe, std::string& error,
                   FitTable* table, ComparisonResult* result) {
  error.clear();
  ml::setrobust(s.robustml);
  try {
    if (flag == 3) {
      const DistComparison d = s.method == ML ? zorvmlkdist(t, s, fe) : s.method == MOM ? zorvmomdist(t, s, fe)
                                                                                        : zorvpwmdist(t, s, fe);
      if (table) *table = d.table;
      if (result) result->table = d.table;
    } else if (flag == 2 || (flag == 4 && s.method == MOM)) {
      const std::vector<int> snchoose = ascending(fe.qvsite(t.site));
      if (snchoose.empty()) return true;  // cancelled
      ComparisonResult r;
      if (flag == 4) r.verdicts = testall(t, s, snchoose, fe);
      else if (s.method == ML) r.sites = zorvmlkpool(t, s, snchoose, fe);
      else if (s.method == MOM) r.sites = zorvmompool(t, s, snchoose, fe);
      else r.sites = zorvpwmpool(t, s, snchoose, fe);
      if (result) *result = std::move(r);
    }
    return true;
  } catch (const CommandError& e) {
    error = e.what();
  }
  stopline(fe, error);
  return false;
}

}  // namespace zorv

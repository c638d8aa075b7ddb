// The region object and the index-flood regional fits.
#include "analysis/region.hpp"

#include <tbb/collaborative_call_once.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "distributions/profile.hpp"
#include "records/table.hpp"

namespace zorv {

namespace proc {

namespace {

class Lines : public ReportSink {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  std::vector<std::string> lines;
};

}  // namespace

// Fits the regional averages with the method of st. The lines the fit prints are caught in a local
// sink and stored in notes, because the fit is kept and serves later reports too.
UnitFit fitunit(const Fits& f, const MethodStats& st) {
  Lines notes;
  UnitFit u;
  if (st.meth == PWM) u.para = f.fit(st.rpw.lmomr, st.rpw.taur, st.rpw.malphar, 0, notes);
  else if (st.meth == MOM) u.para = f.fitm(st.rmo.momr, st.rmo.mratior, 0, notes);
  else {
    const MlFit ml = f.fitl(st.rmo.momr, st.rmo.mratior, st.allobs, 0, notes);
    u.para = ml.para;
    u.why = ml.why;
  }
  u.notes = std::move(notes.lines);
  return u;
}

// Picks the most specific reason: the fit's own first; then, if the dimensionless parameters are
// good, the rescaling must be what failed; last a general line.
std::string regionalwhy(const UnitFit& u, int meth) {
  if (!u.why.empty()) return u.why;
  if (!failedfit(u.para)) return "the station mean cannot scale the region's fit";
  std::string why = "the fit to the region's data scaled by the station means failed";
  if (meth == ML && !ml::robust()) why += " (robust maximum likelihood is off)";
  return why;
}

// Turns dimensionless parameters into a station's by its index m. Those in flow units are
// multiplied, and a location of logarithms gains ln m: with m = 100, 0.2 becomes about 4.805.
// Shapes and the spread of logarithms do not depend on the unit and stay.
Vec rescale(const std::string& code, int meth, const Vec& unit, double m) {
  Vec r = unit;
  // PWM lp3: the index is additive in log space, ln x shifted by the station's
  // mean of the logarithms (a change of unit shifts every logarithm alike).
  const bool logscale = code == "lp3" && meth == PWM;
  // A mean of logarithms may be zero or negative, as for flows below 1, so log space skips the
  // sign test.
  if (!std::isfinite(m) || (!logscale && !(m > 0))) {
    for (double& v : r) v = NaN;
    return r;
  }
  auto times = [&](size_t k) {
    if (k < r.size()) r[k] *= m;
  };
  if (code == "lp3") {
    if (logscale) {
      if (!r.empty()) r[0] += m;
    } else if (!r.empty()) {
      r[0] += std::log(m);
    }
  } else if (code == "ln2" || code == "ln3") {
    times(0);
    if (r.size() > 1) r[1] += std::log(m);
  } else if (code == "wk4" || code == "wk5") {
    times(0);
    times(1);
    times(3);
  } else {
    // [location, scale] or [location, scale, shape] (gam: [0, scale, shape]).
    times(0);
    times(1);
  }
  return r;
}

}  // namespace proc

// Builds the key that Regions::of compares. A setting without effect stays at its default, so two
// unbiased PWM runs with different a and b share one region.
Estimator estimatorof(const Settings& s) {
  Estimator e;
  e.meth = s.method;
  e.mtype = proc::estimator(s.method, s.bias);
  if (e.meth == proc::PWM && e.mtype == "pp") {
    e.a = s.a;
    e.b = s.b;
  }
  e.adjustzeros = s.zeros == ZeroRule::Adjust;
  // An ML regional fit made with the robust search is not the Newton one's.
  e.robust = s.method != proc::ML || s.robustml;
  return e;
}

namespace {

// Statistics go through a sink only for the estimator's announcement, which
// ends no line.
class Discard : public ReportSink {
 public:
  void append(const std::vector<std::string>&) override {}
};

}  // namespace

// Defined here so that the header does not need TBB; the destructor follows it because unique_ptr
// must see the complete type to delete it.
struct Region::Flags {
  tbb::collaborative_once_flag log, zeros;
  std::array<tbb::collaborative_once_flag, 15> fit;
};

Region::~Region() = default;

Region::Region(std::shared_ptr<const StationTable> t, const Estimator& e)
    : t_(std::move(t)), e_(e), flags_(std::make_unique<Flags>()) {
  Discard d;
  st_ = proc::methodstats(*t_, e_.meth, e_.mtype, e_.a, e_.b, d);
}

const proc::MethodStats& Region::stats(bool logs) const {
  if (!logs || e_.meth != proc::PWM) return st_;
  tbb::collaborative_call_once(flags_->log, [&] {
    Discard d;
    logst_ = st_;
    proc::logspace(logst_, *t_, e_.mtype, e_.a, e_.b, d);
  });
  return logst_;
}

const proc::UnitFit& Region::unitfit(int distno) const {
  const Family& fam = family(distno);
  const std::string code = fam.code;
  const proc::Fits f = proc::fitmember(code, e_.meth);
  Slot& slot = fits_[static_cast<size_t>(distno - 1)];
  tbb::collaborative_call_once(flags_->fit[static_cast<size_t>(distno - 1)], [&] {
    // Caught inside the once call, so a stopped fit counts as done: its reason is kept and thrown
    // again for each caller without a second attempt. Another exception type leaves the flag
    // unset, and the next caller tries again.
    try {
      slot.fit = proc::fitunit(f, stats(code == "lp3"));
    } catch (const CommandError& e) {
      slot.stopped = true;
      slot.reason = e.what();
    }
  });
  if (slot.stopped) throw CommandError(slot.reason);
  return slot.fit;
}

const std::string& Region::zerostations() const {
  tbb::collaborative_call_once(flags_->zeros, [&] {
    std::string ids;
    int count = 0;
    for (int i = 0; i < t_->ns(); ++i) {
      const Vec x = t_->record(i);
      if (std::none_of(x.begin(), x.end(), [](double v) { return v <= 0; })) continue;
      if (++count <= 10) ids += (ids.empty() ? "" : ", ") + t_->id(i);
    }
    if (count > 10) ids += " and " + std::to_string(count - 10) + " more";
    if (count > 0) zerostations_ = std::string("zero or negative flows at station") + (count > 1 ? "s " : " ") + ids;
  });
  return zerostations_;
}

// A hit moves to the back, which leaves the least recently used region in front, the one dropped
// when a ninth is added. The lock is held while a new region computes its statistics, so callers
// asking for the same setting share one object.
std::shared_ptr<const Region> Regions::of(const Settings& s) {
  const Estimator e = estimatorof(s);
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t k = 0; k < kept_.size(); ++k)
    if (kept_[k]->estimator() == e) {
      auto r = kept_[k];
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
      kept_.push_back(r);
      return r;
    }
  auto r = std::make_shared<const Region>(tablefor(e), e);
  kept_.push_back(r);
  constexpr size_t keep = 8;
  if (kept_.size() > keep) kept_.erase(kept_.begin());
  return r;
}

std::shared_ptr<Regions> RegionCache::file(const std::string& filename) {
  const std::string text = qread(filename);
  // A record file's thresholds file or a list's entries are part of its content.
  std::string whole = text;
  for (const auto& f : records::companions(filename, text)) whole += '\0' + f + '\0' + qread(f);
  const size_t h = std::hash<std::string_view>{}(whole);
  {
    // The lock is released before the table is loaded, so other callers need not wait for it. Two
    // threads that miss together both load, and the later one to store its regions is kept.
    std::lock_guard<std::mutex> lock(mu_);
    if (regions_ && filename == name_ && whole.size() == size_ && h == hash_) return regions_;
  }
  std::shared_ptr<const StationTable> t;
  t = std::make_shared<const StationTable>(records::load_table(filename, text));
  auto r = std::make_shared<Regions>(std::move(t));
  // A load that throws does not get here, which leaves the previous entry whole.
  std::lock_guard<std::mutex> lock(mu_);
  name_ = filename;
  size_ = whole.size();
  hash_ = h;
  regions_ = r;
  return r;
}

// Writes nonzero_ without locking, so the caller must hold mu_, as of() does. For a table without
// zeros nonzero_ becomes t_, which saves a second search.
std::shared_ptr<const StationTable> Regions::tablefor(const Estimator& e) {
  if (!e.adjustzeros) return t_;
  if (!nonzero_) {
    auto nz = withoutzeros(*t_);
    nonzero_ = nz ? std::make_shared<const StationTable>(std::move(*nz)) : t_;
  }
  return nonzero_;
}

RegionCache& RegionCache::shared() {
  static RegionCache cache;
  return cache;
}

}  // namespace zorv

// The region of a loaded file under one estimator setting: the station
// statistics, the regional averages, the pooled dimensionless sample and the
// regional (index-flood) fits, computed once and kept. The window and the batch
// share it; it is safe to use from several threads at once. A thread that
// waits for a statistic or a fit another thread is computing helps with its
// parallel parts (the blocks of the pooled sums) instead of blocking.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/common.hpp"
#include "analysis/settings.hpp"
#include "shell/station.hpp"

namespace zorv {

// What a region's statistics depend on: the method, its estimator and, for the
// plotting-position PWMs only, a and b.
struct Estimator {
  int meth = 2;
  std::string mtype;
  double a = 0, b = 1;
  bool adjustzeros = true;  // the statistics of the records without their zero flows
  bool robust = true;       // ML: the regional fit with the profile-likelihood search
  bool operator==(const Estimator&) const = default;
};
Estimator estimatorof(const Settings& s);

class Region {
 public:
  Region(std::shared_ptr<const StationTable> t, const Estimator& e);
  ~Region();

  const StationTable& table() const { return *t_; }
  const Estimator& estimator() const { return e_; }
  // Statistics of the records; with logs, the PWM statistics of the
  // logarithms (log-Pearson III under PWM), computed on first use.
  const proc::MethodStats& stats(bool logs = false) const;
  // The dimensionless regional fit of distribution distno (1..15), fitted on
  // first use and kept. Throws LookupError when the fit member is not held,
  // CommandError (every time) when the fit ends the command.
  const proc::UnitFit& unitfit(int distno) const;
  // "zero or negative flows at station 44013" for the stations whose records
  // hold zeros or negative flows (they make a pooled log-space statistic
  // impossible); "" when none. Found on first use and kept: every analysis
  // whose regional fit fails asks.
  const std::string& zerostations() const;

 private:
  std::shared_ptr<const StationTable> t_;
  Estimator e_;
  proc::MethodStats st_;
  mutable proc::MethodStats logst_;
  struct Slot {
    proc::UnitFit fit;
    bool stopped = false;  // the fit ended the command (its reason kept)
    std::string reason;
  };
  mutable std::array<Slot, 15> fits_;
  mutable std::string zerostations_;
  struct Flags;  // the once flags of the log statistics and of each fit
  std::unique_ptr<Flags> flags_;
};

// The regions of one station table, one per estimator setting, built on first
// use. A handful are kept (the window moves between methods and a, b).
class Regions {
 public:
  explicit Regions(std::shared_ptr<const StationTable> t) : t_(std::move(t)) {}
  const StationTable& table() const { return *t_; }
  std::shared_ptr<const StationTable> tableptr() const { return t_; }
  std::shared_ptr<const Region> of(const Settings& s);

 private:
  // The table the estimator's statistics are built on: the file's, or (zero
  // flows adjusted) the one without zeros, made on first use.
  std::shared_ptr<const StationTable> tablefor(const Estimator& e);

  std::shared_ptr<const StationTable> t_;
  std::shared_ptr<const StationTable> nonzero_;  // null: not made yet, or t_ when the file has no zeros
  std::mutex mu_;
  std::vector<std::shared_ptr<const Region>> kept_;  // most recent last
};

// The regions of the file read last, kept while the file's content (its size
// and the standard library's hash of its bytes) is unchanged.
class RegionCache {
 public:
  // Reads the file; LoadError when it cannot be read or is malformed.
  std::shared_ptr<Regions> file(const std::string& filename);
  // The cache the dispatcher zorvall uses.
  static RegionCache& shared();

 private:
  std::mutex mu_;
  std::string name_;
  size_t size_ = 0;
  size_t hash_ = 0;
  std::shared_ptr<Regions> regions_;
};

}  // namespace zorv

// Parallel loops of the interval engines, with progress and cancel.
//
// A face that shows progress installs a ProgressScope on the thread that runs
// the command; while it lives, parallelrun calls its poll from that thread
// about every 50 ms with the number of items done, and stops handing out new
// items once the poll returns false. Without a scope the loop just runs.
#pragma once

#include <functional>

namespace zorv {

// done of total items finished; return false to cancel.
using ProgressPoll = std::function<bool(int done, int total)>;

class ProgressScope {
 public:
  explicit ProgressScope(ProgressPoll poll);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressPoll poll_;
  const ProgressPoll* previous_;
};

// work(i) for i in [0, count) on threads threads (0: as many as the calling
// thread's task arena has, all cores outside one), each item
// once, in any order and on any thread: work must write only its own slot.
// Returns false when the poll cancelled (some items did not run). An
// exception thrown by work is rethrown here.
bool parallelrun(int count, int threads, const std::function<void(int)>& work);

}  // namespace zorv

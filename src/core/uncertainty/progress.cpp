/*
 * Runs an indexed loop in a TBB arena. If the calling thread has a ProgressScope, the loop moves
 * to a second thread while the caller polls; two atomics carry the finished count and the stop
 * request between them.
 */
#include "uncertainty/progress.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace zorv {

namespace {
// Per thread, so a parallelrun nested inside a work item does not inherit the outer poll.
thread_local const ProgressPoll* current = nullptr;
}

ProgressScope::ProgressScope(ProgressPoll poll) : poll_(std::move(poll)), previous_(current) { current = &poll_; }

// Restoring the outer poll lets scopes nest, provided they end in reverse order.
ProgressScope::~ProgressScope() { current = previous_; }

bool parallelrun(int count, int threads, const std::function<void(int)>& work) {
  if (count <= 0) return true;
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  // threads = 0: as many as the arena of the caller has (a batch's --threads).
  const int n = threads > 0 ? threads : tbb::this_task_arena::max_concurrency();
  auto loop = [&] {
    tbb::task_arena arena(n);
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<int>(0, count), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i != r.end(); ++i) {
          // Leaves this subrange only; items already running finish.
          if (stop.load(std::memory_order_relaxed)) return;
          work(i);
          done.fetch_add(1, std::memory_order_relaxed);
        }
      });
    });
  };
  const ProgressPoll* poll = current;
  if (!poll) {
    loop();
    return true;
  }
  // The loop runs beside this thread, which keeps polling the face.
  auto running = std::async(std::launch::async, loop);
  while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (!stop && !(*poll)(done.load(), count)) stop = true;
  // Rethrows what work threw, before the final report of completion.
  running.get();
  if (!stop) (*poll)(count, count);
  return !stop && done.load() == count;
}

}  // namespace zorv

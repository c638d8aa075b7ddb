#include "regional/simulation.hpp"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace zorv::regional {

int concurrency(int threads) { return threads > 0 ? threads : tbb::info::default_concurrency(); }

void runreplicates(std::size_t M, int n, const Progress& progress,
                   const std::function<void(std::size_t m, int slot)>& body) {
  tbb::task_arena arena(n);
  // About 20 batches, of at most 256 replicates a thread, so that a cancel is
  // seen soon and the threads rarely wait for each other.
  const std::size_t batch = std::max<std::size_t>(static_cast<std::size_t>(n) * 16,
                                                  std::min<std::size_t>(M / 20, static_cast<std::size_t>(n) * 256));
  for (std::size_t start = 0; start < M; start += batch) {
    const std::size_t end = std::min(M, start + batch);
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(start, end), [&](const tbb::blocked_range<std::size_t>& r) {
        // The arena's slot of this thread: 0 .. n-1.
        const int slot = std::clamp(tbb::this_task_arena::current_thread_index(), 0, n - 1);
        for (std::size_t m = r.begin(); m != r.end(); ++m) body(m, slot);
      });
    });
    if (progress && !progress(static_cast<double>(end) / static_cast<double>(M))) throw Cancelled();
  }
}

}  // namespace zorv::regional

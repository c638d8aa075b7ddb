#include "cli/batch.hpp"

#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

namespace zorv::cli {

void runordered(size_t count, int threads, const std::function<BatchOutput(size_t)>& task,
                const std::function<void(BatchOutput&&)>& emit) {
  const int n = threads > 0 ? threads : tbb::info::default_concurrency();
  // Every parallel part of the analyses (pooled sums, intervals) runs in this
  // arena, so it keeps to the threads asked for.
  tbb::task_arena arena(n);
  if (n == 1 || count < 2) {
    arena.execute([&] {
      for (size_t k = 0; k < count; ++k) emit(task(k));
    });
    return;
  }
  arena.execute([&] {
    size_t next = 0;
    // A token per result in flight: 64 per thread, so that a slow analysis (a
    // long profile search) does not leave the other threads idle while the
    // writer waits for it (4 per thread: 9.3 s for the 10,000-station batch on
    // 15 cores, 64: 4.9 s; a result is its output text only).
    tbb::parallel_pipeline(
        static_cast<size_t>(64 * n),
        tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& fc) -> size_t {
                                         if (next == count) {
                                           fc.stop();
                                           return 0;
                                         }
                                         return next++;
                                       }) &
            tbb::make_filter<size_t, BatchOutput>(tbb::filter_mode::parallel, [&](size_t k) { return task(k); }) &
            tbb::make_filter<BatchOutput, void>(tbb::filter_mode::serial_in_order,
                                                [&](BatchOutput o) { emit(std::move(o)); }));
  });
}

}  // namespace zorv::cli

// The batch runner: many analyses in parallel, their output in order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zorv::cli {

// What one analysis leaves: its report text, its error text, its exit status.
struct BatchOutput {
  std::string out, err;
  int status = 0;
};

// Runs task(k) for k = 0..count-1 on up to `threads` threads (0: every core)
// and hands the results to emit in the order of k, as they are ready; only a
// few results wait at any time. One thread runs everything on the caller's
// thread. An exception from a task ends the run and is passed on.
void runordered(size_t count, int threads, const std::function<BatchOutput(size_t)>& task,
                const std::function<void(BatchOutput&&)>& emit);

}  // namespace zorv::cli

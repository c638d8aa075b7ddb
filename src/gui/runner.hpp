// Runs one analysis at a time off the GUI thread. The core talks to a bridge
// frontend on the worker: report lines are kept until the job ends, figures
// are drawn on the GUI thread as they come (queued), and the choosers are
// asked on the GUI thread while the worker waits for the answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/frontend.hpp"

namespace zorv::gui {

// What a job left: its report lines and, when it ended with an error, why.
struct JobResult {
  std::vector<std::string> lines;
  enum class Error { None, Load, Other } error = Error::None;
  std::string reason;
};

class Runner {
 public:
  // gui: the frontend on the GUI thread (draws, choosers); context: the
  // object whose thread runs them, and whose end cancels what is queued.
  Runner(Frontend& gui, QObject* context) : gui_(gui), context_(context) {}
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts job on the worker; done(result) runs on the GUI thread when it has
  // ended, after every figure it drew. One job at a time: false when busy.
  bool start(std::function<void(Frontend&)> job, std::function<void(JobResult)> done);
  bool running() const { return running_; }

 private:
  class Bridge;
  Frontend& gui_;
  QPointer<QObject> context_;
  std::thread thread_;
  bool running_ = false;
  std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zorv::gui

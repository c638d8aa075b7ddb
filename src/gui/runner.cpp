/*
 * Runs a job on a worker thread against a frontend that forwards to the real one on the GUI
 * thread. Report lines collect in the bridge and travel with the result; figures and tables are
 * queued as they come; questions block the worker until answered. The shared abandoned_ flag
 * releases a waiting worker when the Runner is destroyed.
 */
#include "gui/runner.hpp"

#include <QMetaObject>
#include <chrono>
#include <exception>
#include <future>

#include "shell/station.hpp"
#include "types.hpp"

namespace zorv::gui {

class Runner::Bridge : public Frontend {
 public:
  Bridge(Frontend& gui, QObject* context, std::shared_ptr<std::atomic<bool>> abandoned)
      : gui_(gui), context_(context), abandoned_(std::move(abandoned)) {}

  void append(const std::vector<std::string>& lines) override { lines_.insert(lines_.end(), lines.begin(), lines.end()); }

  void draw(const Figure& fig) override {
    Frontend* gui = &gui_;
    // The figure is captured by value, since the job may change or free its own before the GUI
    // thread gets to it.
    QMetaObject::invokeMethod(context_, [gui, fig] { gui->draw(fig); }, Qt::QueuedConnection);
  }

  std::vector<int> qvsite(const Vec& site) override {
    Frontend* gui = &gui_;
    return ask<std::vector<int>>([gui, site] { return gui->qvsite(site); });
  }

  // A cancelled chooser answers nothing: the command stops there.
  std::vector<bool> choicefig() override {
    Frontend* gui = &gui_;
    std::vector<bool> ticked = ask<std::vector<bool>>([gui] { return gui->choicefig(); });
    if (ticked.empty()) throw CommandError("Compare Distributions cancelled");
    return ticked;
  }

  void showtable(const Table& t) override {
    Frontend* gui = &gui_;
    QMetaObject::invokeMethod(context_, [gui, t] { gui->showtable(t); }, Qt::QueuedConnection);
  }

  std::vector<std::string> lines_;

 private:
  // Runs f on the GUI thread and waits for its answer; a window that goes
  // away meanwhile answers "nothing chosen".
  template <typename T>
  T ask(std::function<T()> f) {
    // Shared with the queued call, which may still run after an abandoned wait has returned.
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> got = answer->get_future();
    QMetaObject::invokeMethod(context_, [answer, f] { answer->set_value(f()); }, Qt::QueuedConnection);
    // Waits in short slices: ~Runner() blocks the GUI thread in join(), so the answer could never
    // come and only the flag ends the wait.
    while (got.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (*abandoned_) return T{};
    return got.get();
  }

  Frontend& gui_;
  QObject* context_;
  std::shared_ptr<std::atomic<bool>> abandoned_;
};

Runner::~Runner() {
  *abandoned_ = true;
  if (thread_.joinable()) thread_.join();
}

// running_ is a plain bool, cleared by a call queued to the context's thread, so start() belongs
// on that thread too.
bool Runner::start(std::function<void(Frontend&)> job, std::function<void(JobResult)> done) {
  if (running_ || !context_) return false;
  if (thread_.joinable()) thread_.join();  // the previous job has ended: its done() ran
  running_ = true;
  auto bridge = std::make_shared<Bridge>(gui_, context_.data(), abandoned_);
  QPointer<QObject> context = context_;
  thread_ = std::thread([this, bridge, context, job = std::move(job), done = std::move(done)]() mutable {
    JobResult r;
    try {
      job(*bridge);
    } catch (const LoadError& e) {
      bridge->lines_.clear();  // a file that cannot be read leaves no trace
      r.error = JobResult::Error::Load;
      r.reason = e.what();
    } catch (const std::exception& e) {
      r.error = JobResult::Error::Other;
      r.reason = e.what();
    } catch (...) {
      r.error = JobResult::Error::Other;
      r.reason = "unknown error";
    }
    r.lines = std::move(bridge->lines_);
    if (*abandoned_ || !context) return;
    // Queued after every draw of the job, so it runs after them.
    QMetaObject::invokeMethod(
        context.data(),
        [this, r = std::move(r), done = std::move(done)]() mutable {
          // Cleared before done(), so that done() may start the next job.
          running_ = false;
          done(std::move(r));
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace zorv::gui

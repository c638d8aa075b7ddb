// What the commands write: a checked output stream over a file descriptor,
// CSV tables and the progress bar on stderr.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorv::cli {

// The output could not be written: "cannot write the output: REASON", status 1.
struct OutputError : std::runtime_error {
  explicit OutputError(const std::string& reason);
};

// A buffered stream over a file descriptor that keeps the first write error
// (errno); after one, every later write fails too.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  ~FdBuf() override { sync(); }
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  int error() const { return error_; }
  // Flushes and closes the descriptor; false (error() set) when either fails.
  bool close();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool put(const char* s, size_t n);
  int fd_;
  int error_ = 0;
  bool closed_ = false;
  char buf_[1 << 16];
};

class FdStream : public std::ostream {
 public:
  explicit FdStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }
  FdBuf& buffer() { return buf_; }

 private:
  FdBuf buf_;
};

// Throws OutputError when out has failed (the reason from an FdBuf's errno).
void checkoutput(std::ostream& out);
// Flushes out (and closes it when it is an FdStream); throws OutputError on failure.
void finishoutput(std::ostream& out);

// A bar on stderr for work that runs longer than about a second, when stderr
// is a terminal: "zorv: station 3 (5 of 25) [#####     ] 20%". Nothing
// otherwise. update() may be called from any thread and only records the
// state; a drawing thread shows it five times a second from the first second
// on, so a long step between updates still shows what runs.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool terminal);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  void update(const std::string& label, double fraction);
  void done();  // clears the bar and stops drawing

 private:
  void draw();
  std::ostream& err_;
  bool terminal_;
  bool shown_ = false, stop_ = false, any_ = false;
  std::string label_;
  double fraction_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::mutex m_;
  std::condition_variable wake_;
  std::thread drawer_;
};

// Numbers as text: the shortest form that reads back to the same double, whole
// numbers below 2^53 without a fraction, a point in every locale.
std::string numtext(double v);

// One CSV table (RFC 4180, a header line, comma separated, LF line ends): what
// Python's csv module, pandas and R's read.csv read without options. Numbers
// by numtext; NaN an empty cell; +-Inf "inf" / "-inf" (empty with null set);
// booleans true / false; text quoted where it holds a comma, quote, line end or
// edge blank, made valid UTF-8 as in the JSON.
class Csv {
 public:
  Csv(std::ostream& out, std::vector<std::string> columns, bool nonfinitenull);
  Csv& num(double v);
  Csv& integer(long long v);
  Csv& text(std::string_view s);
  Csv& raw(std::string_view s);  // a cell already written as a number (an identifier)
  Csv& boolean(bool b);
  Csv& empty();
  void end();  // ends the row; throws std::logic_error on a wrong cell count

 private:
  void cell(std::string_view s);
  std::ostream& out_;
  size_t ncol_, k_ = 0;
  bool null_;
  std::string line_;
};

}  // namespace zorv::cli

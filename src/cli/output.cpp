/*
 * Gives the commands their means of writing: a descriptor stream that remembers its first write
 * error, a progress bar drawn by a thread of its own, and CSV rows. Bytes gather in the FdBuf
 * buffer and leave through put(), whose stored errno checkoutput() and finishoutput() turn into an
 * OutputError. The bar's updates and its drawing thread share one mutex, and done() stops the
 * thread before the destructor joins it. A Csv collects a row in memory and passes it on in end().
 */
#include "cli/output.hpp"

#include <cstdlib>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "cli/json.hpp"

namespace zorv::cli {

OutputError::OutputError(const std::string& reason) : std::runtime_error("cannot write the output: " + reason) {}

bool FdBuf::put(const char* s, size_t n) {
  while (n > 0 && error_ == 0) {
    // A write may take part of the bytes, so the loop moves on by w: 4096 taken of 10000 leave
    // 5904 for the next turn. EINTR repeats the call, and a return of 0 counts as EIO because
    // errno is not set then.
    const ssize_t w = ::write(fd_, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? errno : EIO;
      break;
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
  return error_ == 0;
}

int FdBuf::sync() {
  if (closed_) return error_ == 0 ? 0 : -1;
  const bool ok = put(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buf_, buf_ + sizeof buf_);
  return ok ? 0 : -1;
}

FdBuf::int_type FdBuf::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdBuf::xsputn(const char* s, std::streamsize n) {
  if (error_ != 0 || closed_) return 0;
  if (n <= epptr() - pptr()) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (sync() != 0 || !put(s, static_cast<size_t>(n))) return 0;
  return n;
}

bool FdBuf::close() {
  if (closed_) return error_ == 0;
  // The flush has to come before closed_ is set, since sync() writes nothing once it is. A close
  // error is kept only after a good flush, so that the first error stays.
  const bool flushed = sync() == 0;
  closed_ = true;
  if (::close(fd_) != 0 && flushed && errno != EINTR) error_ = errno;
  return error_ == 0;
}

namespace {
std::string reasonof(std::ostream& out) {
  if (auto* b = dynamic_cast<FdBuf*>(out.rdbuf()); b && b->error() != 0) return std::strerror(b->error());
  return "the stream failed";
}
}  // namespace

void checkoutput(std::ostream& out) {
  if (!out) throw OutputError(reasonof(out));
}

void finishoutput(std::ostream& out) {
  out.flush();
  checkoutput(out);
  if (auto* b = dynamic_cast<FdBuf*>(out.rdbuf()); b && !b->close()) throw OutputError(reasonof(out));
}

// The bar shows after the work has run this long: 1 s, or ZORV_PROGRESS_DELAY_MS
// (0 to 60000; the tests show it at once, whatever the machine's speed).
std::chrono::milliseconds progressdelay() {
  if (const char* v = std::getenv("ZORV_PROGRESS_DELAY_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    // Empty text, a tail as in 500ms and values out of range, the overflow result of strtol among
    // them, give the 1 s.
    if (end != v && *end == '\0' && ms >= 0 && ms <= 60000) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(1);
}

ProgressBar::ProgressBar(std::ostream& err, bool terminal)
    : err_(err), terminal_(terminal), start_(std::chrono::steady_clock::now()) {
  if (!terminal_) return;
  const auto delay = progressdelay();
  // A delay of 0 gives a tick of 10 ms, the usual 1000 ms one of 200 ms.
  const auto tick = std::clamp(delay, std::chrono::milliseconds(10), std::chrono::milliseconds(200));
  drawer_ = std::thread([this, delay, tick] {
    std::unique_lock lock(m_);
    while (!stop_) {
      wake_.wait_for(lock, tick);
      // The wait gives up the lock, so done() may have run meanwhile; without the second look at
      // stop_ the bar would come back after it was wiped.
      if (!stop_ && any_ && std::chrono::steady_clock::now() - start_ >= delay) draw();
    }
  });
}

ProgressBar::~ProgressBar() {
  done();
  if (drawer_.joinable()) drawer_.join();
}

void ProgressBar::update(const std::string& label, double fraction) {
  if (!terminal_) return;
  std::lock_guard lock(m_);
  if (stop_) return;
  label_ = label;
  // NaN would pass through the clamp, and a fraction above 1 would make the blank count in draw()
  // negative, which is huge as size_t.
  fraction_ = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  any_ = true;
}

// Under the lock.
void ProgressBar::draw() {
  const int width = 30, filled = static_cast<int>(fraction_ * width);
  err_ << "\rzorv: " << label_.substr(0, 40) << " [" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(width - filled), ' ') << "] " << static_cast<int>(fraction_ * 100)
       << "%\x1b[K" << std::flush;
  shown_ = true;
}

void ProgressBar::done() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    if (shown_) err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
  }
  wake_.notify_all();
}

std::string numtext(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // Below 2^53 the cast to long long is exact: 3.0 gives 3, and -0.0 gives 0 without its sign.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return {buf, r.ptr};
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, r.ptr};
}

Csv::Csv(std::ostream& out, std::vector<std::string> columns, bool nonfinitenull)
    : out_(out), ncol_(columns.size()), null_(nonfinitenull) {
  for (const auto& c : columns) text(c);
  end();
}

void Csv::cell(std::string_view s) {
  if (k_++ > 0) line_ += ',';
  line_ += s;
}

Csv& Csv::num(double v) {
  if (std::isnan(v) || (null_ && std::isinf(v))) return empty();
  cell(numtext(v));
  return *this;
}

Csv& Csv::integer(long long v) {
  cell(std::to_string(v));
  return *this;
}

Csv& Csv::text(std::string_view s) {
  const std::string u = jstr(s).get<std::string>();
  // In the quoted form each inner quote is doubled: a"b becomes "a""b".
  const bool quote = u.find_first_of(",\"\r\n") != std::string::npos ||
                     (!u.empty() && (u.front() == ' ' || u.back() == ' ' || u.front() == '\t' || u.back() == '\t'));
  if (!quote) {
    cell(u);
    return *this;
  }
  std::string q = "\"";
  for (char c : u) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  cell(q);
  return *this;
}

Csv& Csv::raw(std::string_view s) {
  cell(s);
  return *this;
}

Csv& Csv::boolean(bool b) {
  cell(b ? "TRUE" : "FALSE");  // read as booleans by pandas and as logicals by R
  return *this;
}

Csv& Csv::empty() {
  cell("");
  return *this;
}

void Csv::end() {
  // The check precedes the write, so a row of the wrong length does not reach the stream.
  if (k_ != ncol_) throw std::logic_error("CSV row of " + std::to_string(k_) + " cells, not " + std::to_string(ncol_));
  line_ += '\n';
  out_ << line_;
  line_.clear();
  k_ = 0;
}

}  // namespace zorv::cli

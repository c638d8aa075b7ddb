/*
 * Formats numbers by switching the calling thread to the C locale around vsnprintf, so other
 * threads keep their own locale.
 */
#include "shell/cnumber.hpp"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace zorv {

namespace {

// The C locale for this thread for the life of the object; the previous one after.
class CLocale {
 public:
  // If newlocale fails, old_ stays null: nothing is switched or restored.
  CLocale() : old_(c() ? ::uselocale(c()) : nullptr) {}
  ~CLocale() {
    if (old_) ::uselocale(old_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  static locale_t c() {
    static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
  }
  locale_t old_;
};

}  // namespace

int csnprintf(char* buf, size_t size, const char* format, ...) {
  const CLocale pinned;
  va_list ap;
  va_start(ap, format);
  // n is the full length needed, even when size cuts the text.
  const int n = std::vsnprintf(buf, size, format, ap);
  va_end(ap);
  return n;
}

std::string cnum(double x) {
  // Six significant digits need at most 13 characters, as in -1.23457e-308.
  char buf[32];
  csnprintf(buf, sizeof buf, "%g", x);
  return buf;
}

std::string cnums(const std::vector<double>& v) {
  std::string s;
  for (double x : v) s += (s.empty() ? "" : ", ") + cnum(x);
  return s;
}

}  // namespace zorv

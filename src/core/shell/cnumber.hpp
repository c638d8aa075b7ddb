// Numbers written with a decimal point whatever the process locale (a toolkit
// sets it from the environment at start): snprintf in the C locale, per thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zorv {

int csnprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// %g with a point, for messages: 1.1, 0.5, -1e+300.
std::string cnum(double x);
// The numbers with cnum, separated by ", ".
std::string cnums(const std::vector<double>& v);

}  // namespace zorv

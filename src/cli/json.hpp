// A small JSON writer for the batch face: full precision, NaN as null, text
// escaped and made valid UTF-8 whatever bytes a data file holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::cli {

std::string jnum(double v);
std::string jstr(std::string_view s);
std::string jbool(bool b);
std::string jarr(const std::vector<std::string>& items);

// Builds an object field by field, in insertion order.
class JObject {
 public:
  JObject& add(std::string_view key, const std::string& json);
  std::string str() const { return body_ + "}"; }

 private:
  std::string body_ = "{";
};

}  // namespace zorv::cli

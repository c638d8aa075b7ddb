// USGS peak files: NWIS RDB and WATSTORE cards.

#include "records/lines.hpp"
#include "records/read.hpp"

namespace zorv::records {

Collection read_rdb(std::string_view, const std::string&) { throw LoadError("RDB peak files are not read yet"); }
Collection read_watstore(std::string_view, const std::string&) {
  throw LoadError("WATSTORE peak files are not read yet");
}

}  // namespace zorv::records

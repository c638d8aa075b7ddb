// Files that are whole or absent: the text goes to a temporary file in the
// target's folder (".<name>.zorv-save-XXXXXX", locked while it is written), is
// flushed to the disk and checked (close included), and is renamed over the
// target only when complete. Temporary files of the same target that a killed
// write left behind are removed by the next write.
#pragma once

#include <string>
#include <string_view>

namespace zorv {

struct WriteResult {
  bool ok = false;
  std::string path;     // the file written: the target a symbolic link points to
  std::string reason;   // why not, when !ok
  bool inplace = false; // ok, but written over the old file: the folder takes no new file
};

enum class InPlace { refuse, allow };

// Writes text as the whole content of path. A symbolic link is followed; a
// read-only target or one that is not a regular file is refused, untouched.
// A replaced file keeps its permission bits, and when root replaces it, its
// owner and group.
// A failure removes the temporary file and leaves an old file as it was. With
// InPlace::allow, a writable file in a folder that takes no new file is
// overwritten directly (not atomic: then inplace is set).
WriteResult writewhole(const std::string& path, std::string_view text, InPlace mode = InPlace::refuse);

}  // namespace zorv

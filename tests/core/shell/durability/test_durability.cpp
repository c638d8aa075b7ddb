// The order of a save on the disk: the temporary file's data is flushed
// (fsync) before the rename makes it the target, and the folder after it.
// fsync and rename are wrapped at link time (-Wl,--wrap) and log each call.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "shell/wholefile.hpp"

namespace {

struct Call {
  std::string what, path, to;
};
std::vector<Call> calls;

std::string fdpath(int fd) {
  char buf[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __wrap_fsync(int fd) {
  calls.push_back({"fsync", fdpath(fd), ""});
  return __real_fsync(fd);
}
int __wrap_rename(const char* from, const char* to) {
  calls.push_back({"rename", from, to});
  return __real_rename(from, to);
}
}

namespace fs = std::filesystem;

TEST(Durability, TheDataIsOnTheDiskBeforeTheRenameAndTheFolderAfter) {
  std::string tmpl = (fs::temp_directory_path() / "zorv-durable-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = fs::canonical(tmpl), target = dir / "report.zrv";
  std::ofstream(target) << "old\n";
  calls.clear();
  const zorv::WriteResult w = zorv::writewhole(target.string(), "new\n");
  ASSERT_TRUE(w.ok) << w.reason;

  // One rename, from a recognisable temporary file beside the target.
  size_t renamed = calls.size();
  for (size_t k = 0; k < calls.size(); ++k)
    if (calls[k].what == "rename") {
      EXPECT_EQ(renamed, calls.size()) << "a second rename";
      renamed = k;
    }
  ASSERT_LT(renamed, calls.size());
  const Call& r = calls[renamed];
  EXPECT_EQ(r.to, target.string());
  EXPECT_TRUE(std::regex_match(r.path, std::regex(dir.string() + "/\\.report\\.zrv\\.zorv-save-......"))) << r.path;

  bool databefore = false, folderafter = false;
  for (size_t k = 0; k < calls.size(); ++k) {
    if (calls[k].what != "fsync") continue;
    if (k < renamed && calls[k].path == r.path) databefore = true;
    if (k > renamed && calls[k].path == dir.string()) folderafter = true;
  }
  EXPECT_TRUE(databefore) << "the temporary file was not flushed before the rename";
  EXPECT_TRUE(folderafter) << "the folder was not flushed after the rename";
  fs::remove_all(dir);
}

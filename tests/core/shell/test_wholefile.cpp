// Saving whole or not at all: symbolic links, read-only targets and folders,
// and numbers with a point whatever the C library's locale.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/cnumber.hpp"
#include "shell/report.hpp"
#include "shell/wholefile.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zorv-whole-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    ::chmod((dir_ / "locked").c_str(), 0755);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  size_t count() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(WholeFile, SaveThroughSymbolicLinksReplacesTheFileTheyPointTo) {
  fs::create_directory(dir_ / "real");
  spit(dir_ / "real" / "report.zrv", "old\n");
  fs::create_symlink("real/report.zrv", dir_ / "hop");      // relative
  fs::create_symlink(dir_ / "hop", dir_ / "link.zrv");      // absolute, to a link
  const SaveResult r = savereport((dir_ / "link.zrv").string(), {"new", "text"});
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(slurp(dir_ / "real" / "report.zrv"), "new\ntext\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.zrv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
  EXPECT_EQ(fs::canonical(r.path), fs::canonical(dir_ / "real" / "report.zrv"));
  EXPECT_EQ(count(), 3u);
  // A dangling link gets its file created where it points.
  fs::create_symlink("made.zrv", dir_ / "dangling.zrv");
  ASSERT_TRUE(savereport((dir_ / "dangling.zrv").string(), {"x"}).ok);
  EXPECT_EQ(slurp(dir_ / "made.zrv"), "x\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.zrv"));
  // A loop of links is refused.
  fs::create_symlink("loop2.zrv", dir_ / "loop1.zrv");
  fs::create_symlink("loop1.zrv", dir_ / "loop2.zrv");
  EXPECT_FALSE(savereport((dir_ / "loop1.zrv").string(), {"x"}).ok);
}

TEST_F(WholeFile, ReadOnlyReportIsRefusedAndLeftAlone) {
  const fs::path target = dir_ / "report.zrv";
  spit(target, "keep\n");
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  const SaveResult r = savereport(target.string(), {"new"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason, "the file is read-only");
  EXPECT_EQ(slurp(target), "keep\n");
  EXPECT_EQ(count(), 1u);
  // Through a link as well.
  fs::create_symlink(target, dir_ / "link.zrv");
  EXPECT_FALSE(savereport((dir_ / "link.zrv").string(), {"new"}).ok);
  EXPECT_EQ(slurp(target), "keep\n");
}

// In a folder that takes no new file, a writable report is written in place
// with a notice, and a new name fails with nothing created. Root ignores folder
// permissions, so as root the saves run in a child that drops to "nobody".
TEST_F(WholeFile, ReadOnlyFolderWritesAWritableReportInPlaceAndSaysSo) {
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  spit(locked / "report.zrv", std::string(3000, 'o') + "\n");
  ASSERT_EQ(::chmod((locked / "report.zrv").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(10);
    const SaveResult r = savereport((locked / "report.zrv").string(), {"short"});
    if (!r.ok) std::_Exit(11);
    if (r.notice.find("could not be made atomic") == std::string::npos) std::_Exit(12);
    const SaveResult fresh = savereport((locked / "other.zrv").string(), {"x"});
    if (fresh.ok || fresh.reason != std::strerror(EACCES)) std::_Exit(13);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
  EXPECT_EQ(slurp(locked / "report.zrv"), "short\n");  // shorter text: the rest cut off
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), {}), 1);
}

TEST_F(WholeFile, TargetsThatAreNotRegularFilesAreRefused) {
  EXPECT_FALSE(writewhole("", "x").ok);
  EXPECT_FALSE(writewhole(dir_.string() + "/", "x").ok);
  EXPECT_EQ(writewhole(dir_.string(), "x").reason, std::strerror(EISDIR));
  EXPECT_EQ(writewhole("/dev/null", "x").reason, "not a regular file");
  EXPECT_EQ(count(), 0u);
}

// A write killed before its rename leaves ".<name>.zorv-save-XXXXXX": the next
// write of the same target removes it, and nothing else (another target's,
// one that a write under way holds locked, one that is not a file).
TEST_F(WholeFile, StaleTemporaryFilesOfTheTargetGoOnTheNextWrite) {
  spit(dir_ / ".report.zrv.zorv-save-k9Xb2Q", std::string(5000, 'x'));  // killed write
  spit(dir_ / ".report.zrv.zorv-save-busy01", "in progress");
  spit(dir_ / ".other.zrv.zorv-save-k9Xb2Q", "another target's");
  spit(dir_ / ".report.zrv.zorv-save-toolong1", "not of the pattern");
  fs::create_directory(dir_ / ".report.zrv.zorv-save-adir00");
  const int held = ::open((dir_ / ".report.zrv.zorv-save-busy01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const WriteResult w = writewhole((dir_ / "report.zrv").string(), "new\n");
  ::close(held);
  ASSERT_TRUE(w.ok) << w.reason;
  EXPECT_EQ(slurp(dir_ / "report.zrv"), "new\n");
  EXPECT_FALSE(fs::exists(dir_ / ".report.zrv.zorv-save-k9Xb2Q"));
  for (const char* kept : {".report.zrv.zorv-save-busy01", ".other.zrv.zorv-save-k9Xb2Q",
                           ".report.zrv.zorv-save-toolong1", ".report.zrv.zorv-save-adir00"})
    EXPECT_TRUE(fs::exists(dir_ / kept)) << kept;
  EXPECT_EQ(count(), 5u);  // the target and the four kept
}

// Root replacing a file of another user gives it back to that user, group
// and mode included.
TEST_F(WholeFile, RootKeepsTheOwnerOfAReplacedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
  const fs::path target = dir_ / "theirs.zrv";
  spit(target, "old\n");
  ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const WriteResult w = writewhole(target.string(), "new\n");
  ASSERT_TRUE(w.ok) << w.reason;
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(slurp(target), "new\n");
}

// The numbers of the report with a point while the C library's numeric locale
// writes a comma (a locale built for the test into a folder of its own).
TEST(CNumber, APointInADecimalCommaLocale) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_loc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  ::setenv("LOCPATH", dir.c_str(), 1);
  if (std::system(cmd.c_str()) != 0 || !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no decimal-comma locale could be built (localedef and the locales package)";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", 2.5);
  EXPECT_STREQ(buf, "2,50");  // the locale is in force
  EXPECT_EQ(kformat("N = %d,Mean = %.2f, L2 = %.2f %e %g", {60.0, 15.2412, 2.96, 1234.5, 0.125}),
            "N = 60,Mean = 15.24, L2 = 2.96 1.234500e+03 0.125");
  EXPECT_EQ(cnums({0.5, 1.1, -1e300}), "0.5, 1.1, -1e+300");
  std::snprintf(buf, sizeof buf, "%.2f", 2.5);
  EXPECT_STREQ(buf, "2,50");  // and still is afterwards
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zorv

#include "shell/wholefile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zorv {

namespace {

WriteResult failure(const std::string& path, const std::string& reason) {
  WriteResult r;
  r.path = path;
  r.reason = reason;
  return r;
}

std::string folderof(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is none).
bool resolve(std::string& path, int& err) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) {
      err = errno;
      return false;
    }
    link.resize(static_cast<size_t>(n));
    path = link.front() == '/' ? link : folderof(path) + "/" + link;
  }
  err = ELOOP;
  return false;
}

bool writeall(int fd, std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Flushes to the disk and closes; false with errno set when either fails.
bool finish(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  return ::close(fd) == 0;
}

std::string nameof(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files of a target: ".<name>.zorv-save-XXXXXX" beside it.
constexpr std::string_view tag = ".zorv-save-";
std::string tempprefix(const std::string& path) { return "." + nameof(path) + std::string(tag); }

// Temporary files of this target that a write killed before its rename left
// behind: ours, regular, and not locked by a write under way (every write
// holds a lock on its temporary file until the rename).
void removestale(const std::string& path) {
  const std::string folder = folderof(path), prefix = tempprefix(path);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string full = folder + "/" + name;
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(full.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// A new temporary file for path, locked; -1 with errno set when none can be made.
int maketemp(const std::string& path, std::string& tmp) {
  for (int tries = 0; tries < 5; ++tries) {
    tmp = folderof(path) + "/" + tempprefix(path) + "XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0 && errno == ENAMETOOLONG) {
      // A name at the length limit has no room for the tag.
      tmp = folderof(path) + "/" + std::string(tag) + "XXXXXX";
      fd = ::mkstemp(tmp.data());
    }
    if (fd < 0) return -1;
    // The lock, and then a check that a cleaner did not take the file
    // between its creation and the lock.
    struct stat a {}, b {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &a) == 0 && ::stat(tmp.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// The folder's entry of a renamed file made durable (a folder that cannot be
// flushed, as some file systems have, is left as it is).
void syncfolder(const std::string& path) {
  const int fd = ::open(folderof(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

WriteResult overwrite(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failure(path, std::strerror(errno));
  const std::string damaged = "; it was being written in place (its folder takes no new file) and may be incomplete";
  if (!writeall(fd, text) || ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    const int e = errno;
    ::close(fd);
    return failure(path, std::strerror(e) + damaged);
  }
  if (!finish(fd)) return failure(path, std::strerror(errno) + damaged);
  WriteResult r;
  r.ok = r.inplace = true;
  r.path = path;
  return r;
}

}  // namespace

WriteResult writewhole(const std::string& chosen, std::string_view text, InPlace mode) {
  std::string path = chosen;
  if (path.empty()) return failure(path, std::strerror(ENOENT));
  if (path.back() == '/') return failure(path, std::strerror(EISDIR));
  int err = 0;
  if (!resolve(path, err)) return failure(path, std::strerror(err));

  // A file being replaced keeps its permission bits; a new one gets 0666 less the umask.
  mode_t perms;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return failure(path, std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return failure(path, "not a regular file");
    // The mode bits count even for a user whom the system would let write.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
      return failure(path, "the file is read-only");
    perms = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    perms = 0666 & ~mask;
  }

  removestale(path);
  std::string tmp;
  int fd = maketemp(path, tmp);
  if (fd < 0) {
    const int e = errno;
    if (exists && mode == InPlace::allow && (e == EACCES || e == EPERM)) return overwrite(path, text);
    return failure(path, std::strerror(e));
  }
  auto abandon = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return failure(path, std::strerror(e));
  };
  // Root replacing another user's file keeps its owner and group (before
  // the mode: a change of owner clears the set-id bits).
  if (exists && ::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != ::getegid()) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0)
    return abandon(errno);
  if (::fchmod(fd, perms) != 0) return abandon(errno);
  if (!writeall(fd, text)) return abandon(errno);
  const bool closed = finish(fd);
  fd = -1;
  if (!closed) return abandon(errno);
  // The data is on the disk (finish) before the rename makes it the target.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
  syncfolder(path);

  WriteResult r;
  r.ok = true;
  r.path = path;
  return r;
}

}  // namespace zorv

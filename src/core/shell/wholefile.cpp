#include "shell/wholefile.hpp"

#include <fcntl.h>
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

  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0 && errno == ENAMETOOLONG) {
    // A name at the length limit has no room for the suffix.
    tmp = folderof(path) + "/.zorv.XXXXXX";
    fd = ::mkstemp(tmp.data());
  }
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
  if (::fchmod(fd, perms) != 0) return abandon(errno);
  if (!writeall(fd, text)) return abandon(errno);
  const bool closed = finish(fd);
  fd = -1;
  if (!closed) return abandon(errno);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);

  WriteResult r;
  r.ok = true;
  r.path = path;
  return r;
}

}  // namespace zorv

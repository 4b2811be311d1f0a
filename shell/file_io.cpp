#include "file_io.hpp"

#include "file_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rtv {

namespace {
std::string system_error_text(const std::filesystem::path& path, int err) {
  return "failed to access " + path.string() + ": " + std::strerror(err);
}

Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// A folder we may not add files to can still hold a target we may write:
// then the file is rewritten in place, as a plain open-truncate-write does.
Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes, int mkstemp_errno) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Error(system_error_text(path, mkstemp_errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error(system_error_text(path, mkstemp_errno));
  }
  auto written = write_all(fd, bytes);
  int err = written ? (::fsync(fd) == 0 ? 0 : errno) : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return Error(system_error_text(path, err));
  return {};
}

}  // namespace

Result<void> write_file_atomic(const FileScope& scope, const std::filesystem::path& requested,
                               std::string_view bytes) {
  auto target = scope.save_target(requested);
  if (!target) return Error(target.error());
  const auto& path = *target;
  auto dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    int err = errno;
    if (err == EACCES || err == EPERM) return write_in_place(path, bytes, err);
    return Error(system_error_text(path, err));
  }

  auto fail = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Error(system_error_text(path, err));
  };

  // mkstemp makes 0600; give the file the mode a plain create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) return fail(errno);

  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Error(system_error_text(path, err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Error(system_error_text(path, err));
  }
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes, ReadFailure* why) {
  auto fail = [&](ReadFailure::Kind kind, int err) -> Result<std::string> {
    if (why) *why = {kind, err};
    return Error(system_error_text(path, err));
  };
  // Non-blocking, so that opening a pipe returns at once; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(ReadFailure::Kind::system, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(ReadFailure::Kind::system, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ReadFailure::Kind::not_a_file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return fail(ReadFailure::Kind::too_large, EFBIG);
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(ReadFailure::Kind::system, err);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return fail(ReadFailure::Kind::too_large, EFBIG);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace rtv

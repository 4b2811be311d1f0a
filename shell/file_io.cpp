/*
 * Reads and writes whole files and reports failures as Result values. A write goes through a
 * PendingOutput, which is opened for the scope's target, filled and then committed. A read opens
 * the file first and examines the open descriptor, so the type and size it tests belong to the
 * very file it reads.
 */
#include "file_io.hpp"

#include "file_scope.hpp"
#include "output_file.hpp"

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
}  // namespace

Result<void> write_file_atomic(const FileScope& scope, const std::filesystem::path& requested,
                               std::string_view bytes) {
  auto output = PendingOutput::open_for(scope, requested);
  if (!output) return Error(output.error());
  if (const int err = write_all(output->fd(), bytes); err != 0) return refuse(system_error_text(requested, err));
  // An empty target marks bytes staged away from their destination, which commit_to has to place
  // there; otherwise commit finishes beside the target.
  return output->target().empty() ? output->commit_to(scope, requested) : output->commit();
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes, ReadFailure* why) {
  auto fail = [&](ReadFailure::Kind kind, int err) -> Result<std::string> {
    if (why) *why = {kind, err};
    return refuse(system_error_text(path, err));
  };
  // Non-blocking, so that opening a pipe returns at once; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(ReadFailure::Kind::system, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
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
    // Tested before appending, so out never exceeds max_bytes: with a limit of 10 and 8 bytes
    // held, a read of 3 is refused.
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

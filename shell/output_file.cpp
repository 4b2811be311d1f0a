#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <utility>

namespace rtv {

namespace fs = std::filesystem;

namespace {
std::string system_error_text(const fs::path& path, int err) {
  return "failed to access " + path.string() + ": " + std::strerror(err);
}

// mkstemp makes 0600; give the file the mode a plain create would, or the
// mode of the file it replaces.
bool take_mode_of(int fd, const fs::path& target) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat existing {};
  if (!target.empty() && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  return ::fchmod(fd, mode) == 0;
}

bool copy_all(int from, int to) {
  off_t in = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(from, &in, to, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;
  }
  // Kernels or file systems without copy_file_range: plain reads and writes.
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), in);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += n;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}
}  // namespace

PendingOutput::PendingOutput(int fd, fs::path temporary, fs::path target)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    abandon();
    fd_ = std::exchange(other.fd_, -1);
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
  }
  return *this;
}

PendingOutput::~PendingOutput() { abandon(); }

Result<PendingOutput> PendingOutput::open(const FileScope& scope, const fs::path& requested) {
  auto target = scope.save_target(requested);
  if (!target) return Error(target.error());
  fs::path dir = target->parent_path();
  std::string tmpl = (dir / ("." + target->filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Error(system_error_text(*target, errno));
  PendingOutput out(fd, tmpl, *target);
  if (!take_mode_of(fd, *target)) return Error(system_error_text(*target, errno));
  return out;
}

Result<PendingOutput> PendingOutput::open_staged(const fs::path& dir) {
  if (dir.empty()) return Error("no folder for staged outputs");
  std::string tmpl = (dir / ".output.XXXXXX").string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Error(system_error_text(dir, errno));
  return PendingOutput(fd, tmpl, {});
}

Result<void> PendingOutput::commit_to(const FileScope& scope, const fs::path& requested) {
  if (fd_ < 0) return Error("the output is no longer open: " + requested.string());
  auto resolved = scope.save_target(requested);
  if (!resolved) {
    abandon();
    return Error(resolved.error());
  }
  const fs::path& target = *resolved;
  if (::fsync(fd_) != 0 || !take_mode_of(fd_, target)) {
    const int err = errno;
    abandon();
    return Error(system_error_text(target, err));
  }
  if (::rename(temporary_.c_str(), target.c_str()) == 0) {
    temporary_.clear();
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) return Error(system_error_text(target, errno));
    return {};
  }
  if (errno != EXDEV) {
    const int err = errno;
    abandon();
    return Error(system_error_text(target, err));
  }
  // Another file system: a copy beside the target, then the usual rename.
  auto beside = PendingOutput::open(scope, target);
  if (!beside) {
    abandon();
    return Error(beside.error());
  }
  const bool copied = copy_all(fd_, beside->fd_);
  const int err = errno;
  abandon();
  if (!copied) return Error(system_error_text(target, err));
  return beside->commit();
}

Result<void> PendingOutput::commit() {
  if (fd_ < 0) return Error("the output is no longer open: " + target_.string());
  if (::fsync(fd_) != 0) {
    const int err = errno;
    abandon();
    return Error(system_error_text(target_, err));
  }
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary_.c_str());
    return Error(system_error_text(target_, err));
  }
  temporary_.clear();
  return {};
}

void PendingOutput::abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

Result<PendingOutputs::Opened> PendingOutputs::keep(Result<PendingOutput> output) {
  if (!output) return Error(output.error());
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  const int fd = output->fd();
  outputs_.emplace(id, std::move(*output));
  return Opened{id, fd};
}

Result<PendingOutputs::Opened> PendingOutputs::open_staged() {
  return keep(PendingOutput::open_staged(scope_.directories().local_data));
}

Result<PendingOutput> PendingOutputs::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = outputs_.find(id);
  if (it == outputs_.end()) return Error("no such output: " + std::to_string(id));
  PendingOutput output = std::move(it->second);
  outputs_.erase(it);
  return output;
}

// Syncing can take a while: not under the lock.
Result<void> PendingOutputs::commit_to(std::uint64_t id, const fs::path& target) {
  auto output = take(id);
  if (!output) return Error(output.error());
  return output->commit_to(scope_, target);
}

void PendingOutputs::abandon(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  outputs_.erase(id);
}

void PendingOutputs::abandon_all() {
  std::lock_guard lock(mutex_);
  outputs_.clear();
}

std::size_t PendingOutputs::open_count() const {
  std::lock_guard lock(mutex_);
  return outputs_.size();
}

}  // namespace rtv

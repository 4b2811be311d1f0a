#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace rtv {

namespace fs = std::filesystem;

namespace {
std::string system_error_text(const fs::path& path, int err) {
  return "failed to access " + path.string() + ": " + std::strerror(err);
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

Result<PendingOutput> PendingOutput::open(const FileScope& scope, const fs::path& target) {
  if (!target.is_absolute() || !scope.allows(target)) return Error("forbidden path: " + target.string());
  fs::path dir = target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Error(system_error_text(target, errno));
  PendingOutput out(fd, tmpl, target);
  // mkstemp makes 0600; give the file the mode a plain create would, or the
  // mode of the file it replaces.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) return Error(system_error_text(target, errno));
  return out;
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

Result<PendingOutputs::Opened> PendingOutputs::open(const fs::path& target) {
  auto output = PendingOutput::open(scope_, target);
  if (!output) return Error(output.error());
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  const int fd = output->fd();
  outputs_.emplace(id, std::move(*output));
  return Opened{id, fd};
}

Result<void> PendingOutputs::commit(std::uint64_t id) {
  std::optional<PendingOutput> output;
  {
    std::lock_guard lock(mutex_);
    auto it = outputs_.find(id);
    if (it == outputs_.end()) return Error("no such output: " + std::to_string(id));
    output.emplace(std::move(it->second));
    outputs_.erase(it);
  }
  // Syncing can take a while: not under the lock.
  return output->commit();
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

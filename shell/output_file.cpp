#include "output_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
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

// A rename is only durable once its folder is synced too. File systems that
// cannot sync a folder say so with EINVAL and the like; only a real write
// error fails the save.
Result<void> sync_folder_of(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0 && (err == EIO || err == ENOSPC || err == EDQUOT)) return refuse(system_error_text(dir, err));
  return {};
}

// The folder refuses a new entry (a temporary file or a rename into it).
bool refused_by_folder(int err) { return err == EACCES || err == EPERM; }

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
// The folder takes no new file but the file in it may be changed: the staged
// result, whole and synced, is copied over it. Its space is taken first, so a
// full disk refuses the save before the old bytes are touched.
Result<void> overwrite_in_place(int from, const fs::path& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refuse(system_error_text(target, errno));
  struct stat st {}, source {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstat(from, &source) != 0) {
    const int err = errno ? errno : EINVAL;
    ::close(fd);
    return refuse(system_error_text(target, err));
  }
  auto fail = [&](int err) -> Result<void> {
    ::close(fd);
    return refuse(system_error_text(target, err));
  };
  if (source.st_size > 0 && ::fallocate(fd, 0, 0, source.st_size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    return fail(errno);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0 || !copy_all(from, fd)) return fail(errno);
  if (::ftruncate(fd, source.st_size) != 0 || ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return refuse(system_error_text(target, errno));
  return {};
}

// A staged output is locked for as long as any process holds it (the lock
// goes with the descriptor handed to the web process). A start that finds an
// unlocked one knows that whoever wrote it has gone.
constexpr std::string_view kStagedPrefix = ".output.";
}  // namespace

Result<void> remove_abandoned_outputs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? Result<void>{} : refuse(system_error_text(dir, ec.value()));
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with(kStagedPrefix)) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(entry.path().c_str());
    }
    ::close(fd);
  }
  return {};
}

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

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

Result<PendingOutput> PendingOutput::open(const FileScope& scope, const fs::path& requested, int* why) {
  auto target = scope.save_target(requested);
  if (!target) return Error(target.error());
  fs::path dir = target->parent_path();
  std::string tmpl = (dir / ("." + target->filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = errno;
    return refuse(system_error_text(*target, errno));
  }
  PendingOutput out(fd, tmpl, *target);
  if (!take_mode_of(fd, *target)) return refuse(system_error_text(*target, errno));
  return out;
}

Result<PendingOutput> PendingOutput::open_staged(const fs::path& dir) {
  if (dir.empty()) return refuse("no folder for staged outputs");
  for (;;) {
    std::string tmpl = (dir / (std::string(kStagedPrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return refuse(system_error_text(dir, errno));
    PendingOutput out(fd, tmpl, {});
    // Another start may have taken the file for abandoned before it was
    // locked; then it is gone (no links left) and a new one is made.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) return refuse(system_error_text(dir, errno));
    if (st.st_nlink > 0) return out;
    out.temporary_.clear();
  }
}

Result<PendingOutput> PendingOutput::open_for(const FileScope& scope, const fs::path& target) {
  int why = 0;
  auto output = open(scope, target, &why);
  if (!output && (why == EACCES || why == EPERM)) return open_staged(scope.directories().local_data);
  return output;
}

Result<void> PendingOutput::commit_to(const FileScope& scope, const fs::path& requested) {
  if (fd_ < 0) return refuse("the output is no longer open: " + requested.string());
  auto resolved = scope.save_target(requested);
  if (!resolved) {
    abandon();
    return Error(resolved.error());
  }
  const fs::path& target = *resolved;
  if (::fsync(fd_) != 0 || !take_mode_of(fd_, target)) {
    const int err = errno;
    abandon();
    return refuse(system_error_text(target, err));
  }
  if (::rename(temporary_.c_str(), target.c_str()) == 0) {
    temporary_.clear();
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) return refuse(system_error_text(target, errno));
    return sync_folder_of(target);
  }
  int err = errno;
  if (err == EXDEV) {
    // Another file system: a copy beside the target, then the usual rename.
    auto beside = PendingOutput::open(scope, target, &err);
    if (beside) {
      const bool copied = copy_all(fd_, beside->fd_);
      err = errno;
      abandon();
      if (!copied) return refuse(system_error_text(target, err));
      return beside->commit();
    }
  }
  if (refused_by_folder(err)) {
    auto written = overwrite_in_place(fd_, target);
    abandon();
    return written;
  }
  abandon();
  return refuse(system_error_text(target, err));
}

Result<void> PendingOutput::commit() {
  if (fd_ < 0) return refuse("the output is no longer open: " + target_.string());
  if (::fsync(fd_) != 0) {
    const int err = errno;
    abandon();
    return refuse(system_error_text(target_, err));
  }
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return refuse(system_error_text(target_, err));
  }
  temporary_.clear();
  return sync_folder_of(target_);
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

Result<PendingOutputs::Opened> PendingOutputs::open_for(const fs::path& target) {
  return keep(PendingOutput::open_for(scope_, target));
}

Result<PendingOutput> PendingOutputs::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = outputs_.find(id);
  if (it == outputs_.end()) return refuse("no such output: " + std::to_string(id));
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

Result<void> PendingOutputs::append(std::uint64_t id, std::string_view bytes) {
  auto output = take(id);
  if (!output) return Error(output.error());
  if (const int err = write_all(output->fd(), bytes); err != 0) {
    return refuse("failed to write " + output->temporary().string() + ": " + std::strerror(err));
  }
  std::lock_guard lock(mutex_);
  outputs_.emplace(id, std::move(*output));
  return {};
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

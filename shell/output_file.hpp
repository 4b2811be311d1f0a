#pragma once
// Outputs the web process writes through a descriptor the main program opened:
// a temporary file staged in the program's own folder, which replaces the
// target in one step only once the page commits it to the path the save
// dialog answered. Until then the target is untouched; a failure, a cancel or
// a web process that dies leaves neither a partial file nor the temporary one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "file_scope.hpp"
#include "result.hpp"

namespace rtv {

// Writes all of `bytes`, retrying short writes: 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

class PendingOutput {
 public:
  // The scope check stays here, in the main program: only a path the save
  // dialog answered (or another allowed file) can be opened. The output
  // replaces the scope's save target for `target`.
  // `why`, when given, gets the errno of a temporary file that could not be made.
  static Result<PendingOutput> open(const FileScope& scope, const std::filesystem::path& target, int* why = nullptr);
  // An output whose target is named only when it is committed (the result is
  // made before the save dialog answers): its temporary file lies in `dir`.
  static Result<PendingOutput> open_staged(const std::filesystem::path& dir);
  // An output for `target` beside it, or, when its folder takes no new file,
  // staged in the scope's local data folder; commit_to puts either there.
  static Result<PendingOutput> open_for(const FileScope& scope, const std::filesystem::path& target);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();  // abandons an output never committed

  // The temporary file's descriptor, opened for writing; a copy of it goes
  // to the web process.
  int fd() const { return fd_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }

  // Syncs the written bytes and renames the temporary file over the target.
  Result<void> commit();
  // Commits a staged output to the scope's save target for `target` (a link
  // is followed and stays): moved there when both lie on one file system,
  // else copied beside the target first, so the target still changes in one
  // step. A folder that takes no new file but holds a target that may be
  // changed gets the whole, synced output copied over that file instead.
  // Once this returns, the file and its folder are synced.
  Result<void> commit_to(const FileScope& scope, const std::filesystem::path& target);
  // Closes and removes the temporary file; the target keeps its old bytes.
  void abandon();

 private:
  PendingOutput(int fd, std::filesystem::path temporary, std::filesystem::path target);
  int fd_ = -1;
  std::filesystem::path temporary_;
  std::filesystem::path target_;
};

// Removes the staged outputs in `dir` that no running process holds: those of
// a run that ended without committing or abandoning them.
Result<void> remove_abandoned_outputs(const std::filesystem::path& dir);

// The outputs open during this run, by the number the page refers to them by.
// Thread-safe: opened on the main loop, committed from the worker pool.
class PendingOutputs {
 public:
  explicit PendingOutputs(const FileScope& scope) : scope_(scope) {}

  struct Opened {
    std::uint64_t id;
    int fd;  // owned by the registry; duplicate it to hand it over
  };
  // Staged in the local data directory until committed to a target.
  Result<Opened> open_staged();
  // Beside `target`, as PendingOutput::open_for.
  Result<Opened> open_for(const std::filesystem::path& target);
  Result<void> commit_to(std::uint64_t id, const std::filesystem::path& target);
  // Adds `bytes` at the end of an open output. The output is out of the table
  // while it is written, so a second call for it meanwhile is refused; a
  // failed write abandons it.
  Result<void> append(std::uint64_t id, std::string_view bytes);
  void abandon(std::uint64_t id);
  // The web process went away: nothing it was writing may stay behind.
  void abandon_all();
  std::size_t open_count() const;

 private:
  const FileScope& scope_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, PendingOutput> outputs_;
  Result<Opened> keep(Result<PendingOutput> output);
  Result<PendingOutput> take(std::uint64_t id);
};

}  // namespace rtv

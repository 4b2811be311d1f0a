#pragma once
// Files the desktop hands the program to open: the command line of the first
// start, or of a later start that passed them on to the running window. The
// page takes the latest group once and then reads its files one by one, so
// no answer carries more than one file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_io.hpp"
#include "result.hpp"

namespace rtv {

// Larger files are refused before anything is allocated for them.
inline constexpr std::uint64_t kOpenedFileMaxBytes = kMaxReadBytes;

struct OpenedFileInfo {
  std::string name;  // the file name alone, valid UTF-8
  std::uint64_t size = 0;
  double last_modified_ms = 0;
  std::optional<std::string> error;  // a finished Spanish text when it cannot be opened
};

OpenedFileInfo describe_opened_file(const std::string& path, std::uint64_t max_bytes = kOpenedFileMaxBytes);
// The whole file, refused when it is not a regular file or is over `max_bytes`
// (checked before reading, and again while reading in case it grew).
Result<std::string> read_opened_file(const std::string& path, std::uint64_t max_bytes = kOpenedFileMaxBytes);

// The page's view of a group: {"group": n, "files": [{name, size, lastModified[, error]}]}.
nlohmann::json opened_files_listing(std::uint64_t group, const std::vector<OpenedFileInfo>& files);

// Main thread only.
class OpenedFiles {
 public:
  struct Group {
    std::uint64_t id = 0;
    std::vector<std::string> paths;
  };

  // A newer group replaces one the page has not taken yet: the latest choice wins.
  void arrive(std::vector<std::string> paths);
  // The waiting group, handed out once; it stays readable until the next take.
  std::optional<Group> take();
  // Path of file `index` of the group last taken.
  Result<std::string> path_of(std::uint64_t group, std::uint64_t index) const;

 private:
  std::uint64_t next_id_ = 1;
  std::optional<Group> waiting_;
  std::optional<Group> taken_;
};

}  // namespace rtv

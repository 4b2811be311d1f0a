/*
 * Holds the files handed to the program and describes or reads them, with failures worded for the
 * user. Arriving paths wait as a numbered group until taken; from then on the group's number and a
 * file's index lead back to its path. The listing carries names, sizes and times but no full
 * paths.
 */
#include "opened_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "channel_protocol.hpp"
#include "file_io.hpp"
#include "output_name.hpp"
#include "shared_values.hpp"
#include "with_name.hpp"

namespace rtv {

namespace {

// A path without a last part, such as "/", is shown whole.
std::string display_name(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  return to_valid_utf8(name.empty() ? path : name);
}

// Whole units of 1024 * 1024 bytes, rounded down: 10485760 gives 10.
std::string too_large_text(const std::string& name, std::uint64_t max_bytes) {
  return name + " es demasiado grande para abrirlo (más de " + std::to_string(max_bytes / (1024 * 1024)) + " MB).";
}

std::string stat_error_text(const std::string& name, int err) {
  if (err == ENOENT || err == ENOTDIR) return "No se encontró el archivo " + name + ".";
  if (err == EACCES || err == EPERM) return "No se tiene permiso para leer " + name + ".";
  return shared::with_name(shared::messages::kFileUnreadable, name);
}

}  // namespace

OpenedFileInfo describe_opened_file(const std::string& path, std::uint64_t max_bytes) {
  OpenedFileInfo info;
  info.name = display_name(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    info.error = stat_error_text(info.name, errno);
    return info;
  }
  if (!S_ISREG(st.st_mode)) {
    info.error = info.name + " no es un archivo.";
    return info;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Whole milliseconds: 1 s and 234567890 ns give 1234.
  info.last_modified_ms =
      static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  // A file of exactly max_bytes passes. Size and time stay filled in even when an error is set.
  if (info.size > max_bytes) info.error = too_large_text(info.name, max_bytes);
  else if (::access(path.c_str(), R_OK) != 0) info.error = stat_error_text(info.name, errno);
  return info;
}

Result<std::string> read_opened_file(const std::string& path, std::uint64_t max_bytes) {
  ReadFailure why;
  auto bytes = read_whole_file(path, max_bytes, &why);
  if (bytes) return bytes;
  auto name = display_name(path);
  switch (why.kind) {
    case ReadFailure::Kind::not_a_file: return refuse(name + " no es un archivo.");
    case ReadFailure::Kind::too_large: return refuse(too_large_text(name, max_bytes));
    case ReadFailure::Kind::system: break;
  }
  // Only a system failure gets here, the one kind whose error number is used.
  return refuse(stat_error_text(name, why.error));
}

nlohmann::json opened_files_listing(std::uint64_t group, const std::vector<OpenedFileInfo>& files) {
  auto list = nlohmann::json::array();
  for (const auto& f : files) {
    namespace key = channel::opened_file_entry;
    nlohmann::json entry{{key::kName, f.name}, {key::kSize, f.size}, {key::kLastModified, f.last_modified_ms}};
    if (f.error) entry[key::kError] = *f.error;
    list.push_back(std::move(entry));
  }
  return {{channel::opened_files::kGroup, group}, {channel::opened_files::kFiles, std::move(list)}};
}

// A new group replaces one still waiting, while an empty list leaves it in place.
void OpenedFiles::arrive(std::vector<std::string> paths) {
  if (paths.empty()) return;
  waiting_ = Group{next_id_++, std::move(paths)};
}

std::optional<OpenedFiles::Group> OpenedFiles::take() {
  if (!waiting_) return std::nullopt;
  taken_ = std::move(waiting_);
  // A moved-from optional still counts as filled, so without this the next take would hand out a
  // hollow group.
  waiting_.reset();
  return taken_;
}

// Only the group taken last is honoured, and indexes count from 0. A take that finds nothing
// waiting leaves that group valid.
Result<std::string> OpenedFiles::path_of(std::uint64_t group, std::uint64_t index) const {
  if (!taken_ || taken_->id != group) return refuse("Los archivos abiertos ya no están disponibles.");
  if (index >= taken_->paths.size()) return refuse("No hay ningún archivo abierto con ese número.");
  return taken_->paths[index];
}

}  // namespace rtv

// A ZIP archive written entry by entry as items finish: each entry is
// deflated whole (libdeflate, default level; bytes compressed already go in
// DEFLATE's stored blocks, since squeezing them again costs time and gains
// nothing), so its local header already holds the CRC and sizes and the archive needs no seeking. ZIP64 records are
// added when sizes, offsets or the entry count outgrow the classic fields.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "byte_sink.hpp"

namespace rtv::media {

/** What an entry holds: already compressed bytes (a PDF's images) are stored in DEFLATE's uncompressed blocks. */
enum class ZipContent { plain, compressed };

struct ZipOptions {
  /** Write ZIP64 records even when the classic fields would do (tests). */
  bool force_zip64 = false;
};

class ZipWriter {
public:
  explicit ZipWriter(ByteSink& out, ZipOptions options = {});

  /** Adds an entry at the archive's root, time-stamped `when` (local time). */
  Result<void> add(const std::string& name, std::span<const std::uint8_t> bytes, std::time_t when,
                   ZipContent content = ZipContent::plain);
  /** Writes the central directory; nothing may be added afterwards. */
  Result<void> finish();

  std::size_t entry_count() const { return entries_.size(); }

private:
  struct Entry {
    std::string name;
    std::uint32_t crc;
    std::uint64_t compressed, size, offset;
    std::uint16_t time, date;
    bool zip64;
  };
  ByteSink& out_;
  ZipOptions options_;
  std::uint64_t start_;
  std::vector<Entry> entries_;
  bool finished_ = false;
};

}  // namespace rtv::media

/*
 * Turns byte spans into a ZIP archive on a forward-only sink. A call of add compresses the whole
 * entry in memory first, so the local header can be written complete before its data, and then
 * notes the entry in entries_. finish walks those notes to write the central directory and the end
 * records, after which add refuses. Offsets count from start_, the sink's position at
 * construction, so the archive may follow other bytes in the same sink.
 */
#include "zip_writer.hpp"

#include "flate.hpp"

namespace rtv::media {
namespace {

// Besides being the largest 32-bit value, this is the mark a classic field carries when its real
// value stands in a ZIP64 record.
constexpr std::uint32_t kMax32 = 0xffffffffu;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kVersion = 20, kVersion64 = 45;
constexpr std::uint16_t kMadeByUnix = 3 << 8;

class Bytes {
public:
  // Values go out low byte first whatever the machine's byte order, and bits above the field's
  // width are dropped: u16(0x0800) appends 00 08.
  Bytes& u16(std::uint32_t v) { return put(v, 2); }
  Bytes& u32(std::uint64_t v) { return put(v, 4); }
  Bytes& u64(std::uint64_t v) { return put(v, 8); }
  Bytes& text(const std::string& s) {
    data.insert(data.end(), s.begin(), s.end());
    return *this;
  }
  std::vector<std::uint8_t> data;

private:
  Bytes& put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// Seconds are kept in steps of two, so 13:45:31 is packed with 15 and reads back as 13:45:30. A
// time before 1980 becomes midnight on 1 January 1980.
void dos_time(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  std::tm t{};
  localtime_r(&when, &t);
  // DOS dates start in 1980.
  if (t.tm_year < 80) {
    t = std::tm{};
    t.tm_mday = 1;
    t.tm_year = 80;
  }
  time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  date = static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

}  // namespace

ZipWriter::ZipWriter(ByteSink& out, ZipOptions options) : out_(out), options_(options), start_(out.position()) {}

Result<void> ZipWriter::add(const std::string& name, std::span<const std::uint8_t> bytes, std::time_t when,
                            ZipContent content) {
  if (finished_) return fail(FailureCode::save_failed, "ZIP: archive already finished");
  if (name.empty() || name.size() > 0xffff) return fail(FailureCode::save_failed, "ZIP: invalid entry name");
  // The offset is taken before anything is written, as it must point at this entry's local header.
  Entry e{name, crc32_of(bytes), 0, bytes.size(), out_.position() - start_, 0, 0, false};
  const auto deflated = deflate_compress(bytes, content == ZipContent::compressed ? 0 : kDefaultDeflateLevel);
  if (!deflated) return Error(deflated.error());
  e.compressed = deflated->size();
  // The comparison includes kMax32 itself, since a size of exactly that value would read as the
  // ZIP64 mark. Both sizes are tested because stored blocks can make the compressed form longer
  // than the input.
  e.zip64 = options_.force_zip64 || e.size >= kMax32 || e.compressed >= kMax32;
  dos_time(when, e.time, e.date);

  // The ZIP64 extra field takes 20 bytes: two for its id, two for its length and 16 for the sizes.
  // It holds the original size first, while the classic pair starts with the compressed one.
  Bytes h;
  h.u32(0x04034b50).u16(e.zip64 ? kVersion64 : kVersion).u16(kUtf8Names).u16(kDeflate).u16(e.time).u16(e.date).u32(e.crc);
  if (e.zip64)
    h.u32(kMax32).u32(kMax32).u16(name.size()).u16(20).text(name).u16(0x0001).u16(16).u64(e.size).u64(e.compressed);
  else
    h.u32(e.compressed).u32(e.size).u16(name.size()).u16(0).text(name);
  if (auto written = out_.write(h.data); !written) return written;
  if (auto written = out_.write(*deflated); !written) return written;
  // Noted only after both writes succeeded, so the directory lists no entry whose write failed.
  entries_.push_back(std::move(e));
  return {};
}

Result<void> ZipWriter::finish() {
  if (finished_) return {};
  finished_ = true;
  const std::uint64_t cd_start = out_.position() - start_;
  Bytes cd;
  for (const Entry& e : entries_) {
    const bool big_offset = options_.force_zip64 || e.offset >= kMax32;
    // Holds just the values whose classic fields carry the mark, in the fixed order size,
    // compressed size, offset. A large offset alone gives 8 bytes, and with its 4-byte head the
    // extra length is 12.
    Bytes extra;
    if (e.zip64) extra.u64(e.size).u64(e.compressed);
    if (big_offset) extra.u64(e.offset);
    const bool any64 = !extra.data.empty();
    cd.u32(0x02014b50).u16(kMadeByUnix | kVersion64).u16(any64 ? kVersion64 : kVersion).u16(kUtf8Names).u16(kDeflate)
        .u16(e.time).u16(e.date).u32(e.crc)
        .u32(e.zip64 ? kMax32 : e.compressed).u32(e.zip64 ? kMax32 : e.size)
        .u16(e.name.size()).u16(any64 ? extra.data.size() + 4 : 0).u16(0).u16(0).u16(0)
        .u32(std::uint64_t{0100644} << 16).u32(big_offset ? kMax32 : e.offset).text(e.name);
    if (any64) {
      cd.u16(0x0001).u16(extra.data.size());
      cd.data.insert(cd.data.end(), extra.data.begin(), extra.data.end());
    }
  }
  if (auto written = out_.write(cd.data); !written) return written;
  const std::uint64_t cd_size = cd.data.size();
  const std::uint64_t count = entries_.size();
  const bool zip64 = options_.force_zip64 || count >= 0xffff || cd_size >= kMax32 || cd_start >= kMax32;
  Bytes end;
  if (zip64) {
    // The directory is already written, so this is where the ZIP64 end record starts; the locator
    // after it points back here. The 44 in that record counts the bytes following its own length
    // field.
    const std::uint64_t record = out_.position() - start_;
    end.u32(0x06064b50).u64(44).u16(kMadeByUnix | kVersion64).u16(kVersion64).u32(0).u32(0)
        .u64(count).u64(count).u64(cd_size).u64(cd_start);
    end.u32(0x07064b50).u32(0).u64(record).u32(1);
  }
  end.u32(0x06054b50).u16(0).u16(0).u16(zip64 ? 0xffff : count).u16(zip64 ? 0xffff : count)
      .u32(zip64 ? kMax32 : cd_size).u32(zip64 ? kMax32 : cd_start).u16(0);
  return out_.write(end.data);
}

}  // namespace rtv::media

#include "flate.hpp"

#include <cstdlib>
#include <libdeflate.h>
#include <memory>

#include "encode_error.hpp"

namespace rtv::media {
namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

template <class Bound, class Compress>
std::vector<std::uint8_t> run(std::span<const std::uint8_t> bytes, int level, Bound bound, Compress compress) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
  if (!c) throw EncodeError(kImageFailed, "libdeflate: sin memoria para el compresor");
  std::vector<std::uint8_t> out(bound(c.get(), bytes.size()));
  const std::size_t n = compress(c.get(), bytes.data(), bytes.size(), out.data(), out.size());
  if (n == 0) throw EncodeError(kImageFailed, "libdeflate: la salida no cabe");
  out.resize(n);
  return out;
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes, int level) {
  return run(bytes, level, libdeflate_zlib_compress_bound, libdeflate_zlib_compress);
}

std::vector<std::uint8_t> deflate_compress(std::span<const std::uint8_t> bytes, int level) {
  return run(bytes, level, libdeflate_deflate_compress_bound, libdeflate_deflate_compress);
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> filtered_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        unsigned first, unsigned channels, RowFilter filter) {
  const std::size_t row_bytes = std::size_t{width} * channels;
  std::vector<std::uint8_t> out((row_bytes + 1) * height);
  // The previous and current rows with their channels picked out; a zero row above the first.
  std::vector<std::uint8_t> prev(row_bytes, 0), cur(row_bytes);
  std::uint8_t* o = out.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba + std::size_t{y} * width * 4 + first;
    if (channels == 4) {
      std::copy(src, src + row_bytes, cur.begin());
    } else {
      for (std::uint32_t x = 0; x < width; ++x)
        for (unsigned k = 0; k < channels; ++k) cur[std::size_t{x} * channels + k] = src[std::size_t{x} * 4 + k];
    }
    *o++ = static_cast<std::uint8_t>(filter);
    switch (filter) {
      case RowFilter::none:
        std::copy(cur.begin(), cur.end(), o);
        break;
      case RowFilter::up:
        for (std::size_t i = 0; i < row_bytes; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        break;
      case RowFilter::paeth:
        for (std::size_t i = 0; i < channels && i < row_bytes; ++i)
          o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        for (std::size_t i = channels; i < row_bytes; ++i)
          o[i] = static_cast<std::uint8_t>(cur[i] - paeth(cur[i - channels], prev[i], prev[i - channels]));
        break;
    }
    o += row_bytes;
    std::swap(prev, cur);
  }
  return out;
}

}  // namespace rtv::media

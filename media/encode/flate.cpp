#include "flate.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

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

/** Writes the filter byte and the row under the filter with the least sum of absolute values. */
void choose_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                   std::vector<std::uint8_t> (&c)[5], std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], d = i >= bpp ? prev[i - bpp] : 0;
    c[0][i] = cur[i];
    c[1][i] = static_cast<std::uint8_t>(cur[i] - a);
    c[2][i] = static_cast<std::uint8_t>(cur[i] - b);
    c[3][i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
    c[4][i] = static_cast<std::uint8_t>(cur[i] - paeth(a, b, d));
  }
  int best = 0;
  std::uint64_t best_sum = UINT64_MAX;
  for (int k = 0; k < 5; ++k) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(c[k][i])));
    if (sum < best_sum) best_sum = sum, best = k;
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::copy(c[best].begin(), c[best].end(), out + 1);
}

}  // namespace

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes, int level) {
  return run(bytes, level, libdeflate_zlib_compress_bound, libdeflate_zlib_compress);
}

namespace {

/** zlib's deflate of `rows` with a strategy; zlib counts in 32 bits, so input and output go in pieces. */
std::vector<std::uint8_t> zlib_deflate(std::span<const std::uint8_t> rows, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, strategy) != Z_OK) throw EncodeError(kImageFailed, "zlib: no se pudo iniciar");
  std::vector<std::uint8_t> out(deflateBound(&z, rows.size()));
  z.next_in = const_cast<Bytef*>(rows.data());
  z.next_out = out.data();
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::size_t in_left = rows.size();
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t take = std::min(in_left, kPiece);
    z.avail_in = static_cast<uInt>(take);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, kPiece));
    rc = deflate(&z, take == in_left ? Z_FINISH : Z_NO_FLUSH);
    in_left -= take - z.avail_in;
    if (rc == Z_BUF_ERROR && z.avail_out > 0) rc = Z_OK;
  }
  const std::size_t n = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw EncodeError(kImageFailed, "zlib: compresión fallida");
  out.resize(n);
  return out;
}

}  // namespace

std::vector<std::uint8_t> zlib_compress_image_rows(std::span<const std::uint8_t> rows) {
  auto runs = zlib_deflate(rows, Z_RLE);
  // Smooth pictures (gradients, flat areas, text) repeat at distances a run
  // cannot reach; they are small, so full matching costs little there.
  if (runs.size() < rows.size() / 8) {
    auto matched = zlib_deflate(rows, Z_DEFAULT_STRATEGY);
    if (matched.size() < runs.size()) return matched;
  }
  return runs;
}

std::vector<std::uint8_t> deflate_compress(std::span<const std::uint8_t> bytes, int level) {
  return run(bytes, level, libdeflate_deflate_compress_bound, libdeflate_deflate_compress);
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // libdeflate answers 0 for a null buffer whatever the running value (an
  // empty chunk such as IEND has no data pointer).
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> filtered_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        unsigned first, unsigned channels, RowFilter filter) {
  const std::size_t row_bytes = std::size_t{width} * channels;
  std::vector<std::uint8_t> out((row_bytes + 1) * height);
  // The previous and current rows with their channels picked out; a zero row above the first.
  std::vector<std::uint8_t> prev(row_bytes, 0), cur(row_bytes);
  std::vector<std::uint8_t> candidates[5];
  if (filter == RowFilter::adaptive)
    for (auto& c : candidates) c.resize(row_bytes);
  std::uint8_t* o = out.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba + std::size_t{y} * width * 4 + first;
    if (channels == 4) {
      std::copy(src, src + row_bytes, cur.begin());
    } else {
      for (std::uint32_t x = 0; x < width; ++x)
        for (unsigned k = 0; k < channels; ++k) cur[std::size_t{x} * channels + k] = src[std::size_t{x} * 4 + k];
    }
    if (filter == RowFilter::adaptive) {
      choose_filter(cur.data(), prev.data(), row_bytes, channels, candidates, o);
      o += row_bytes + 1;
      std::swap(prev, cur);
      continue;
    }
    *o++ = static_cast<std::uint8_t>(filter);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= channels ? cur[i - channels] : 0, b = prev[i], d = i >= channels ? prev[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case RowFilter::sub: predicted = a; break;
        case RowFilter::up: predicted = b; break;
        case RowFilter::average: predicted = (a + b) >> 1; break;
        case RowFilter::paeth: predicted = paeth(a, b, d); break;
        default: break;
      }
      o[i] = static_cast<std::uint8_t>(cur[i] - predicted);
    }
    o += row_bytes;
    std::swap(prev, cur);
  }
  return out;
}

}  // namespace rtv::media

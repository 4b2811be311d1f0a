/*
 * Writes a PNG to a sink as signature, IHDR, IDAT chunks and IEND. encode_png scans the alpha to
 * choose three or four channels, then gives deflate_image_rows a callback that wraps each
 * compressed piece in a chunk.
 */
#include "png_encoder.hpp"

#include <array>
#include <string_view>


namespace rtv::media {
namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

Result<void> chunk(ByteSink& out, std::string_view type, std::span<const std::uint8_t> data) {
  // PNG limits a chunk's length to 31 bits.
  if (data.size() > 0x7fffffffu) return fail(FailureCode::image_failed, "PNG: chunk too large");
  std::array<std::uint8_t, 8> head{};
  put32(head.data(), static_cast<std::uint32_t>(data.size()));
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(type[i]);
  // The checksum covers the type and the data but not the length, hence the skip of four bytes;
  // the second call carries on from the first.
  std::uint32_t crc = crc32_of(std::span(head).subspan(4));
  crc = crc32_of(data, crc);
  std::array<std::uint8_t, 4> tail{};
  put32(tail.data(), crc);
  for (auto part : {std::span<const std::uint8_t>(head), data, std::span<const std::uint8_t>(tail)})
    if (auto written = out.write(part); !written) return written;
  return {};
}

}  // namespace

Result<void> encode_png(const RasterView& image, ByteSink& out, const PngOptions& options) {
  if (!raster_valid(image)) return fail(FailureCode::image_failed, "PNG: invalid image size");
  // Decides both the colour type and the channel count below, which must agree or the rows would
  // be misread.
  const bool opaque = raster_opaque(image);
  std::array<std::uint8_t, 13> ihdr{};
  put32(ihdr.data(), image.width);
  put32(ihdr.data() + 4, image.height);
  ihdr[8] = 8;               // bits per channel
  ihdr[9] = opaque ? 2 : 6;  // truecolour, or truecolour with alpha
  // compression 0 (deflate), filter method 0, no interlace
  static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (auto written = out.write(signature); !written) return written;
  if (auto written = chunk(out, "IHDR", ihdr); !written) return written;
  // One IDAT chunk per compressed piece: the file is written as the rows are compressed.
  auto rows = deflate_image_rows(image.rgba, image.width, image.height, 0, opaque ? 3 : 4, options.filter,
                                 [&](std::span<const std::uint8_t> piece) { return chunk(out, "IDAT", piece); });
  if (!rows) return rows;
  return chunk(out, "IEND", {});
}

}  // namespace rtv::media

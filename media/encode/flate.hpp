// DEFLATE by libdeflate: whole buffers in, zlib or raw streams out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rtv::media {

/** libdeflate's default level; also what the archive entries use. */
inline constexpr int kDefaultDeflateLevel = 6;

/** A zlib stream (RFC 1950) of `bytes`. */
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes, int level = kDefaultDeflateLevel);
/** A raw DEFLATE stream (RFC 1951) of `bytes`, as ZIP entries hold it. */
std::vector<std::uint8_t> deflate_compress(std::span<const std::uint8_t> bytes, int level = kDefaultDeflateLevel);
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

/** Image rows behind a PNG filter byte, as PNG's IDAT and PDF's PNG predictors take them. */
enum class RowFilter : std::uint8_t { none = 0, up = 2, paeth = 4 };

/**
 * Takes `channels` channels of each RGBA pixel starting at channel `first`
 * (0 and 3 for RGB, 0 and 4 for RGBA, 3 and 1 for the alpha plane) and
 * filters every row.
 */
std::vector<std::uint8_t> filtered_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        unsigned first, unsigned channels, RowFilter filter);

}  // namespace rtv::media

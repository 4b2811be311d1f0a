// DEFLATE: whole buffers by libdeflate (zlib or raw streams out), and image
// rows by zlib in bands, as they are filtered, without holding them whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "result.hpp"

namespace rtv::media {

/** libdeflate's default level; also what the archive entries use. */
inline constexpr int kDefaultDeflateLevel = 6;

/** A zlib stream (RFC 1950) of `bytes`. */
Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes, int level = kDefaultDeflateLevel);
/** A raw DEFLATE stream (RFC 1951) of `bytes`, as ZIP entries hold it. */
Result<std::vector<std::uint8_t>> deflate_compress(std::span<const std::uint8_t> bytes, int level = kDefaultDeflateLevel);
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

/** Image rows behind a PNG filter byte, as PNG's IDAT and PDF's PNG predictors take them. */
enum class RowFilter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4, adaptive = 255 };

/**
 * Takes `channels` channels of each RGBA pixel starting at channel `first`
 * (0 and 3 for RGB, 0 and 4 for RGBA, 3 and 1 for the alpha plane) and
 * filters every row. `adaptive` picks, row by row, the filter whose output
 * has the least sum of absolute values (as libpng does).
 */
std::vector<std::uint8_t> filtered_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        unsigned first, unsigned channels, RowFilter filter);

/** Receives compressed bytes as they come; each piece is valid only during the call. A failure stops the stream. */
using CompressedPiece = std::function<Result<void>(std::span<const std::uint8_t>)>;

/**
 * Filters image rows as `filtered_rows` does and compresses them with zlib
 * at level 6 into one zlib stream, band by band, without holding either
 * whole. Each band of rows gets the strategy that suits it: runs for busy
 * rows (photos, noise), full matching for flat ones (plain areas, gradients,
 * text); see bench/native-encode.mjs.
 */
Result<void> deflate_image_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, unsigned first,
                                unsigned channels, RowFilter filter, const CompressedPiece& emit);
/** The same stream as one buffer. */
Result<std::vector<std::uint8_t>> zlib_compress_image_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                                   unsigned first, unsigned channels, RowFilter filter);

}  // namespace rtv::media

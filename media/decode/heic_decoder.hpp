#pragma once
// HEIC/HEIF photos with libheif: the primary image, rotation and mirroring
// applied, colours brought to sRGB, RGBA out. Two steps so the caller can
// allocate the pixels (the page's ArrayBuffer) between them: `open` reads
// only the boxes and refuses sizes before anything big exists; `decode_into`
// does the heavy work straight into the caller's memory.
#include <cstdint>
#include "result.hpp"
#include <memory>
#include <span>

#include "raster_limits.hpp"

namespace rtv::media {

class HeicImage {
 public:
  // `bytes` must stay valid and unchanged until the object is gone.
  static Result<HeicImage> open(std::span<const std::uint8_t> bytes);

  // Upright size (after irot), what `decode_into` writes.
  RasterSize size() const;

  // Writes size().rgba_bytes() bytes of RGBA into `rgba`.
  Result<void> decode_into(std::span<std::uint8_t> rgba) const;

  HeicImage(HeicImage&&) noexcept;
  HeicImage& operator=(HeicImage&&) noexcept;
  ~HeicImage();

 private:
  struct State;
  explicit HeicImage(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Files that begin as JPEG, PNG or GIF are refused even when named .heic,
// as the page's converter always did.
bool has_other_image_signature(std::span<const std::uint8_t> bytes);

}  // namespace rtv::media

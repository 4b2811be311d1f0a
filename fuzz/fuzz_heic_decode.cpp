// Any bytes as a HEIC file: the media module must refuse or decode, never
// crash, and never write outside the buffer sized from the header it read.
// libheif and LittleCMS come from Debian without coverage instrumentation:
// this checks our use of them (size checks, strides, colour conversion)
// and catches crashes inside them, without steering into their code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "decode/heic_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = rtv::media::HeicImage::open(std::span(data, size));
  if (!image) return 0;
  const auto s = image->size();
  if (s.width == 0 || s.height == 0 || std::uint64_t(s.width) * s.height > rtv::media::kMaxPixels) std::abort();
  // Large claims are legal up to the canvas limit; decoding them is slow and
  // proves nothing more than a small one.
  if (s.rgba_bytes() > (64u << 20)) return 0;
  std::vector<std::uint8_t> rgba(s.rgba_bytes());
  (void)image->decode_into(rgba);
  std::vector<std::uint8_t> wrong(rgba.size() + 4);
  if (image->decode_into(wrong)) std::abort();  // a buffer of another size is refused
  return 0;
}

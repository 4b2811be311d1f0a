// A PDF source opened for drawing its pages as vectors into a cairo context:
// text stays text, drawings stay paths, embedded JPEGs pass through as they
// are. A page whose drawing makes poppler complain (a damaged content stream,
// an unreadable image or font) is refused, so the caller can use its raster.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace rtv::media {

struct PageSize {
  double width = 0, height = 0;  // points, the page's own rotation applied
};

class VectorSource {
public:
  /** nullptr when poppler cannot open the bytes (damaged, encrypted, empty). */
  static std::shared_ptr<VectorSource> open(std::span<const std::uint8_t> bytes);
  ~VectorSource();

  int page_count() const;
  /** Pages are numbered from 1. */
  std::optional<PageSize> page_size(int page_number) const;

  /**
   * Records the page, top-left at the origin, one unit per point. Gives
   * nothing when the page is missing or poppler reported a problem while
   * drawing it. The caller owns the recording surface.
   */
  cairo_surface_t* record_page(int page_number) const;

private:
  struct State;
  explicit VectorSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rtv::media

#include "vector_source.hpp"

#include <poppler.h>
#include <poppler/cpp/poppler-global.h>

#include <climits>
#include <cmath>
#include <mutex>

namespace rtv::media {
namespace {

// poppler reports every problem met while reading or drawing to one
// process-wide callback, chosen by whichever poppler binding set it up first:
// poppler-glib's turns them into info messages of its log domain,
// poppler-cpp's hands them to its debug function (the decoder also opens
// documents with poppler-cpp). Both routes are counted on the drawing thread,
// which tells a clean page from one drawn only in part.
thread_local int poppler_complaints = 0;

void count_complaint(const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++poppler_complaints; }
void count_cpp_complaint(const std::string&, void*) { ++poppler_complaints; }

void listen_to_poppler_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler("Poppler", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      count_complaint, nullptr);
  });
}

}  // namespace

struct VectorSource::State {
  GBytes* bytes = nullptr;
  PopplerDocument* document = nullptr;
  mutable std::mutex drawing;  // a poppler document draws one page at a time
  ~State() {
    if (document) g_object_unref(document);
    if (bytes) g_bytes_unref(bytes);
  }
};

VectorSource::VectorSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
VectorSource::~VectorSource() = default;

std::shared_ptr<VectorSource> VectorSource::open(std::span<const std::uint8_t> bytes) {
  listen_to_poppler_once();
  if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) return nullptr;
  auto state = std::make_unique<State>();
  state->bytes = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  state->document = poppler_document_new_from_bytes(state->bytes, nullptr, &error);
  if (error) g_error_free(error);
  if (!state->document || poppler_document_get_n_pages(state->document) < 1) return nullptr;
  return std::shared_ptr<VectorSource>(new VectorSource(std::move(state)));
}

int VectorSource::page_count() const { return poppler_document_get_n_pages(state_->document); }

std::optional<PageSize> VectorSource::page_size(int page_number) const {
  if (page_number < 1 || page_number > page_count()) return std::nullopt;
  std::lock_guard lock(state_->drawing);
  PopplerPage* page = poppler_document_get_page(state_->document, page_number - 1);
  if (!page) return std::nullopt;
  PageSize size;
  poppler_page_get_size(page, &size.width, &size.height);
  g_object_unref(page);
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
    return std::nullopt;
  return size;
}

cairo_surface_t* VectorSource::record_page(int page_number) const {
  const auto size = page_size(page_number);
  if (!size) return nullptr;
  std::lock_guard lock(state_->drawing);
  PopplerPage* page = poppler_document_get_page(state_->document, page_number - 1);
  if (!page) return nullptr;
  const cairo_rectangle_t extents{0, 0, size->width, size->height};
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* cr = cairo_create(recording);
  poppler_complaints = 0;
  // Set each time: the decoder may have set its own quiet function meanwhile.
  poppler::set_debug_error_function(count_cpp_complaint, nullptr);
  // The printing path hands cairo the page's JPEGs as they are instead of decoded pixels.
  poppler_page_render_for_printing(page, cr);
  const bool clean = poppler_complaints == 0 && cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                     cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  g_object_unref(page);
  if (!clean) {
    cairo_surface_destroy(recording);
    return nullptr;
  }
  return recording;
}

}  // namespace rtv::media

#pragma once
// The engine's argument reader: every function the extension lends the page
// takes one options object (and a callback), and this is the one place that
// turns it into typed values. Portable (no GTK, WebKit or JavaScriptCore): it
// reads through `Value`, which webext_js_value.cpp implements over
// JavaScriptCore and the tests and the fuzzer implement over plain data.
//
// A read fails as a whole on the first fault: a missing or mistyped field, a
// number that is not an integer in range, a buffer that is detached,
// resizable or of the wrong size. The caller then refuses the call with
// kBadCall before anything else happens.
//
// Which fields each object holds, their kinds and ranges, the enums and the
// functions' names come from protocol/engine.json (engine_protocol.hpp, made
// by the build); each Args names the options it is read from.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode/raster_limits.hpp"
#include "engine_protocol.hpp"

namespace rtv::engine {

// The page's text for every malformed call.
inline constexpr const char* kBadCall = "Llamada no válida al motor de imágenes.";

// One JavaScript value as the reader sees it.
class Value {
 public:
  enum class Kind { undefined, null, boolean, number, string, array_buffer, function, object, other };
  virtual ~Value() = default;
  // `other`: anything the engine never takes (symbols, big integers), or a
  // read of it that threw.
  virtual Kind kind() const = 0;
  virtual bool boolean() const = 0;
  virtual double number() const = 0;
  // The string's UTF-8 bytes, NUL bytes included.
  virtual std::optional<std::string> text() const = 0;
  // An ArrayBuffer's memory, held fixed for as long as this value lives:
  // nothing when the buffer is detached, resizable or shared.
  virtual std::optional<std::span<std::uint8_t>> bytes() const = 0;
  // An object's property; a read that throws gives a value of kind `other`.
  virtual std::shared_ptr<const Value> property(std::string_view name) const = 0;
};

// A buffer's memory and the value that holds it: a job keeps `owner` alive
// until it is over.
struct Bytes {
  std::span<std::uint8_t> data;
  std::shared_ptr<const Value> owner;
};

// Straight RGBA of exactly width × height × 4 bytes.
struct Raster {
  Bytes pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct HeicOpenArgs {
  using Options = spec::HeicOpen;
  Bytes bytes;
  std::string name;
};
struct HeicDecodeArgs {
  using Options = spec::HeicDecode;
  std::uint32_t heic = 0;
  Bytes pixels;  // checked against the picture's size by the caller, which knows it
};
struct PdfOpenArgs {
  using Options = spec::PdfOpen;
  Bytes bytes;
};
struct PdfPageArgs {
  using Options = spec::PdfPageSize;
  std::uint32_t pdf = 0;
  std::int32_t page = 0;
};
struct PdfRenderArgs {
  using Options = spec::PdfRender;
  std::uint32_t pdf = 0;
  std::int32_t page = 0;
  Bytes pixels;  // checked against the page's measured size by the caller
};
struct ReleaseArgs {
  using Options = spec::Release;
  std::uint32_t id = 0;
};
struct OutputOpenArgs {
  using Options = spec::OutputOpen;
  bool archive = false;
};
struct OutputCommitArgs {
  using Options = spec::OutputCommit;
  std::uint32_t output = 0;
  std::string path;
};
struct OutputArgs {
  using Options = spec::Output;
  std::uint32_t output = 0;
};
struct OutputEncodeArgs {
  using Options = spec::OutputEncode;
  std::uint32_t output = 0;
  Raster image;
  Format format = Format::png;
  std::optional<std::string> name;  // an archive's entry
  Edge edge = Edge::bottom;
  std::optional<Raster> strip;      // the PDF header's
};
struct PdfDocBeginArgs {
  using Options = spec::PdfDocBegin;
  std::uint32_t output = 0;
  std::optional<std::string> entry;  // non-empty: the document is an archive's entry
  std::optional<Raster> strip;
  bool header = false;
  bool vector_pages = false;
};
// drawImage's rectangles for a page raster, in composition pixels.
struct PhotoRect {
  double raster_width = 0, raster_height = 0;
  double sx = 0, sy = 0, sw = 0, sh = 0;
  double dx = 0, dy = 0, dw = 0, dh = 0;
};
struct StripRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool outside = false;
};
struct VectorArgs {
  std::uint32_t pdf = 0;
  std::int32_t page = 0;
  PhotoRect photo;
  std::optional<StripRect> strip;
};
// A light photo page: the composition is its photo layer, the strip goes over it.
struct LightArgs {
  std::optional<StripRect> strip;
};
struct PdfDocAddPageArgs {
  using Options = spec::PdfDocAddPage;
  std::uint32_t doc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Edge edge = Edge::bottom;
  std::optional<Raster> composition;  // absent: a vector page, whose composition is opaque
  std::optional<VectorArgs> vector;
  std::optional<LightArgs> light;
  std::optional<Raster> layers;       // the stamp and mark over a vector or light page
};
struct DocArgs {
  using Options = spec::Doc;
  std::uint32_t doc = 0;
};

// One reader per engine function, over its options object.
std::optional<HeicOpenArgs> read_heic_open(const std::shared_ptr<const Value>& options);
std::optional<HeicDecodeArgs> read_heic_decode(const std::shared_ptr<const Value>& options);
std::optional<PdfOpenArgs> read_pdf_open(const std::shared_ptr<const Value>& options);
std::optional<PdfPageArgs> read_pdf_page_size(const std::shared_ptr<const Value>& options);
std::optional<PdfRenderArgs> read_pdf_render(const std::shared_ptr<const Value>& options);
std::optional<ReleaseArgs> read_release(const std::shared_ptr<const Value>& options);
std::optional<OutputOpenArgs> read_output_open(const std::shared_ptr<const Value>& options);
std::optional<OutputCommitArgs> read_output_commit(const std::shared_ptr<const Value>& options);
std::optional<OutputArgs> read_output(const std::shared_ptr<const Value>& options);
std::optional<OutputEncodeArgs> read_output_encode(const std::shared_ptr<const Value>& options);
std::optional<PdfDocBeginArgs> read_pdf_doc_begin(const std::shared_ptr<const Value>& options);
std::optional<PdfDocAddPageArgs> read_pdf_doc_add_page(const std::shared_ptr<const Value>& options);
std::optional<DocArgs> read_doc(const std::shared_ptr<const Value>& options);

// A callback argument: a function, nothing else.
bool is_callback(const Value* value);

// Whether `pixels` holds exactly width × height straight RGBA pixels.
bool fits(const Bytes& pixels, std::uint64_t width, std::uint64_t height);

}  // namespace rtv::engine

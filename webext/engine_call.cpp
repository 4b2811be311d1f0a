#include "engine_call.hpp"

#include <cmath>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace rtv::engine {
namespace {

using Kind = Value::Kind;
using ValuePtr = std::shared_ptr<const Value>;

bool absent(const Value& v) { return v.kind() == Kind::undefined || v.kind() == Kind::null; }

// Reads the fields of one options object. The first fault marks the whole
// read failed (shared with nested readers); later reads then give defaults
// and are never used.
class Reader {
 public:
  Reader(ValuePtr object, bool& failed) : object_(std::move(object)), failed_(failed) {
    if (!object_ || object_->kind() != Kind::object) failed_ = true;
  }

  bool failed() const { return failed_; }
  // A fault only the whole object shows (two fields that do not go together).
  void reject() { fault(); }

  std::uint32_t id(std::string_view name) { return std::uint32_t(integer(name, 1, kMaxId)); }
  std::int32_t page(std::string_view name) { return std::int32_t(integer(name, 1, kMaxPage)); }

  double finite(std::string_view name) {
    auto v = field(name);
    if (!v || v->kind() != Kind::number || !std::isfinite(v->number())) return fault(), 0;
    return v->number();
  }

  bool flag(std::string_view name) {
    auto v = field(name);
    if (!v || v->kind() != Kind::boolean) return fault(), false;
    return v->boolean();
  }

  std::string text(std::string_view name) {
    auto v = field(name);
    if (!v) return {};
    return text_of(*v);
  }

  std::optional<std::string> optional_text(std::string_view name) {
    auto v = field(name);
    if (!v || absent(*v)) return std::nullopt;
    return text_of(*v);
  }

  // One of a few strings; `fallback` when absent and `optional`.
  template <typename E>
  E choice(std::string_view name, std::initializer_list<std::pair<std::string_view, E>> options,
           std::optional<E> fallback = std::nullopt) {
    auto v = field(name);
    if (!v) return options.begin()->second;
    if (fallback && absent(*v)) return *fallback;
    const std::string t = text_of(*v);
    for (const auto& [label, value] : options)
      if (t == label) return value;
    fault();
    return options.begin()->second;
  }

  Bytes bytes(std::string_view name) {
    auto v = field(name);
    if (!v) return {};
    return bytes_of(std::move(v));
  }

  // A raster whose sides are the fields `width` and `height` of this object.
  std::pair<std::uint32_t, std::uint32_t> raster_size() {
    const auto w = integer("width", 1, double(media::kMaxPixels));
    const auto h = integer("height", 1, double(media::kMaxPixels));
    if (!failed_ && std::uint64_t(w) * std::uint64_t(h) > media::kMaxPixels) fault();
    return {std::uint32_t(w), std::uint32_t(h)};
  }

  Raster raster(std::string_view name, std::uint32_t width, std::uint32_t height) {
    Raster r{bytes(name), width, height};
    if (!failed_ && !fits(r.pixels, width, height)) fault();
    return r;
  }

  std::optional<Raster> optional_raster(std::string_view name, std::uint32_t width, std::uint32_t height) {
    auto v = field(name);
    if (!v || absent(*v)) return std::nullopt;
    Raster r{bytes_of(std::move(v)), width, height};
    if (!failed_ && !fits(r.pixels, width, height)) fault();
    return r;
  }

  // A nested object: null or undefined gives nothing.
  std::optional<Reader> optional_object(std::string_view name) {
    auto v = field(name);
    if (!v || absent(*v)) return std::nullopt;
    return Reader(std::move(v), failed_);
  }

  Reader object(std::string_view name) {
    auto v = field(name);
    return Reader(v ? std::move(v) : nullptr, failed_);
  }

 private:
  ValuePtr object_;
  bool& failed_;

  void fault() { failed_ = true; }

  // Nothing once failed: no property is read (and no page code runs) after a fault.
  ValuePtr field(std::string_view name) {
    if (failed_) return nullptr;
    auto v = object_->property(name);
    if (!v) fault();
    return failed_ ? nullptr : v;
  }

  double integer(std::string_view name, double low, double high) {
    auto v = field(name);
    if (!v) return low;
    const double d = v->kind() == Kind::number ? v->number() : std::nan("");
    // NaN fails every comparison.
    if (!(d >= low && d <= high) || d != std::floor(d)) return fault(), low;
    return d;
  }

  std::string text_of(const Value& v) {
    auto t = v.kind() == Kind::string ? v.text() : std::nullopt;
    // A NUL byte would cut the text short wherever it goes next.
    if (!t || t->find('\0') != std::string::npos) return fault(), std::string();
    return *t;
  }

  Bytes bytes_of(ValuePtr v) {
    if (v->kind() != Kind::array_buffer) return fault(), Bytes{};
    auto span = v->bytes();
    if (!span) return fault(), Bytes{};
    return Bytes{*span, std::move(v)};
  }
};

template <typename Args, typename Read>
std::optional<Args> read_with(const ValuePtr& options, Read&& read) {
  bool failed = false;
  Reader r(options, failed);
  Args args{};
  if (!failed) read(r, args);
  if (failed) return std::nullopt;
  return args;
}

std::optional<Raster> strip_of(Reader& r) {
  auto strip = r.optional_object("strip");
  if (!strip) return std::nullopt;
  const auto [w, h] = strip->raster_size();
  return strip->raster("pixels", w, h);
}

}  // namespace

bool fits(const Bytes& pixels, std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width * height <= media::kMaxPixels && pixels.data.size() == width * height * 4;
}

bool is_callback(const Value* value) { return value && value->kind() == Value::Kind::function; }

std::optional<HeicOpenArgs> read_heic_open(const ValuePtr& options) {
  return read_with<HeicOpenArgs>(options, [](Reader& r, HeicOpenArgs& a) {
    a.bytes = r.bytes("bytes");
    a.name = r.text("name");
  });
}

std::optional<HeicDecodeArgs> read_heic_decode(const ValuePtr& options) {
  return read_with<HeicDecodeArgs>(options, [](Reader& r, HeicDecodeArgs& a) {
    a.heic = r.id("heic");
    a.pixels = r.bytes("pixels");
  });
}

std::optional<PdfOpenArgs> read_pdf_open(const ValuePtr& options) {
  return read_with<PdfOpenArgs>(options, [](Reader& r, PdfOpenArgs& a) { a.bytes = r.bytes("bytes"); });
}

std::optional<PdfPageArgs> read_pdf_page_size(const ValuePtr& options) {
  return read_with<PdfPageArgs>(options, [](Reader& r, PdfPageArgs& a) {
    a.pdf = r.id("pdf");
    a.page = r.page("page");
  });
}

std::optional<PdfRenderArgs> read_pdf_render(const ValuePtr& options) {
  return read_with<PdfRenderArgs>(options, [](Reader& r, PdfRenderArgs& a) {
    a.pdf = r.id("pdf");
    a.page = r.page("page");
    a.pixels = r.bytes("pixels");
  });
}

std::optional<ReleaseArgs> read_release(const ValuePtr& options) {
  return read_with<ReleaseArgs>(options, [](Reader& r, ReleaseArgs& a) { a.id = r.id("id"); });
}

std::optional<OutputOpenArgs> read_output_open(const ValuePtr& options) {
  return read_with<OutputOpenArgs>(options, [](Reader& r, OutputOpenArgs& a) { a.archive = r.flag("archive"); });
}

std::optional<OutputCommitArgs> read_output_commit(const ValuePtr& options) {
  return read_with<OutputCommitArgs>(options, [](Reader& r, OutputCommitArgs& a) {
    a.output = r.id("output");
    a.path = r.text("path");
  });
}

std::optional<OutputArgs> read_output(const ValuePtr& options) {
  return read_with<OutputArgs>(options, [](Reader& r, OutputArgs& a) { a.output = r.id("output"); });
}

std::optional<OutputEncodeArgs> read_output_encode(const ValuePtr& options) {
  return read_with<OutputEncodeArgs>(options, [](Reader& r, OutputEncodeArgs& a) {
    a.output = r.id("output");
    const auto [w, h] = r.raster_size();
    a.image = r.raster("pixels", w, h);
    a.format = r.choice<Format>("format", {{"png", Format::png}, {"jpg", Format::jpg}, {"pdf", Format::pdf}});
    a.name = r.optional_text("name");
    a.edge = r.choice<Edge>("edge", {{"top", Edge::top}, {"bottom", Edge::bottom}}, Edge::bottom);
    a.strip = strip_of(r);
  });
}

std::optional<PdfDocBeginArgs> read_pdf_doc_begin(const ValuePtr& options) {
  return read_with<PdfDocBeginArgs>(options, [](Reader& r, PdfDocBeginArgs& a) {
    a.output = r.id("output");
    a.entry = r.optional_text("entry");
    a.strip = strip_of(r);
    a.header = r.flag("header");
    a.vector_pages = r.flag("vectorPages");
  });
}

namespace {
std::optional<StripRect> strip_rect(Reader& parent) {
  auto strip = parent.optional_object("strip");
  if (!strip) return std::nullopt;
  return StripRect{strip->finite("x"), strip->finite("y"), strip->finite("width"), strip->finite("height"),
                   strip->flag("outside")};
}
}  // namespace

std::optional<PdfDocAddPageArgs> read_pdf_doc_add_page(const ValuePtr& options) {
  return read_with<PdfDocAddPageArgs>(options, [](Reader& r, PdfDocAddPageArgs& a) {
    a.doc = r.id("doc");
    std::tie(a.width, a.height) = r.raster_size();
    a.edge = r.choice<Edge>("edge", {{"top", Edge::top}, {"bottom", Edge::bottom}});
    a.composition = r.optional_raster("composition", a.width, a.height);
    if (auto vector = r.optional_object("vector")) {
      VectorArgs v;
      v.pdf = vector->id("pdf");
      v.page = vector->page("page");
      auto photo = vector->object("photo");
      v.photo = PhotoRect{photo.finite("rasterWidth"), photo.finite("rasterHeight"), photo.finite("sx"),
                          photo.finite("sy"),          photo.finite("sw"),           photo.finite("sh"),
                          photo.finite("dx"),          photo.finite("dy"),           photo.finite("dw"),
                          photo.finite("dh")};
      v.strip = strip_rect(*vector);
      a.vector = v;
    }
    if (auto light = r.optional_object("light")) a.light = LightArgs{strip_rect(*light)};
    a.layers = r.optional_raster("layers", a.width, a.height);
    // A page is its composition's pixels, or a page of an open PDF, or both; a light page is its photo layer alone.
    if (!a.composition && !a.vector) r.reject();
    if (a.light && (!a.composition || a.vector)) r.reject();
  });
}

std::optional<DocArgs> read_doc(const ValuePtr& options) {
  return read_with<DocArgs>(options, [](Reader& r, DocArgs& a) { a.doc = r.id("doc"); });
}

}  // namespace rtv::engine

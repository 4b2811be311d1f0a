/*
 * Turns the options objects passed by the page into typed argument structs, with one read function
 * for each engine call. Each hands read_with a lambda that fills its struct through a Reader,
 * which picks the check from the field's kind at compile time and leaves the work to Fields. A
 * single bool, owned by read_with and shared by reference with nested readers, records a fault.
 * Once it is set, no further property is read, the reads return placeholders, and read_with drops
 * the struct and returns nothing.
 */
#include "engine_call.hpp"

#include <cmath>
#include <tuple>
#include <utility>

namespace rtv::engine {
namespace {

using Kind = Value::Kind;
using ValuePtr = std::shared_ptr<const Value>;

// A property whose read threw has kind `other`, so it is a fault and not a field left out.
bool absent(const Value& v) { return v.kind() == Kind::undefined || v.kind() == Kind::null; }

// Reads the fields of one options object. The first fault marks the whole
// read failed (shared with nested readers); later reads then give defaults
// and are never used. Fields are read by name here only: Reader<Owner> below
// takes the described fields of its object.
class Fields {
 public:
  // Only ever sets the flag, so a nested reader cannot clear an earlier fault. The bool must
  // outlive the reader.
  Fields(ValuePtr object, bool& failed) : object_(std::move(object)), failed_(failed) {
    if (!object_ || object_->kind() != Kind::object) failed_ = true;
  }

  bool failed() const { return failed_; }
  // A fault only the whole object shows (two fields that do not go together).
  void reject() { fault(); }

 protected:
  ValuePtr object_;
  bool& failed_;

  void fault() { failed_ = true; }

  // Nothing once failed: no property is read (and no page code runs) after a fault.
  ValuePtr field(std::string_view name) {
    // Also guards the next line: `object_` can be null only when the constructor has set the flag.
    if (failed_) return nullptr;
    auto v = object_->property(name);
    // A property the object lacks has to come as a value of kind undefined; a null pointer is a
    // fault even for optional fields.
    if (!v) fault();
    return failed_ ? nullptr : v;
  }

  // Both bounds are included. A fault returns `low`, so the callers' casts to integer types always
  // get a value in range; casting NaN or an oversized double would be undefined. With bounds 1 and
  // 10, the values 2.5, 11 and the string "3" all fail.
  double integer(std::string_view name, double low, double high) {
    auto v = field(name);
    if (!v) return low;
    const double d = v->kind() == Kind::number ? v->number() : std::nan("");
    // NaN fails every comparison.
    if (!(d >= low && d <= high) || d != std::floor(d)) return fault(), low;
    return d;
  }

  // Refuses NaN and the infinities but sets no range: zero and negative numbers pass.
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

  // An empty string is a valid text; only the flag tells it from a failed read.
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

  // One of the enum's labels; `fallback` when absent and optional.
  template <typename E>
  E choice(std::string_view name, std::optional<E> fallback) {
    // The list must not be empty, as its first value is the placeholder after a fault.
    const auto& labels = labels_of(E{});
    auto v = field(name);
    if (!v) return labels.begin()->second;
    // Without a fallback, null or undefined goes on to text_of, which faults because it is not a
    // string.
    if (fallback && absent(*v)) return *fallback;
    const std::string t = text_of(*v);
    for (const auto& [label, value] : labels)
      if (t == label) return value;
    fault();
    return labels.begin()->second;
  }

  Bytes bytes(std::string_view name) {
    auto v = field(name);
    if (!v) return {};
    return bytes_of(std::move(v));
  }

  // A raster whose sides are two fields of this object.
  std::pair<std::uint32_t, std::uint32_t> raster_size(std::string_view width, std::string_view height) {
    const auto w = integer(width, 1, double(media::kMaxPixels));
    const auto h = integer(height, 1, double(media::kMaxPixels));
    // Two sides that pass alone can be too large together. The product is taken in 64 bits because
    // 65536 × 65536 would wrap to 0 in 32.
    if (!failed_ && std::uint64_t(w) * std::uint64_t(h) > media::kMaxPixels) fault();
    return {std::uint32_t(w), std::uint32_t(h)};
  }

  Raster raster(std::string_view name, std::uint32_t width, std::uint32_t height) {
    Raster r{bytes(name), width, height};
    if (!failed_ && !fits(r.pixels, width, height)) fault();
    return r;
  }

  // Only null or undefined means no raster. A buffer of the wrong size fails the whole read and is
  // not treated as left out.
  std::optional<Raster> optional_raster(std::string_view name, std::uint32_t width, std::uint32_t height) {
    auto v = field(name);
    if (!v || absent(*v)) return std::nullopt;
    Raster r{bytes_of(std::move(v)), width, height};
    if (!failed_ && !fits(r.pixels, width, height)) fault();
    return r;
  }

 private:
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
    // The span points into memory that the value holds, so the value goes along as owner; without
    // it the buffer could be freed under a running job.
    return Bytes{*span, std::move(v)};
  }
};

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The fields of one described object (spec::*), each read as its kind says.
template <typename Owner>
class Reader : public Fields {
  // The owner is part of the field's type, so a field that belongs to another options object finds
  // no overload and does not compile.
  template <typename K>
  using F = Field<Owner, K>;

 public:
  using Fields::Fields;

  std::uint32_t read(F<kind::Id> f) { return std::uint32_t(integer(f.name, kMinId, kMaxId)); }
  std::int32_t read(F<kind::Page> f) { return std::int32_t(integer(f.name, kMinPage, kMaxPage)); }
  double read(F<kind::Finite> f) { return finite(f.name); }
  bool read(F<kind::Flag> f) { return flag(f.name); }
  std::string read(F<kind::Text> f) { return text(f.name); }
  std::optional<std::string> read(F<kind::Optional<kind::Text>> f) { return optional_text(f.name); }
  Bytes read(F<kind::Bytes> f) { return bytes(f.name); }
  template <typename E>
  E read(const F<kind::Choice<E>>& f) {
    return choice<E>(f.name, f.fallback);
  }

  Size read(F<kind::Side> width, F<kind::Side> height) { return raster_size(width.name, height.name); }
  Raster read(F<kind::Pixels> f, Size size) { return raster(f.name, size.first, size.second); }
  std::optional<Raster> read(F<kind::Optional<kind::Pixels>> f, Size size) {
    return optional_raster(f.name, size.first, size.second);
  }

  template <typename Of>
  Reader<Of> read(F<kind::Object<Of>> f) {
    // This object is required: the new reader's constructor faults on null, undefined or anything
    // else that is not an object. Sharing `failed_` makes a fault inside it end the outer read as
    // well.
    auto v = field(f.name);
    return Reader<Of>(v ? std::move(v) : nullptr, failed_);
  }
  // A nested object: null or undefined gives nothing.
  template <typename Of>
  std::optional<Reader<Of>> read(F<kind::Optional<kind::Object<Of>>> f) {
    auto v = field(f.name);
    if (!v || absent(*v)) return std::nullopt;
    // A present value that is not an object still gives a reader, but a failed one, whose reads
    // return placeholders.
    return Reader<Of>(std::move(v), failed_);
  }
};

template <typename Args, typename Read>
std::optional<Args> read_with(const ValuePtr& options, Read&& read) {
  bool failed = false;
  // The constructor already faults on a null pointer or a value that is not an object, and then
  // the lambda does not run.
  Reader<typename Args::Options> r(options, failed);
  Args args{};
  if (!failed) read(r, args);
  // Checked again because the lambda may have faulted halfway and left `args` partly filled.
  if (failed) return std::nullopt;
  return args;
}

template <typename Owner, typename Of>
using OptionalObject = Field<Owner, kind::Optional<kind::Object<Of>>>;

template <typename Owner>
std::optional<Raster> strip_of(Reader<Owner>& r, OptionalObject<Owner, spec::Raster> field) {
  namespace f = spec::raster;
  auto strip = r.read(field);
  if (!strip) return std::nullopt;
  // The sides are an argument of the outer read, so they are read and checked before the pixels
  // are measured against them.
  return strip->read(f::pixels, strip->read(f::width, f::height));
}

template <typename Owner>
std::optional<StripRect> strip_rect(Reader<Owner>& parent, OptionalObject<Owner, spec::StripRect> field) {
  namespace f = spec::strip_rect;
  auto strip = parent.read(field);
  if (!strip) return std::nullopt;
  return StripRect{strip->read(f::x), strip->read(f::y), strip->read(f::width), strip->read(f::height),
                   strip->read(f::outside)};
}

}  // namespace

bool fits(const Bytes& pixels, std::uint64_t width, std::uint64_t height) {
  // A zero side is refused first, so an empty buffer never fits. A 2 × 3 raster needs exactly 24
  // bytes; a longer buffer fails too. Sides of up to 32 bits cannot wrap the 64-bit product.
  return width >= 1 && height >= 1 && width * height <= media::kMaxPixels && pixels.data.size() == width * height * 4;
}

// A null pointer counts as no callback.
bool is_callback(const Value* value) { return value && value->kind() == Value::Kind::function; }

std::optional<HeicOpenArgs> read_heic_open(const ValuePtr& options) {
  namespace f = spec::heic_open;
  // The struct named here selects the Reader through its `Options`, so the fields in `f` must
  // describe that same object.
  return read_with<HeicOpenArgs>(options, [](auto& r, HeicOpenArgs& a) {
    a.bytes = r.read(f::bytes);
    a.name = r.read(f::name);
  });
}

std::optional<HeicDecodeArgs> read_heic_decode(const ValuePtr& options) {
  namespace f = spec::heic_decode;
  return read_with<HeicDecodeArgs>(options, [](auto& r, HeicDecodeArgs& a) {
    a.heic = r.read(f::heic);
    a.pixels = r.read(f::pixels);
  });
}

std::optional<PdfOpenArgs> read_pdf_open(const ValuePtr& options) {
  namespace f = spec::pdf_open;
  return read_with<PdfOpenArgs>(options, [](auto& r, PdfOpenArgs& a) { a.bytes = r.read(f::bytes); });
}

std::optional<PdfPageArgs> read_pdf_page_size(const ValuePtr& options) {
  namespace f = spec::pdf_page_size;
  return read_with<PdfPageArgs>(options, [](auto& r, PdfPageArgs& a) {
    a.pdf = r.read(f::pdf);
    a.page = r.read(f::page);
  });
}

std::optional<PdfRenderArgs> read_pdf_render(const ValuePtr& options) {
  namespace f = spec::pdf_render;
  return read_with<PdfRenderArgs>(options, [](auto& r, PdfRenderArgs& a) {
    a.pdf = r.read(f::pdf);
    a.page = r.read(f::page);
    a.pixels = r.read(f::pixels);
  });
}

std::optional<ReleaseArgs> read_release(const ValuePtr& options) {
  namespace f = spec::release;
  // Only the range of the id is checked; whether it names something open is not looked up here.
  return read_with<ReleaseArgs>(options, [](auto& r, ReleaseArgs& a) { a.id = r.read(f::id); });
}

std::optional<OutputOpenArgs> read_output_open(const ValuePtr& options) {
  namespace f = spec::output_open;
  return read_with<OutputOpenArgs>(options, [](auto& r, OutputOpenArgs& a) { a.archive = r.read(f::archive); });
}

std::optional<OutputCommitArgs> read_output_commit(const ValuePtr& options) {
  namespace f = spec::output_commit;
  return read_with<OutputCommitArgs>(options, [](auto& r, OutputCommitArgs& a) {
    a.output = r.read(f::output);
    a.path = r.read(f::path);
  });
}

std::optional<OutputArgs> read_output(const ValuePtr& options) {
  namespace f = spec::output;
  return read_with<OutputArgs>(options, [](auto& r, OutputArgs& a) { a.output = r.read(f::output); });
}

std::optional<OutputEncodeArgs> read_output_encode(const ValuePtr& options) {
  namespace f = spec::output_encode;
  return read_with<OutputEncodeArgs>(options, [](auto& r, OutputEncodeArgs& a) {
    a.output = r.read(f::output);
    // Before the pixels, whose length is checked against it.
    const auto size = r.read(f::width, f::height);
    a.image = r.read(f::pixels, size);
    a.format = r.read(f::format);
    a.name = r.read(f::name);
    a.edge = r.read(f::edge);
    a.strip = strip_of(r, f::strip);
  });
}

std::optional<PdfDocBeginArgs> read_pdf_doc_begin(const ValuePtr& options) {
  namespace f = spec::pdf_doc_begin;
  return read_with<PdfDocBeginArgs>(options, [](auto& r, PdfDocBeginArgs& a) {
    a.output = r.read(f::output);
    a.entry = r.read(f::entry);
    // The strip and the header flag are read independently: neither one requires the other here.
    a.strip = strip_of(r, f::strip);
    a.header = r.read(f::header);
    a.vector_pages = r.read(f::vector_pages);
  });
}

std::optional<PdfDocAddPageArgs> read_pdf_doc_add_page(const ValuePtr& options) {
  namespace f = spec::pdf_doc_add_page;
  return read_with<PdfDocAddPageArgs>(options, [](auto& r, PdfDocAddPageArgs& a) {
    a.doc = r.read(f::doc);
    // Required even when there is no composition, because the layers are measured against the same
    // size.
    const auto size = r.read(f::width, f::height);
    std::tie(a.width, a.height) = size;
    a.edge = r.read(f::edge);
    a.composition = r.read(f::composition, size);
    if (auto vector = r.read(f::vector)) {
      namespace v = spec::vector_page;
      namespace p = spec::photo_rect;
      VectorArgs out;
      out.pdf = vector->read(v::pdf);
      out.page = vector->read(v::page);
      // Required once there is a vector page: a missing photo rectangle fails the whole call.
      auto photo = vector->read(v::photo);
      // Values go in by position, so this order must follow the members of PhotoRect. Braces also
      // fix the order of the reads, left to right.
      out.photo = PhotoRect{photo.read(p::raster_width), photo.read(p::raster_height), photo.read(p::sx),
                            photo.read(p::sy),           photo.read(p::sw),            photo.read(p::sh),
                            photo.read(p::dx),           photo.read(p::dy),            photo.read(p::dw),
                            photo.read(p::dh)};
      out.strip = strip_rect(*vector, v::strip);
      a.vector = out;
    }
    // The object's presence alone marks a light page: without a strip, `a.light` is still set and
    // holds an empty strip.
    if (auto light = r.read(f::light)) a.light = LightArgs{strip_rect(*light, spec::light_page::strip)};
    a.layers = r.read(f::layers, size);
    // A page is its composition's pixels, or a page of an open PDF, or both; a light page is its photo layer alone.
    if (!a.composition && !a.vector) r.reject();
    // A composition and a vector page may come together, but not with `light`, which needs the
    // composition and excludes the vector. After an earlier fault these tests may reject again,
    // which changes nothing.
    if (a.light && (!a.composition || a.vector)) r.reject();
  });
}

std::optional<DocArgs> read_doc(const ValuePtr& options) {
  namespace f = spec::doc;
  return read_with<DocArgs>(options, [](auto& r, DocArgs& a) { a.doc = r.read(f::doc); });
}

}  // namespace rtv::engine

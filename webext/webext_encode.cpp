// Encoding composed pixels into an output the main program opened.
//
//   outputEncode(outputId, pixels, width, height, options, done(error))
//     pixels: the getImageData buffer (straight RGBA), held until done
//     options: { format: 'png' | 'jpg' | 'pdf',
//                name: entry name (archives only),
//                edge: 'top' | 'bottom' (the strip's edge, for the PDF shadow),
//                strip, stripWidth, stripHeight: the PDF header's pixels, when wanted }
//
// An archive gets one entry per call, in the order of the calls; a single
// output takes exactly one call. The encoding runs on a worker; the bytes go
// to the file once every call made before it has written.
#include <ctime>
#include <optional>
#include <string>

#include "encode/encode_error.hpp"
#include "encode/jpeg_encoder.hpp"
#include "encode/pdf_page.hpp"
#include "encode/png_encoder.hpp"
#include "webext_functions.hpp"
#include "webext_jobs.hpp"
#include "webext_outputs.hpp"

namespace rtv::webext {
namespace {

constexpr const char* kBadCall = "Llamada no válida al motor de imágenes.";

enum class Format { png, jpg, pdf };

// A property of the options object; owned by the caller (unref it).
JSCValue* property(JSCValue* object, const char* name) { return jsc_value_object_get_property(object, name); }

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* v = property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  if (v) g_object_unref(v);
  return out;
}

std::optional<std::uint32_t> size_arg(JSCValue* v) {
  if (!v || !jsc_value_is_number(v)) return std::nullopt;
  const double d = jsc_value_to_double(v);
  if (!(d >= 1 && d <= 1e9) || d != double(std::uint32_t(d))) return std::nullopt;
  return std::uint32_t(d);
}

std::optional<std::uint32_t> size_property(JSCValue* object, const char* name) {
  JSCValue* v = property(object, name);
  auto out = size_arg(v);
  if (v) g_object_unref(v);
  return out;
}

struct Request {
  Format format = Format::png;
  std::string name;
  media::StripEdge edge = media::StripEdge::bottom;
  std::optional<media::RasterView> strip;
};

void encode_into(const Request& r, const media::RasterView& image, media::ByteSink& out) {
  switch (r.format) {
    case Format::png:
      return media::encode_png(image, out);
    case Format::jpg:
      return media::encode_jpeg(image, out);
    case Format::pdf:
      media::encode_pdf_page(image, r.edge, r.strip, out);
      return;
  }
}

const char* raster_failure(Format f) { return f == Format::pdf ? media::kShadowFailed : media::kImageFailed; }

void output_encode(const Call& c) {
  const double raw_id = c.arg(0) && jsc_value_is_number(c.arg(0)) ? jsc_value_to_double(c.arg(0)) : 0;
  auto pixels = array_buffer_bytes(c.arg(1));
  auto width = size_arg(c.arg(2));
  auto height = size_arg(c.arg(3));
  JSCValue* options = c.arg(4);
  JSCValue* done = c.arg(5);
  if (!pixels || !width || !height || !options || !jsc_value_is_object(options) || !done ||
      !jsc_value_is_function(done) || !(raw_id >= 1 && raw_id <= 4294967295.0))
    return c.fail(kBadCall);
  auto output = find_output(static_cast<std::uint32_t>(raw_id));

  Request request;
  const auto format = string_property(options, "format");
  if (format == "png") request.format = Format::png;
  else if (format == "jpg") request.format = Format::jpg;
  else if (format == "pdf") request.format = Format::pdf;
  else return c.fail(kBadCall);
  if (auto edge = string_property(options, "edge"); edge == "top") request.edge = media::StripEdge::top;
  std::vector<JSCValue*> keep{c.arg(1)};
  JSCValue* strip = property(options, "strip");
  if (strip && jsc_value_is_array_buffer(strip)) {
    auto bytes = array_buffer_bytes(strip);
    auto sw = size_property(options, "stripWidth");
    auto sh = size_property(options, "stripHeight");
    if (!bytes || !sw || !sh) {
      g_object_unref(strip);
      return c.fail(kBadCall);
    }
    request.strip = media::RasterView{bytes->data(), *sw, *sh, bytes->size()};
    keep.push_back(strip);
  }
  if (output && output->zip) {
    auto name = string_property(options, "name");
    if (!name || name->empty()) {
      if (strip) g_object_unref(strip);
      return c.fail(kBadCall);
    }
    request.name = *name;
  }
  const media::RasterView image{pixels->data(), *width, *height, pixels->size()};
  // Taken now, on the main thread: the calls write in the order they were made.
  const std::uint64_t ticket = output ? output->take_ticket() : 0;
  run_job({c.context, done, keep, [output, ticket, request, image]() -> JobOutcome {
             if (!output) return {media::kSaveFailed, {}};
             std::optional<std::string> failure;
             media::VectorSink bytes;
             if (request.strip && !media::raster_valid(*request.strip)) {
               failure = media::kStripFailed;
             } else if (!media::raster_valid(image) || media::raster_blank(image)) {
               // All zeros: a canvas the web view could not back.
               failure = raster_failure(request.format);
             } else {
               try {
                 encode_into(request, image, bytes);
               } catch (const media::EncodeError& e) {
                 g_printerr("encode: %s\n", e.detail.c_str());
                 failure = e.what();
               }
             }
             // Every call takes its turn, also a failed one, so later ones are not held up.
             OutputTurn turn(*output, ticket);
             if (failure) {
               output->failed = true;
               return {failure, {}};
             }
             if (output->failed) return {media::kSaveFailed, {}};
             try {
               if (output->zip) {
                 // A PDF's images are compressed already.
                 const auto content = request.format == Format::pdf ? media::ZipContent::compressed : media::ZipContent::plain;
                 output->zip->add(request.name, bytes.data, std::time(nullptr), content);
               } else {
                 if (output->single_written) throw media::EncodeError(media::kSaveFailed, "a single output holds one result");
                 output->sink.write(bytes.data);
                 output->single_written = true;
               }
             } catch (const media::EncodeError& e) {
               g_printerr("output: %s\n", e.detail.c_str());
               output->failed = true;
               return {media::kSaveFailed, {}};
             }
             return {};
           }});
  if (strip) g_object_unref(strip);
}

}  // namespace

void register_encode_functions(FunctionTable& table) { table.push_back({"outputEncode", output_encode}); }

}  // namespace rtv::webext

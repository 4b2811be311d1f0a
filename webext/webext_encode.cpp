// Encoding composed pixels into an output the main program opened.
//
//   outputEncode({output, pixels, width, height, format, name?, edge?, strip?}, done(error))
//     pixels: width × height straight RGBA (the getImageData buffer), held until done
//     format: 'png' | 'jpg' | 'pdf'
//     name: the entry's name (archives only, and then required)
//     edge: 'top' | 'bottom' (the strip's edge, for the PDF shadow; bottom when absent)
//     strip: {pixels, width, height}, the PDF header's pixels, when wanted
//
// An archive gets one entry per call, in the order of the calls; a single
// output takes exactly one call. The encoding runs on a worker; the bytes go
// to the file once every call made before it has written.
#include <ctime>
#include <optional>
#include <string>

#include "encode/jpeg_encoder.hpp"
#include "encode/pdf_page.hpp"
#include "encode/png_encoder.hpp"
#include "webext_functions.hpp"
#include "webext_jobs.hpp"
#include "webext_outputs.hpp"

namespace rtv::webext {
namespace {

using engine::Format;

struct Request {
  Format format = Format::png;
  std::string name;
  media::StripEdge edge = media::StripEdge::bottom;
  std::optional<media::RasterView> strip;
};

media::RasterView view_of(const engine::Raster& r) {
  return media::RasterView{r.pixels.data.data(), r.width, r.height, r.pixels.data.size()};
}

Result<void> encode_into(const Request& r, const media::RasterView& image, media::ByteSink& out) {
  switch (r.format) {
    case Format::png:
      return media::encode_png(image, out);
    case Format::jpg:
      return media::encode_jpeg(image, out);
    case Format::pdf:
      if (auto page = media::encode_pdf_page(image, r.edge, r.strip, out); !page) return Error(page.error());
      return {};
  }
  return fail(FailureCode::image_failed, "unknown format");
}

/** Into the output on its turn: an archive's next entry, or a single output's one result. */
Result<void> write_out(OpenOutput& output, const Request& request, const std::vector<std::uint8_t>& bytes) {
  if (output.zip) {
    // PNG, JPEG and a PDF's images are compressed already: deflating them again gains nothing.
    return output.zip->add(request.name, bytes, std::time(nullptr), media::ZipContent::compressed);
  }
  if (output.single_written) return fail(FailureCode::save_failed, "a single output holds one result");
  if (auto written = output.sink.write(bytes); !written) return written;
  output.single_written = true;
  return {};
}

FailureCode raster_failure(Format f) { return f == Format::pdf ? FailureCode::shadow_failed : FailureCode::image_failed; }

void output_encode(const Reply& r, engine::OutputEncodeArgs a) {
  auto output = find_output(a.output);
  if (!output) return r.refuse();
  Request request;
  request.format = a.format;
  request.edge = a.edge == engine::Edge::top ? media::StripEdge::top : media::StripEdge::bottom;
  std::vector<JSCValue*> keep{js_of(a.image.pixels.owner)};
  if (a.strip) {
    request.strip = view_of(*a.strip);
    keep.push_back(js_of(a.strip->pixels.owner));
  }
  if (output->zip) {
    // An archive's entry needs its name.
    if (!a.name || a.name->empty()) return r.refuse();
    request.name = *a.name;
  }
  const media::RasterView image = view_of(a.image);
  // Taken now, on the main thread: the calls write in the order they were made.
  const std::uint64_t ticket = output->take_ticket();
  run_job({r.context, r.done, keep, [output, ticket, request, image]() -> JobOutcome {
             std::optional<std::string> failure;
             media::VectorSink bytes;
             if (request.strip && !media::raster_valid(*request.strip)) {
               failure = page_message(FailureCode::strip_failed);
             } else if (!media::raster_valid(image) || media::raster_blank(image)) {
               // All zeros: a canvas the web view could not back.
               failure = page_message(raster_failure(request.format));
             } else if (auto encoded = encode_into(request, image, bytes); !encoded) {
               g_printerr("encode: %s\n", encoded.error().detail.c_str());
               failure = page_message(encoded.error());
             }
             // Every call takes its turn, also a failed one, so later ones are not held up.
             OutputTurn turn(*output, ticket);
             if (failure) {
               output->failed = true;
               return {failure, {}};
             }
             if (output->failed) return {page_message(FailureCode::save_failed), {}};
             if (auto written = write_out(*output, request, bytes.data); !written) {
               g_printerr("output: %s\n", written.error().detail.c_str());
               output->failed = true;
               return {page_message(FailureCode::save_failed), {}};
             }
             return {};
           }});
}

}  // namespace

void register_encode_functions(FunctionTable& table) {
  table.push_back(exposed<engine::spec::OutputEncodeFunction, engine::read_output_encode, output_encode>());
}

}  // namespace rtv::webext

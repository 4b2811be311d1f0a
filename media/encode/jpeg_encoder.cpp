/*
 * Turns an RGBA raster into a JPEG byte stream one row at a time, handing the output to a ByteSink
 * in pieces of at most 64 KiB. encode_jpeg checks the input and owns the memory, compress drives
 * libjpeg, and the destination callbacks pass the buffer to the sink. They share one Context,
 * which the callbacks reach through client_data. Errors from libjpeg and from the sink both leave
 * by longjmp to compress, which returns false so that encode_jpeg can build the failure.
 */
#include "jpeg_encoder.hpp"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>


namespace rtv::media {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;
// JPEG stores sides in 16 bits.
constexpr std::uint32_t kMaxSide = 65500;

struct Context {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_destination_mgr dest;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  ByteSink* sink;
  std::optional<Failure> sink_failure;
  std::uint8_t buffer[kBufferSize];
};

Context* context_of(j_common_ptr cinfo) { return static_cast<Context*>(cinfo->client_data); }

void on_error(j_common_ptr cinfo) {
  Context* c = context_of(cinfo);
  (*cinfo->err->format_message)(cinfo, c->message);
  std::longjmp(c->jump, 1);
}

// Drops libjpeg's warnings and trace messages, which its default handler may print to stderr.
void on_message(j_common_ptr, int) {}

void init_destination(j_compress_ptr cinfo) {
  Context* c = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  c->dest.next_output_byte = c->buffer;
  c->dest.free_in_buffer = kBufferSize;
}

// Reports failure by its return value, so the sink's result and a caught exception are destroyed
// before the callers longjmp.
bool flush(Context* c, std::size_t n) {
  // Nothing may be thrown through libjpeg's C frames.
  try {
    auto written = c->sink->write({c->buffer, n});
    if (written) return true;
    c->sink_failure = written.error();
  } catch (const std::exception& e) {
    c->sink_failure = Failure(FailureCode::image_failed, std::string("JPEG: output: ") + e.what());
  }
  return false;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  Context* c = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  // libjpeg expects the whole buffer to be written here, so the length is kBufferSize and not a
  // figure taken from free_in_buffer.
  if (!flush(c, kBufferSize)) std::longjmp(c->jump, 1);
  c->dest.next_output_byte = c->buffer;
  c->dest.free_in_buffer = kBufferSize;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  Context* c = context_of(reinterpret_cast<j_common_ptr>(cinfo));
  // Writes the part-filled last piece: with 65000 bytes still free, 65536 - 65000 = 536 go out.
  if (!flush(c, kBufferSize - c->dest.free_in_buffer)) std::longjmp(c->jump, 1);
}

/** Runs libjpeg; only plain data lives in this frame, so longjmp skips no destructor. */
bool compress(Context* c, const RasterView& image, int quality, bool opaque, std::uint8_t* row_buffer) {
  // A longjmp returns here with a nonzero value; destroying cinfo frees what libjpeg allocated.
  if (setjmp(c->jump)) {
    jpeg_destroy_compress(&c->cinfo);
    return false;
  }
  c->cinfo.err = jpeg_std_error(&c->err);
  c->err.error_exit = on_error;
  c->err.emit_message = on_message;
  jpeg_create_compress(&c->cinfo);
  c->cinfo.client_data = c;
  c->dest.init_destination = init_destination;
  c->dest.empty_output_buffer = empty_output_buffer;
  c->dest.term_destination = term_destination;
  c->cinfo.dest = &c->dest;
  c->cinfo.image_width = image.width;
  c->cinfo.image_height = image.height;
  c->cinfo.input_components = 4;
  // libjpeg ignores the fourth byte, so opaque rows go in straight from the raster without
  // repacking.
  c->cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&c->cinfo);
  jpeg_set_quality(&c->cinfo, quality, TRUE);
  jpeg_start_compress(&c->cinfo, TRUE);
  const std::size_t stride = std::size_t{image.width} * 4;
  while (c->cinfo.next_scanline < c->cinfo.image_height) {
    const std::uint8_t* src = image.rgba + stride * c->cinfo.next_scanline;
    JSAMPROW row;
    if (opaque) {
      row = const_cast<std::uint8_t*>(src);
    } else {
      // Over black: each channel scaled by its alpha.
      for (std::size_t i = 0; i < stride; i += 4) {
        const unsigned a = src[i + 3];
        // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int k = 0; k < 3; ++k) row_buffer[i + k] = static_cast<std::uint8_t>((src[i + k] * a + 127) / 255);
      }
      row = row_buffer;
    }
    jpeg_write_scanlines(&c->cinfo, &row, 1);
  }
  jpeg_finish_compress(&c->cinfo);
  jpeg_destroy_compress(&c->cinfo);
  return true;
}

}  // namespace

Result<void> encode_jpeg(const RasterView& image, ByteSink& out, int quality) {
  if (!raster_valid(image) || image.width > kMaxSide || image.height > kMaxSide)
    return fail(FailureCode::image_failed, "JPEG: invalid image size");
  if (quality < 1 || quality > 100) return fail(FailureCode::image_failed, "JPEG: quality outside 1..100");
  const bool opaque = raster_opaque(image);
  // Owned by this frame, below the one longjmp lands in, so its destructor still runs after an
  // error.
  std::vector<std::uint8_t> row_buffer(opaque ? 0 : std::size_t{image.width} * 4);
  auto context = std::make_unique<Context>();
  context->sink = &out;
  context->message[0] = '\0';
  if (!compress(context.get(), image, quality, opaque, row_buffer.data())) {
    // The sink's failure comes first: that path never fills in the libjpeg message.
    if (context->sink_failure) return Error(*context->sink_failure);
    return fail(FailureCode::image_failed, std::string("libjpeg: ") + context->message);
  }
  return {};
}

}  // namespace rtv::media

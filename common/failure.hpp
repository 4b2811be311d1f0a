#pragma once
// The one error type of the program and its media engine: a stable code and
// a detail for the developer log. What the page is told comes from one
// table (page_message), built from the shared values the page reads too.
#include <ostream>
#include <string>
#include <string_view>

namespace rtv {

enum class FailureCode {
  // A request the main program turns down: the detail is its answer on the
  // command channel, in the words the channel's callers expect.
  refused,
  heic_unreadable,  // not a HEIC/HEIF the decoder can read (also JPEG/PNG/GIF renamed)
  too_large,        // more pixels than a canvas holds; refused before any allocation
  pdf_damaged,      // the document cannot be parsed
  pdf_password,     // the document needs a password; none is ever given
  pdf_no_page,      // the page number is outside the document
  pdf_render,       // the page could not be rasterised
  image_failed,     // an image file could not be encoded
  shadow_failed,    // the PDF's shadow could not be made
  strip_failed,     // the strip could not be prepared for a PDF
  save_failed,      // the output could not be written
};

// Every failure names its code; a refusal's detail is its answer (see refuse()).
struct Failure {
  explicit Failure(FailureCode failure_code, std::string detail_text = {})
      : code(failure_code), detail(std::move(detail_text)) {}

  FailureCode code;
  std::string detail;  // English, for the developer log; a refusal's answer as the caller reads it
};

// What the page is told. `name` is the file's name; only the HEIC text
// carries it. A refusal's text is its detail.
std::string page_message(const Failure& failure, std::string_view name = {});
inline std::string page_message(FailureCode code, std::string_view name = {}) { return page_message(Failure(code), name); }

// Short stable name of a code, for tests and logs.
std::string_view code_name(FailureCode code);

// "code: detail" (a refusal: its detail), for logs.
std::ostream& operator<<(std::ostream& out, const Failure& failure);

}  // namespace rtv

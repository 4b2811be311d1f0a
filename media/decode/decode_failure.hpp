#pragma once
// Why a decode failed, and the text the page shows for it. The texts are the
// ones the page's library path shows for the same case, so the user sees no
// difference between the native engine and the browser branch.
#include <string>
#include <string_view>

namespace rtv::media {

enum class DecodeFailure {
  heic_unreadable,  // not a HEIC/HEIF the decoder can read (also JPEG/PNG/GIF renamed)
  too_large,        // more pixels than a canvas holds; refused before any allocation
  pdf_damaged,      // the document cannot be parsed
  pdf_password,     // the document needs a password; none is ever given
  pdf_no_page,      // the page number is outside the document
  pdf_render,       // the page could not be rasterised
};

// `name` is the file's name; only the HEIC text carries it.
std::string failure_message(DecodeFailure failure, std::string_view name = {});

// Short stable code, for tests and logs.
std::string_view failure_code(DecodeFailure failure);

}  // namespace rtv::media

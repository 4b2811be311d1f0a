/*
 * Maps a decode failure to two independent strings: a message text, built as an owned string, and
 * a short fixed code. Both switches return from each case, so a new enumerator needs a case in
 * both.
 */
#include "decode_failure.hpp"

#include "shared_values.hpp"
#include "with_name.hpp"

namespace rtv::media {

std::string failure_message(DecodeFailure failure, std::string_view name) {
  switch (failure) {
    case DecodeFailure::heic_unreadable:
      // The one message that uses `name`; the other cases ignore it.
      return shared::with_name(shared::messages::kHeicUnreadable, name);
    case DecodeFailure::too_large:
      return shared::messages::kImageTooLarge;
    // pdf.js's own texts, which the page has always shown unchanged.
    case DecodeFailure::pdf_damaged:
      return shared::messages::kPdfDamaged;
    case DecodeFailure::pdf_password:
      return "No password given";
    case DecodeFailure::pdf_no_page:
      return "Invalid page request.";
    case DecodeFailure::pdf_render:
      return shared::messages::kPdfRenderFailed;
  }
  // Reached only by a value with no case above; it gets the same text as pdf_render, while
  // failure_code answers "unknown" for it.
  return shared::messages::kPdfRenderFailed;
}

// The views point at string literals, so they stay valid for the whole run and callers may keep
// them.
std::string_view failure_code(DecodeFailure failure) {
  switch (failure) {
    case DecodeFailure::heic_unreadable: return "heic-unreadable";
    case DecodeFailure::too_large: return "too-large";
    case DecodeFailure::pdf_damaged: return "pdf-damaged";
    case DecodeFailure::pdf_password: return "pdf-password";
    case DecodeFailure::pdf_no_page: return "pdf-no-page";
    case DecodeFailure::pdf_render: return "pdf-render";
  }
  return "unknown";
}

}  // namespace rtv::media

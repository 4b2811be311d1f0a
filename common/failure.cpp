/*
 * Turns a Failure into text for two readers: page_message words it for the page, while code_name
 * and the stream operator give the log a stable code with its detail. A refusal is the exception
 * in both, as its detail goes out unchanged.
 */
#include "failure.hpp"

#include "shared_values.hpp"
#include "with_name.hpp"

namespace rtv {

std::string page_message(const Failure& failure, std::string_view name) {
  namespace m = shared::messages;
  switch (failure.code) {
    // A refusal built from the code alone has an empty detail, so its message is empty too.
    case FailureCode::refused: return failure.detail;
    case FailureCode::heic_unreadable: return shared::with_name(m::kHeicUnreadable, name);
    case FailureCode::too_large: return m::kImageTooLarge;
    // pdf.js's own texts, which the page has always shown unchanged.
    case FailureCode::pdf_damaged: return m::kPdfDamaged;
    case FailureCode::pdf_password: return "No password given";
    case FailureCode::pdf_no_page: return "Invalid page request.";
    case FailureCode::pdf_render: return m::kPdfRenderFailed;
    case FailureCode::image_failed: return m::kImageFailed;
    case FailureCode::shadow_failed: return m::kShadowFailed;
    case FailureCode::strip_failed: return m::kStripFailed;
    case FailureCode::save_failed: return m::kSaveFailed;
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new code has no text.
  return m::kSaveFailed;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view code_name(FailureCode code) {
  switch (code) {
    case FailureCode::refused: return "refused";
    case FailureCode::heic_unreadable: return "heic-unreadable";
    case FailureCode::too_large: return "too-large";
    case FailureCode::pdf_damaged: return "pdf-damaged";
    case FailureCode::pdf_password: return "pdf-password";
    case FailureCode::pdf_no_page: return "pdf-no-page";
    case FailureCode::pdf_render: return "pdf-render";
    case FailureCode::image_failed: return "image-failed";
    case FailureCode::shadow_failed: return "shadow-failed";
    case FailureCode::strip_failed: return "strip-failed";
    case FailureCode::save_failed: return "save-failed";
  }
  return "unknown";
}

// A pdf_no_page failure with detail "page 9" prints "pdf-no-page: page 9"; without a detail, the
// colon is left out as well.
std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  if (failure.code == FailureCode::refused) return out << failure.detail;
  out << code_name(failure.code);
  if (!failure.detail.empty()) out << ": " << failure.detail;
  return out;
}

}  // namespace rtv

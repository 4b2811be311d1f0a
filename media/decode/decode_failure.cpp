#include "decode_failure.hpp"

namespace rtv::media {

std::string failure_message(DecodeFailure failure, std::string_view name) {
  switch (failure) {
    case DecodeFailure::heic_unreadable:
      return "No se pudo convertir el archivo HEIC/HEIF: " + std::string(name);
    case DecodeFailure::too_large:
      return "La imagen es demasiado grande para procesarla.";
    // pdf.js's own texts, which the page has always shown unchanged.
    case DecodeFailure::pdf_damaged:
      return "Invalid PDF structure.";
    case DecodeFailure::pdf_password:
      return "No password given";
    case DecodeFailure::pdf_no_page:
      return "Invalid page request.";
    case DecodeFailure::pdf_render:
      return "No se pudo rasterizar el PDF.";
  }
  return "No se pudo rasterizar el PDF.";
}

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

// Failures of the encoders. `what()` is the finished Spanish message the page
// shows; `detail` says what went wrong for the developer log.
#pragma once

#include <stdexcept>
#include <string>

namespace rtv::media {

inline constexpr const char* kImageFailed = "No se pudo generar el archivo de imagen.";
inline constexpr const char* kShadowFailed = "No se pudo crear la sombra del PDF.";
inline constexpr const char* kStripFailed = "No se pudo preparar el faldón para PDF.";
inline constexpr const char* kSaveFailed = "No se pudo guardar el resultado.";

class EncodeError : public std::runtime_error {
public:
  EncodeError(const char* user_message, std::string detail_text)
      : std::runtime_error(user_message), detail(std::move(detail_text)) {}
  std::string detail;
};

}  // namespace rtv::media

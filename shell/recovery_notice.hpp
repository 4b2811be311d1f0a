#pragma once
// When the web process dies (a decoder crash, say) the program reloads the
// page, which then knows nothing of what happened. The program keeps one
// notice for the fresh page, which asks for it once at start and shows it.
#include <optional>
#include <string>

namespace rtv {

inline constexpr const char* kRecoveryText =
    "El programa se ha recuperado de un fallo al procesar el último archivo. "
    "Vuelve a intentarlo o prueba con otro archivo.";

// Main thread only.
class RecoveryNotice {
 public:
  // The page was reloaded after its web process died.
  void raise() { pending_ = true; }
  // The text once after a raise; nothing otherwise.
  std::optional<std::string> take();

 private:
  bool pending_ = false;
};

}  // namespace rtv

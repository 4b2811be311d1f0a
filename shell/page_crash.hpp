#pragma once
// What the window does when the page's web process ends: the page is
// reloaded a few times; then a plain page says what happened, and if even
// that page dies, a native label says it. Only the last two steps differ
// between backends, and only in how they show the words.
#include <string>
#include <string_view>

#include "restart_budget.hpp"

namespace rtv {

inline constexpr std::string_view kCrashTitle = "Rerar TALVEA Vovi se ha detenido";
inline constexpr std::string_view kCrashText =
    "La página del programa se ha cerrado de forma inesperada varias veces seguidas, así que no se vuelve a "
    "cargar. Cierra el programa y ábrelo de nuevo. Si vuelve a ocurrir al abrirlo, puede deberse al faldón de "
    "logos guardado: borra el archivo logo.png de la carpeta de datos del programa y carga el faldón otra vez.";

// Where the crash page is shown: on our origin, so navigation stays there.
inline constexpr std::string_view kCrashPagePath = "/fallo";

enum class CrashResponse {
  reload,            // the page again, with the recovery notice raised
  show_crash_page,   // crash_page_html() instead of the page
  show_crash_label,  // the crash page died too: a native label with the same words
};

class PageCrashPolicy {
 public:
  // Notes that the web process ended at `now` for `reason` (logged).
  CrashResponse on_ended(int reason, RestartBudget::Clock::time_point now);

 private:
  RestartBudget restarts_{kWebProcessRestarts, kWebProcessRestartWindow};
  bool showing_crash_page_ = false;
};

// The crash page: plain HTML without scripts, in the user's language.
std::string crash_page_html();

// Text for HTML content or attribute values (also valid Pango markup).
std::string html_escaped(std::string_view text);

}  // namespace rtv

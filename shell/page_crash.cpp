/*
 * Maps each end of the web process to a response and builds the HTML that the second response
 * shows. The restart budget decides until its first refusal, which sets a flag that is never
 * cleared; from then on the budget is not asked.
 */
#include "page_crash.hpp"

#include <iostream>

namespace rtv {

CrashResponse PageCrashPolicy::on_ended(int reason, RestartBudget::Clock::time_point now) {
  // With three restarts allowed, four ends within seconds give reload three times and then the
  // crash page; a fifth gives the label.
  if (showing_crash_page_) {
    std::cerr << "the web process ended again (" << reason << ") while showing the crash message\n";
    return CrashResponse::show_crash_label;
  }
  if (restarts_.allow(now)) {
    std::cerr << "the web process ended (" << reason << "), reloading the page\n";
    return CrashResponse::reload;
  }
  // The user's words on stderr too, for a start from a terminal.
  std::cerr << kCrashTitle << ": " << kCrashText << "\n";
  showing_crash_page_ = true;
  return CrashResponse::show_crash_page;
}

// Works byte by byte, yet UTF-8 text survives: no byte of a multibyte character equals one of the
// five escaped.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string crash_page_html() {
  const auto title = html_escaped(kCrashTitle);
  const auto text = html_escaped(kCrashText);
  return "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"font-family: sans-serif; max-width: 40em; margin: 4em auto; "
         "line-height: 1.5\"><h1 id=\"fallo\">" +
         title + "</h1><p id=\"fallo-texto\">" + text + "</p></body></html>";
}

}  // namespace rtv

// The save command's rules: the accepted extensions, the filter label, a
// dialog answer given as a file address, and the answer's UTF-8 repair.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output_name.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_file_address(std::string_view text) {
  constexpr std::string_view kFile = "file://";
  if (text.size() < kFile.size()) return false;
  for (std::size_t i = 0; i < kFile.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kFile[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto ext = rtv::extension_of(text);
  check(ext.find('.') == std::string_view::npos);
  check(text.ends_with(ext));
  if (auto accepted = rtv::accepted_extension(text)) {
    check(*accepted == ext);
    check(*accepted == "png" || *accepted == "jpg" || *accepted == "pdf" || *accepted == "zip");
    auto label = rtv::filter_label(*accepted);
    check(label.size() == 3 && label != *accepted);
  }

  if (auto path = rtv::path_from_dialog_answer(text)) {
    if (is_file_address(text)) {
      check(path->find('\0') == std::string::npos);
      check(path->starts_with("/"));
      // Only this machine: no host, or localhost.
      auto rest = text.substr(7);
      auto host = rest.substr(0, rest.find('/'));
      std::string lower;
      for (char c : host) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      check(lower.empty() || lower == "localhost");
    } else {
      check(*path == text);
    }
    check(path->find('\0') == std::string::npos);
  }

  // Repaired text is valid: repairing it again changes nothing.
  auto repaired = rtv::to_valid_utf8(text);
  check(rtv::to_valid_utf8(repaired) == repaired);
  return 0;
}

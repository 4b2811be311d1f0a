/*
 * Helpers for the names and paths of saved files: they read, check and add extensions, turn a save
 * dialog's answer into a local path, and repair text that is not UTF-8. They keep no state and
 * touch no file, so they can be called in any order. Extension arguments are written without the
 * dot and in lower case, as in the accepted list.
 */
#include "output_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace rtv {

// Without a dot the whole name is returned, so "png" counts as its own extension; "a.tar.zip"
// gives "zip" and "a." gives an empty one. The result points into the argument and lives no longer
// than its text.
std::string_view extension_of(std::string_view filename) {
  auto dot = filename.rfind('.');
  if (dot == std::string_view::npos) return filename;
  return filename.substr(dot + 1);
}

std::optional<std::string_view> accepted_extension(std::string_view filename) {
  static constexpr std::array<std::string_view, 4> kAccepted{"png", "jpg", "pdf", "zip"};
  auto ext = extension_of(filename);
  for (auto a : kAccepted) {
    // The comparison is exact, so "PNG" and "jpeg" are not accepted. The view returned is the
    // list's own entry, which stays valid after the file name is gone.
    if (ext == a) return a;
  }
  return std::nullopt;
}

std::string filter_label(std::string_view extension) {
  std::string label(extension);
  for (auto& ch : label) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return label;
}

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from the second text
  // as the first one has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Keeps a path that already ends in the extension, in either case, and otherwise appends it
// without removing anything: "/a/foto.JPEG" stays for "jpg", "/a/v1.2" becomes "/a/v1.2.pdf" for
// "pdf". Only the part after the last slash is searched, so a dot in a folder name does not count.
std::string with_output_extension(std::string_view path, std::string_view extension) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not its extension.
  if (dot != std::string_view::npos && dot > 0) {
    auto typed = name.substr(dot + 1);
    if (same_letters(typed, extension) || (extension == "jpg" && same_letters(typed, "jpeg"))) return std::string(path);
  }
  return std::string(path) + "." + std::string(extension);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> path_from_dialog_answer(std::string_view answer) {
  // A NUL would cut the path short at the system call, away from the file
  // the scope judged.
  if (answer.find('\0') != std::string_view::npos) return refuse("URL is not a valid path");
  constexpr std::string_view kFile = "file://";
  // The scheme is case-insensitive: "FILE:///x" is a file address too.
  if (answer.size() < kFile.size() || !std::equal(kFile.begin(), kFile.end(), answer.begin(), [](char want, char got) {
        return std::tolower(static_cast<unsigned char>(got)) == want;
      })) {
    // An answer without the scheme is taken as a plain path and is not decoded: a "%20" in it
    // stays three characters.
    return std::string(answer);
  }
  auto rest = answer.substr(kFile.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return refuse("URL is not a valid path");
  auto host = rest.substr(0, slash);
  auto encoded = rest.substr(slash);
  // A host other than this machine would name a network share, which a
  // local path cannot express here ("//server/x" is just "/server/x").
  constexpr std::string_view kLocal = "localhost";
  if (!host.empty() && !(host.size() == kLocal.size() &&
                         std::equal(host.begin(), host.end(), kLocal.begin(), [](char a, char b) {
                           return std::tolower(static_cast<unsigned char>(a)) == b;
                         }))) {
    return refuse("URL is not a valid path");
  }
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "/%4" the percent sign is at 1 and the size is 3,
      // so 3 >= 3 refuses it.
      if (i + 2 >= encoded.size()) return refuse("URL is not a valid path");
      int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
      if (hi < 0 || lo < 0) return refuse("URL is not a valid path");
      char decoded = static_cast<char>(hi * 16 + lo);
      // The check at the top sees only a literal NUL; one written as "%00" appears only after
      // decoding.
      if (decoded == '\0') return refuse("URL is not a valid path");
      path.push_back(decoded);
      i += 2;
    } else if (c == '?' || c == '#') {
      // Unescaped, these begin a query or a fragment, which no file path has. In a file name they
      // must arrive as "%3F" and "%23".
      return refuse("URL is not a valid path");
    } else {
      path.push_back(c);
    }
  }
  return path;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = s[i];
    // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one, such
    // as a stray continuation byte.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    // 0xC0 and 0xC1 could only begin a two-byte form of a character that fits in one byte, which
    // UTF-8 forbids.
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) {
      unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      // Refuses overlong forms and the surrogate range. E2 82 AC gives 0x2000 + 0x80 + 0x2C =
      // 0x20AC and passes.
      ok = cp >= 0x800 && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok && len == 4) {
      unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      ok = cp >= 0x10000 && cp <= 0x10FFFF;
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken sequence survives: E2
      // 82 41 gives two replacement characters and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace rtv

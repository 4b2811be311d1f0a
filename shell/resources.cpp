/*
 * Finds embedded page files by path, names a content type from a key's extension and unpacks the
 * Brotli data. A found entry carries the key and data that the other two steps take. Lookups
 * return pointers into the storage behind the table's spans, so that storage must outlive them.
 */
#include "resources.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace rtv {

// The main entries are searched first, so they win when a key is also among the extra ones.
const ResourceEntry* ResourceTable::find_exact(std::string_view key) const {
  for (auto table : {entries_, extra_}) {
    for (const auto& e : table) {
      if (e.key == key) return &e;
    }
  }
  return nullptr;
}

// An unknown path yields the start page; null comes back only when the table lacks /index.html as
// well.
const ResourceEntry* ResourceTable::lookup(std::string_view path) const {
  std::string key(path.empty() ? "/" : path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (key == "/") return find_exact("/index.html");
  if (auto* e = find_exact(key)) return e;
  if (auto* e = find_exact(key + ".html")) return e;
  // Dropping the slash makes "/guide/" try "/guide/index.html" rather than "/guide//index.html".
  std::string dir = key;
  if (dir.back() == '/') dir.pop_back();
  if (auto* e = find_exact(dir + "/index.html")) return e;
  return find_exact("/index.html");
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // The dot must follow the last slash: "/v1.2/readme" has no extension and gets the fallback
  // type. The comparison is case-sensitive, so ".PNG" does too.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    auto ext = key.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

Result<std::string> decompress(const ResourceEntry& entry) {
  // The buffer has exactly the declared size: a longer stream makes the decoder fail, and a
  // shorter one is caught by the size comparison below.
  std::string out(entry.original_size, '\0');
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(entry.size, entry.data, &decoded,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.original_size) {
    return refuse("damaged resource " + std::string(entry.key));
  }
  return out;
}

}  // namespace rtv

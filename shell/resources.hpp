#pragma once
// The embedded resource table: Brotli-compressed page files keyed by path.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace rtv {

struct ResourceEntry {
  std::string_view key;  // with its leading "/"
  const unsigned char* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // decompressed
};

// Generated at build time.
std::span<const ResourceEntry> page_resources();
// Extra pages of the testable program; empty in the release program.
std::span<const ResourceEntry> test_resources();

class ResourceTable {
 public:
  explicit ResourceTable(std::span<const ResourceEntry> entries,
                         std::span<const ResourceEntry> extra = {})
      : entries_(entries), extra_(extra) {}

  const ResourceEntry* find_exact(std::string_view key) const;
  // The key, then key + ".html", key + "/index.html", then "/index.html".
  const ResourceEntry* lookup(std::string_view path) const;

 private:
  std::span<const ResourceEntry> entries_;
  std::span<const ResourceEntry> extra_;
};

std::string_view content_type_for(std::string_view key);
Result<std::string> decompress(const ResourceEntry& entry);

}  // namespace rtv

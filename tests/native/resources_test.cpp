/*
 * Checks lookup, decompression and content types over small tables of Brotli-packed resources
 * built in memory. A Table owns the keys, the packed bytes and the plain texts, and its entries
 * point into that storage, so it has to outlive the ResourceTable or decompress call that reads
 * them. Lookups are compared by key; only the decompression test unpacks bytes.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources.hpp"

namespace {

std::string brotli(const std::string& s) {
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  // `n` goes in as the room in `out` and comes back as the bytes written, hence the cut to `n`
  // below.
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// Not to be copied: a copy's entries would still point into the original's strings.
struct Table {
  std::vector<std::string> keys, packed, plain;
  std::vector<rtv::ResourceEntry> entries;
  using Files = std::vector<std::pair<std::string, std::string>>;
  explicit Table(Files files) {
    for (auto& [k, v] : files) {
      keys.push_back(k);
      plain.push_back(v);
      packed.push_back(brotli(v));
    }
    // Pointers are taken only once the vectors have stopped growing. A reallocation moves the
    // strings, and short ones keep their bytes inside the object, so a pointer taken earlier could
    // dangle.
    for (size_t i = 0; i < keys.size(); ++i) {
      entries.push_back({keys[i], reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                         plain[i].size()});
    }
  }
};

}  // namespace

TEST(Resources, LookupFallbacks) {
  Table t(Table::Files{{"/index.html", "<html>"},
           {"/assets/index-abcd1234.css", "body{}"},
           {"/about.html", "about"},
           {"/docs/index.html", "docs"}});
  rtv::ResourceTable table(t.entries);
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abcd1234.css", "/assets/index-abcd1234.css"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/nada", "/index.html"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto* e = table.lookup(c.path);
    // Has to stop the test, as the next line dereferences `e`.
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_EQ(e->key, c.key) << c.path;
  }
}

TEST(Resources, NoIndexMeansNoAnswer) {
  Table t(Table::Files{{"/assets/a-00000000.js", "x"}});
  rtv::ResourceTable table(t.entries);
  EXPECT_EQ(table.lookup("/nada"), nullptr);
  EXPECT_EQ(table.lookup("/"), nullptr);
  EXPECT_NE(table.lookup("/assets/a-00000000.js"), nullptr);
}

TEST(Resources, ExtraTableIsConsulted) {
  Table page(Table::Files{{"/index.html", "page"}});
  Table extra(Table::Files{{"/test/compose.html", "test"}});
  rtv::ResourceTable table(page.entries, extra.entries);
  EXPECT_EQ(table.lookup("/test/compose.html")->key, "/test/compose.html");
  EXPECT_EQ(table.lookup("/test/compose")->key, "/test/compose.html");
}

TEST(Resources, DecompressesEveryRequestToTheOriginalBytes) {
  std::string big(200000, 'a');
  // Every seventh byte varies, NUL included, so the text is neither one long run nor printable.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i % 251);
  Table t(Table::Files{{"/index.html", big}});
  auto out = rtv::decompress(t.entries[0]);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, big);

  auto damaged = t.entries[0];
  // Half a stream with the full plain size still declared: decompress has to report failure, not
  // hand back the part it could unpack.
  std::string broken = t.packed[0].substr(0, t.packed[0].size() / 2);
  damaged.data = reinterpret_cast<const unsigned char*>(broken.data());
  damaged.size = broken.size();
  EXPECT_FALSE(rtv::decompress(damaged));
}

TEST(Resources, ContentTypes) {
  struct Case {
    const char* key;
    const char* type;
  };
  // The last dot of the file name decides: `pdf.worker.min-abcd1234.mjs` is a script, while the
  // dot in the folder of `/a.b/noext` does not count.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abcd1234.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker.min-abcd1234.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index-abcd1234.css", "text/css; charset=utf-8"},
      {"/assets/horizontal-abcd1234.png", "image/png"},
      {"/assets/inter-latin-700-normal-abcd1234.woff2", "font/woff2"},
      {"/assets/inter-latin-700-normal-abcd1234.woff", "font/woff"},
      {"/assets/noext", "application/octet-stream"},
      {"/a.b/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtv::content_type_for(c.key), c.type) << c.key;
}

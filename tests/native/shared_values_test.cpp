// The header the build writes from values/shared.json holds exactly the
// table's values, read back here by an independent JSON reader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "shared_values.hpp"
#include "with_name.hpp"

using nlohmann::json;

TEST(SharedValues, HeaderHoldsEveryValueOfTheTable) {
  std::ifstream file(RTV_SOURCE_DIR "/values/shared.json");
  ASSERT_TRUE(file) << "values/shared.json";
  const json table = json::parse(file);
  std::map<std::string, json> wanted;
  // Two levels become one key: `k` in group `g` is looked up as `g.k`.
  for (const auto& [group, entries] : table.items())
    for (const auto& [key, value] : entries.items()) wanted[group + "." + key] = value;

  std::map<std::string, bool> seen;
  for (const auto& entry : rtv::shared::kEntries) {
    const std::string path(entry.path);
    SCOPED_TRACE(path);
    // Has to stop the test before `wanted[path]` below, which would insert an unknown path and
    // upset the final count.
    ASSERT_TRUE(wanted.contains(path)) << "not in the table";
    // The first lookup creates the entry as false, so true means a repeat.
    EXPECT_FALSE(seen[path]) << "twice in the header";
    seen[path] = true;
    const json& value = wanted[path];
    if (value.is_string()) {
      EXPECT_EQ(entry.text, value.get<std::string>());
    } else {
      EXPECT_TRUE(entry.text.empty());
      EXPECT_EQ(entry.number, value.get<double>());
    }
  }
  // Each path seen is in the table and counts once, so equal sizes mean none is missing.
  EXPECT_EQ(seen.size(), wanted.size()) << "the header misses values of the table";
}

TEST(SharedValues, WithNameFillsThePlaceholderOnce) {
  struct Case {
    const char* name;
    const char* text;
    const char* file;
    const char* expected;
  };
  // The inserted name is not searched again, so a file called `{name}` stays as it is. The last
  // case pins the wording in values/shared.json: a change there needs one here.
  const Case cases[] = {
      {"at the end", "Archivo: {name}", "foto.heic", "Archivo: foto.heic"},
      {"inside", "No se pudo leer {name}.", "a b (1).pdf", "No se pudo leer a b (1).pdf."},
      {"only the first placeholder", "{name} y {name}", "x", "x y {name}"},
      {"a name that looks like the placeholder", "{name}!", "{name}", "{name}!"},
      {"an empty name", "No se pudo leer {name}.", "", "No se pudo leer ."},
      {"no placeholder", "Texto fijo.", "x.png", "Texto fijo."},
      {"the table's own text", rtv::shared::messages::kFileUnreadable, "año.jpg", "No se pudo leer año.jpg."},
  };
  for (const auto& c : cases) EXPECT_EQ(rtv::shared::with_name(c.text, c.file), c.expected) << c.name;
}

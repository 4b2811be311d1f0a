// The engine's argument reader and handle table without a web view: every
// malformed options object is refused as a whole, well-formed ones read as
// the page meant them; ids are never 0 and never reused while held.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_call.hpp"
#include "engine_value_fake.hpp"
#include "handle_table.hpp"

using rtv::engine::fake::FakeValue;
using ValuePtr = std::shared_ptr<const rtv::engine::Value>;
namespace engine = rtv::engine;

namespace {

// Whether the reader took the options, and whether it read them as meant.
using Read = std::function<bool(const ValuePtr&)>;
// F is a template argument, so the lambda captures nothing, and readers that return different
// argument types all fit the one Read signature.
template <auto F>
Read accepts() {
  return [](const ValuePtr& v) { return F(v).has_value(); };
}
// Like accepts(), but it also looks at the values that were read. A refusal ends in false before
// *args is touched, so a failing row means either a refusal or a wrong value.
template <auto F, typename Check>
Read reads(Check check) {
  return [check](const ValuePtr& v) {
    auto args = F(v);
    return args.has_value() && check(*args);
  };
}

}  // namespace

// Each row turns its JSON into a fake value, gives it to one reader and compares a single yes or
// no. Strings starting with a dollar sign stand for what JSON cannot write: undefined, NaN,
// infinity, a function, a property whose read throws, or a buffer, where "$buf:24" has 24 bytes.
TEST(EngineCall, OptionsAreReadWholeOrRefused) {
  struct Case {
    const char* name;
    Read read;
    const char* options;  // JSON, see engine_value_fake.hpp
    // For rows built with reads(), true means accepted and also read with the expected values.
    bool accepted;
  };
  // Checks the form of the options and not their sense: zero bytes and an empty name pass, while a
  // name that is a number or holds a NUL is refused.
  const auto heic_open = accepts<engine::read_heic_open>();
  // Used for the id and buffer rules. 4294967295 is 2^32 - 1 and passes; one more is refused.
  // Fractions, NaN and infinity have to be caught while the number is still floating point, since
  // converting an out-of-range value to an integer is undefined in C++. The text "1" is not
  // converted, and a property whose read threw is refused like a missing one.
  const auto heic_decode = accepts<engine::read_heic_decode>();
  // The top for pages is half that for ids: 2147483648 would fit an unsigned 32-bit id but is one
  // past 2^31 - 1, the largest signed 32-bit value.
  const auto pdf_page = accepts<engine::read_pdf_page_size>();
  // A raster of 3 × 2 needs 3 × 2 × 4 = 24 bytes. 23 is a byte short and 36 is three rows where
  // two were declared; both are refused, so a longer buffer is no better than a shorter one. A
  // strip follows the same rule with its own sides: 2 × 1 × 4 = 8 passes, but 8 bytes declared as
  // 2 × 2 do not. For the limit, 65536 × 4097 = 268500992 has moderate sides but a product past
  // 2^28 = 268435456.
  const auto encode = accepts<engine::read_output_encode>();
  // A page of 2 × 2 takes 16 bytes for its composition and as many for its layers when given. At
  // least one of composition and vector must be present, and the edge has to be stated. Within
  // vector, the photo needs all its fields as finite numbers, and the strip may be null, but its
  // outside field must be a real boolean, so 1 is refused. A light page is accepted with a
  // composition and no vector, with or without a strip.
  const auto add_page = accepts<engine::read_pdf_doc_add_page>();
  // Most refused rows change one field of an accepted shape, so the row's name tells which rule it
  // tests. When a reader gains a field or a limit, add a row on each side of the boundary, as the
  // id and page rows do. Null and absent are not the same everywhere: edge may be null for an
  // encode, yet a PDF page without edge is refused.
  const Case cases[] = {
      // The options object itself.
      {"options missing", heic_decode, R"("$undefined")", false},
      {"options null", heic_decode, "null", false},
      {"options a number", heic_decode, "7", false},
      {"options a buffer", heic_decode, R"("$buf:4")", false},
      {"options a function", heic_decode, R"("$fn")", false},
      // Ids: integers from 1 to 2^32 - 1.
      {"id 1", heic_decode, R"({"heic": 1, "pixels": "$buf:4"})", true},
      {"id at the top", heic_decode, R"({"heic": 4294967295, "pixels": "$buf:4"})", true},
      {"id 0", heic_decode, R"({"heic": 0, "pixels": "$buf:4"})", false},
      {"id negative", heic_decode, R"({"heic": -1, "pixels": "$buf:4"})", false},
      {"id fractional", heic_decode, R"({"heic": 1.5, "pixels": "$buf:4"})", false},
      {"id past the top", heic_decode, R"({"heic": 4294967296, "pixels": "$buf:4"})", false},
      {"id NaN", heic_decode, R"({"heic": "$nan", "pixels": "$buf:4"})", false},
      {"id infinite", heic_decode, R"({"heic": "$inf", "pixels": "$buf:4"})", false},
      {"id as text", heic_decode, R"({"heic": "1", "pixels": "$buf:4"})", false},
      {"id missing", heic_decode, R"({"pixels": "$buf:4"})", false},
      {"id whose read threw", heic_decode, R"({"heic": "$throws", "pixels": "$buf:4"})", false},
      // Buffers: plain, attached ArrayBuffers only.
      {"buffer detached", heic_decode, R"({"heic": 1, "pixels": "$detached"})", false},
      {"buffer resizable", heic_decode, R"({"heic": 1, "pixels": "$resizable:4"})", false},
      {"buffer a typed array", heic_decode, R"({"heic": 1, "pixels": {"0": 1}})", false},
      {"empty file bytes", heic_open, R"({"bytes": "$buf:0", "name": "a.heic"})", true},
      // Texts: strings without NUL bytes.
      {"name a number", heic_open, R"({"bytes": "$buf:8", "name": 8})", false},
      {"name with a NUL byte", heic_open, R"({"bytes": "$buf:8", "name": "a\u0000.heic"})", false},
      {"name empty", heic_open, R"({"bytes": "$buf:8", "name": ""})", true},
      // Page numbers: integers from 1 to 2^31 - 1.
      {"page 1", pdf_page, R"({"pdf": 3, "page": 1})", true},
      {"page 0", pdf_page, R"({"pdf": 3, "page": 0})", false},
      {"page fractional", pdf_page, R"({"pdf": 3, "page": 1.5})", false},
      {"page negative", pdf_page, R"({"pdf": 3, "page": -2})", false},
      {"page past 2^31 - 1", pdf_page, R"({"pdf": 3, "page": 2147483648})", false},
      {"page NaN", pdf_page, R"({"pdf": 3, "page": "$nan"})", false},
      // Rasters: sides from 1, at most the canvas limit in all, pixels exactly width × height × 4.
      {"encode well formed", encode, R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "png"})", true},
      {"encode pixels a byte short", encode, R"({"output": 2, "pixels": "$buf:23", "width": 3, "height": 2, "format": "png"})", false},
      {"encode pixels a row long", encode, R"({"output": 2, "pixels": "$buf:36", "width": 3, "height": 2, "format": "png"})", false},
      {"encode width 0", encode, R"({"output": 2, "pixels": "$buf:0", "width": 0, "height": 2, "format": "png"})", false},
      {"encode width fractional", encode, R"({"output": 2, "pixels": "$buf:24", "width": 3.5, "height": 2, "format": "png"})", false},
      {"encode over the canvas limit", encode,
       R"({"output": 2, "pixels": "$buf:16", "width": 268435457, "height": 1, "format": "png"})", false},
      {"encode sides whose product is over the limit", encode,
       R"({"output": 2, "pixels": "$buf:16", "width": 65536, "height": 4097, "format": "png"})", false},
      {"encode unknown format", encode, R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "gif"})", false},
      {"encode unknown edge", encode,
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "pdf", "edge": "left"})", false},
      {"encode edge null", encode,
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "pdf", "edge": null})", true},
      {"encode name a number", encode,
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "png", "name": 5})", false},
      {"encode strip of its size", encode,
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "pdf",
           "strip": {"pixels": "$buf:8", "width": 2, "height": 1}})", true},
      {"encode strip of another size", encode,
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "pdf",
           "strip": {"pixels": "$buf:8", "width": 2, "height": 2}})", false},
      {"encode strip detached", encode,
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "pdf",
           "strip": {"pixels": "$detached", "width": 2, "height": 1}})", false},
      // A PDF page: its composition, a page of an open PDF, or both.
      {"page neither composition nor vector", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": null, "vector": null, "layers": null})", false},
      {"page composition only", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "vector": null, "layers": null})", true},
      {"page composition of another size", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:12", "vector": null, "layers": null})", false},
      {"page without edge", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "composition": "$buf:16", "vector": null, "layers": null})", false},
      {"page vector", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "bottom", "composition": null, "layers": "$buf:16",
           "vector": {"pdf": 4, "page": 2, "strip": {"x": 0, "y": 1, "width": 2, "height": 1, "outside": true},
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": 9, "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2, "dh": 2}}})", true},
      {"page vector photo short of a field", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "bottom", "composition": null, "layers": null,
           "vector": {"pdf": 4, "page": 2, "strip": null,
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": 9, "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2}}})", false},
      {"page vector photo infinite", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "bottom", "composition": null, "layers": null,
           "vector": {"pdf": 4, "page": 2, "strip": null,
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": "$inf", "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2, "dh": 2}}})", false},
      {"page vector strip outside not a flag", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "bottom", "composition": null, "layers": null,
           "vector": {"pdf": 4, "page": 2, "strip": {"x": 0, "y": 1, "width": 2, "height": 1, "outside": 1},
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": 9, "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2, "dh": 2}}})", false},
      {"page vector page fractional", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "bottom", "composition": null, "layers": null,
           "vector": {"pdf": 4, "page": 1.5, "strip": null,
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": 9, "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2, "dh": 2}}})", false},
      {"page layers of another size", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "vector": null, "layers": "$buf:4"})", false},
      // A light page: its photo layer, the strip's place, nothing of a PDF page.
      {"page light", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "vector": null, "layers": "$buf:16",
           "light": {"strip": {"x": 0, "y": 1, "width": 2, "height": 1, "outside": false}}})", true},
      {"page light without strip", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "vector": null, "layers": null,
           "light": {"strip": null}})", true},
      {"page light without its photo layer", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": null, "layers": null, "light": {"strip": null},
           "vector": {"pdf": 4, "page": 2, "strip": null,
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": 9, "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2, "dh": 2}}})", false},
      {"page light and vector", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "layers": null, "light": {"strip": null},
           "vector": {"pdf": 4, "page": 2, "strip": null,
                      "photo": {"rasterWidth": 9, "rasterHeight": 9, "sx": 0, "sy": 0, "sw": 9, "sh": 9,
                                "dx": 0, "dy": 0, "dw": 2, "dh": 2}}})", false},
      {"page light strip a number", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "vector": null, "layers": null,
           "light": {"strip": 3}})", false},
      {"page light not an object", add_page,
       R"({"doc": 1, "width": 2, "height": 2, "edge": "top", "composition": "$buf:16", "vector": null, "layers": null,
           "light": true})", false},
      // The other functions' fields.
      {"document begin without header flag", accepts<engine::read_pdf_doc_begin>(),
       R"({"output": 2, "entry": null, "strip": null, "vectorPages": true})", false},
      {"document begin vector pages as text", accepts<engine::read_pdf_doc_begin>(),
       R"({"output": 2, "entry": null, "strip": null, "header": false, "vectorPages": "yes"})", false},
      {"document begin as an entry", accepts<engine::read_pdf_doc_begin>(),
       R"({"output": 2, "entry": "a.pdf", "strip": null, "header": false, "vectorPages": true})", true},
      {"output open archive as a number", accepts<engine::read_output_open>(), R"({"archive": 1})", false},
      {"output commit without path", accepts<engine::read_output_commit>(), R"({"output": 2})", false},
      {"output commit", accepts<engine::read_output_commit>(), R"({"output": 2, "path": "/tmp/a.zip"})", true},
      {"release negative", accepts<engine::read_release>(), R"({"id": -4})", false},
      {"document finish huge", accepts<engine::read_doc>(), R"({"doc": 1e300})", false},
      {"render pixels detached", accepts<engine::read_pdf_render>(), R"({"pdf": 3, "page": 1, "pixels": "$detached"})", false},
      {"open a PDF without bytes", accepts<engine::read_pdf_open>(), R"({})", false},
      // Read as meant.
      {"page read as its number", reads<engine::read_pdf_page_size>([](const engine::PdfPageArgs& a) { return a.pdf == 3 && a.page == 7; }),
       R"({"pdf": 3, "page": 7})", true},
      {"edge top read as top", reads<engine::read_output_encode>([](const engine::OutputEncodeArgs& a) {
         // The format is jpg, yet the buffer still holds four bytes per pixel, 3 × 2 × 4 = 24. Top
         // is the value that differs from the default, so this shows that the field was read.
         return a.edge == engine::Edge::top && a.format == engine::Format::jpg && a.image.pixels.data.size() == 24;
       }),
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "jpg", "edge": "top"})", true},
      {"edge absent read as bottom", reads<engine::read_output_encode>([](const engine::OutputEncodeArgs& a) {
         // Without the field an encode falls back to the bottom edge, and a missing strip and name
         // read as empty instead of causing a refusal.
         return a.edge == engine::Edge::bottom && !a.strip && !a.name;
       }),
       R"({"output": 2, "pixels": "$buf:24", "width": 3, "height": 2, "format": "png"})", true},
      {"buffer owner kept", reads<engine::read_heic_open>([](const engine::HeicOpenArgs& a) {
         // The data is a view into the owner's own memory, as the equal pointers show, and not a
         // copy. The owner therefore has to be kept with the view for as long as the bytes are
         // used.
         return a.bytes.owner && a.bytes.owner->bytes()->data() == a.bytes.data.data() && a.name == "b.heic";
       }),
       R"({"bytes": "$buf:8", "name": "b.heic"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = FakeValue::parse(c.options);
    // A row that is not valid JSON stops the test here. Otherwise a typing error in a row that
    // expects a refusal could pass as one.
    ASSERT_TRUE(options) << "the row's JSON";
    EXPECT_EQ(c.read(options), c.accepted);
  }
}

// A missing value appears here in two forms: an undefined value handed over by the page, and no
// value at all, which is the null pointer in the last check.
TEST(EngineCall, OnlyFunctionsAreCallbacks) {
  struct Case {
    const char* name;
    const char* value;
    bool callback;
  };
  const Case cases[] = {
      {"a function", R"("$fn")", true},
      {"missing", R"("$undefined")", false},
      {"null", "null", false},
      {"an object", "{}", false},
      {"a string", R"("done")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared pointer is a temporary that lives until the whole call has finished, so the raw
    // pointer stays valid while is_callback looks at it.
    EXPECT_EQ(engine::is_callback(FakeValue::parse(c.value).get()), c.callback);
  }
  // Must answer false without dereferencing the pointer, so a caller may pass on an argument that
  // was never given.
  EXPECT_FALSE(engine::is_callback(nullptr));
}

// Checks how add() picks the next id from a starting count: it steps over 0 and over ids still
// held, and starts again from the bottom after the largest 32-bit value.
TEST(HandleTable, FreshIdsAreNeverZeroNorInUse) {
  struct Case {
    const char* name;
    // Where the count begins; 0 is allowed here but is never handed out.
    std::uint32_t first;
    std::vector<std::uint32_t> held;  // put before the add
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"an empty table starts at 1", 1, {}, 1},
      {"ids in use are skipped", 1, {1, 2}, 3},
      {"a first id of 0 starts at 1", 0, {}, 1},
      {"the count wraps past the top without 0", 4294967295u, {4294967295u}, 1},
      {"after the wrap, ids still held are skipped", 4294967295u, {4294967295u, 1, 2}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::HandleTable<int> table(c.first);
    // put() stores under the id it is told and so can occupy ids ahead of the count. In the last
    // row the count starts at 4294967295, which is held; it wraps to 0, which is skipped, then
    // finds 1 and 2 held, and add() gives 3.
    for (auto id : c.held) table.put(id, 0);
    EXPECT_EQ(table.add(42), c.expected);
    ASSERT_NE(table.find(c.expected), nullptr);
    // Held entries contain 0 and the new one 42, so this also shows that add() did not hand back
    // an id belonging to an older entry.
    EXPECT_EQ(*table.find(c.expected), 42);
  }
}

// After a value has left the table by release, take or clear, its id must find nothing, and asking
// for the same removal again must report failure without doing harm.
TEST(HandleTable, ReleasedIdsAreUnknown) {
  struct Case {
    const char* name;
    // Changes the table holding one value (7 under `id`); gives the id to look up.
    std::function<std::uint32_t(engine::HandleTable<int>&, std::uint32_t id)> act;
    // Whether the id returned by act still leads to a value.
    bool found;
  };
  // take() hands the value out and removes it, so the first call equals 7 and the second is empty.
  // An id that was not given out and the id 0 are looked up like any other and give nothing, while
  // put() makes an id chosen by the caller valid.
  const Case cases[] = {
      {"added", [](auto&, std::uint32_t id) { return id; }, true},
      {"released", [](auto& t, std::uint32_t id) { EXPECT_TRUE(t.release(id)); return id; }, false},
      {"released twice changes nothing",
       [](auto& t, std::uint32_t id) {
         // The first result is left unchecked because the row above covers it; the second call is
         // the one that has to say no.
         t.release(id);
         EXPECT_FALSE(t.release(id));
         return id;
       },
       false},
      {"taken", [](auto& t, std::uint32_t id) { EXPECT_EQ(t.take(id), 7); return id; }, false},
      {"taken twice gives nothing", [](auto& t, std::uint32_t id) { t.take(id); EXPECT_FALSE(t.take(id)); return id; }, false},
      {"cleared", [](auto& t, std::uint32_t id) { t.clear(); return id; }, false},
      {"another id", [](auto&, std::uint32_t id) { return id + 1; }, false},
      {"id 0", [](auto&, std::uint32_t) { return 0u; }, false},
      {"put under a chosen id", [](auto& t, std::uint32_t) { t.put(90, 7); return 90u; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each row, so a release or clear in one cannot affect the next.
    engine::HandleTable<int> table;
    const auto id = table.add(7);
    // The checks inside act run during this call, before the lookup; being EXPECT checks, they do
    // not stop the row.
    const auto look = c.act(table, id);
    // An unknown id gives a null pointer, so the comparison needs no value to dereference.
    EXPECT_EQ(table.find(look) != nullptr, c.found);
  }
}

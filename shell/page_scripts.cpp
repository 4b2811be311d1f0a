#include "page_scripts.hpp"

#include "origin.hpp"
#include "shared_values.hpp"

namespace rtv {

namespace {

// A JavaScript string literal of a compiled-in constant (no quote or
// backslash in any of them; kept safe anyway).
std::string js_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Not replaceable by page scripts: both are defined non-writable and
// non-configurable before the page runs. A refusal rejects with an Error
// carrying the shell's text; the page wraps it in its own error type.
constexpr const char* kChannelBody = R"JS(
  async function request(operation, args, body, headers) {
    const h = Object.assign({}, headers || {}, { [marker]: '1' });
    let payload;
    if (body !== undefined && body !== null) {
      payload = body instanceof Uint8Array ? body : new Uint8Array(body);
      h['content-type'] = 'application/octet-stream';
    } else {
      payload = new TextEncoder().encode(JSON.stringify(args === undefined ? {} : args));
      h['content-type'] = 'application/json';
    }
    const r = await fetch(base + encodeURIComponent(operation), { method: 'POST', body: payload, headers: h, cache: 'no-store' });
    if (!r.ok) throw new Error(await r.text());
    const type = r.headers.get('content-type') || '';
    if (type.startsWith('application/octet-stream')) return new Uint8Array(await r.arrayBuffer());
    return JSON.parse(await r.text());
  }
)JS";

// `window[name] = value`, neither writable nor configurable.
std::string define_global(std::string_view name, std::string_view value) {
  return "Object.defineProperty(window, " + js_string(name) + ", { value: " + std::string(value) +
         ", writable: false, configurable: false });\n";
}

}  // namespace

std::string page_start_script(bool testable) {
  std::string script = "(() => {\n  const base = " + js_string(std::string(kOrigin) + std::string(kChannelPrefix)) +
                       ";\n  const marker = " + js_string(kChannelMarkerHeader) + ";" + kChannelBody +
                       define_global(shared::globals::kChannel, "Object.freeze({ request })") +
                       define_global(shared::globals::kShell, "true") + "})();";
  if (testable) script += define_global(shared::globals::kTestable, "true");
  return script;
}

}  // namespace rtv

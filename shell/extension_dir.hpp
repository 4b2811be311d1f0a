#pragma once
// Where the web-process extension lies, found from the program's own path:
// `<exe dir>/webext` in the build tree, else `<exe dir>/../lib/rerar-talvea-vovi`
// when installed. Never a path compiled in. Nothing when neither exists:
// the page then takes its library path.
#include <filesystem>
#include <optional>

namespace rtv {

std::optional<std::filesystem::path> web_extension_dir(const std::filesystem::path& executable);

// The running program's path (/proc/self/exe on Linux).
std::optional<std::filesystem::path> own_executable();

}  // namespace rtv

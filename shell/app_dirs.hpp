#pragma once
#include "file_scope.hpp"
#include "result.hpp"

namespace rtv {
// The application's directories under the XDG base directories, each
// joined with the application identifier.
Result<AppDirectories> resolve_app_directories();
}  // namespace rtv

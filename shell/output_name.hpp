#pragma once
// Rules of the save command: which names it accepts and how the dialog's
// answer becomes a path.
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace rtv {

// The text after the last "."; a name with no "." is all extension.
std::string_view extension_of(std::string_view filename);

// "png", "jpg", "pdf" or "zip", byte for byte; otherwise nothing.
std::optional<std::string_view> accepted_extension(std::string_view filename);

// The filter label shown in the dialog: the extension in upper case.
std::string filter_label(std::string_view extension);

// The path a dialog answered, with the output's extension added when the
// typed name lacks it ("flor taller" becomes "flor taller.jpg"), as save
// dialogs elsewhere do. Any letter case counts, and "jpeg" counts for "jpg".
std::string with_output_extension(std::string_view path, std::string_view extension);

// A dialog answer given as a file address becomes a local path (no host or
// "localhost" only); a plain path is taken unchanged.
Result<std::string> path_from_dialog_answer(std::string_view answer);

// Answer text for the page: invalid UTF-8 sequences become U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace rtv

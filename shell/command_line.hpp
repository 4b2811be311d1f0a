#pragma once
// The program's arguments. The release program has no options of its own:
// every argument is a file to open (what the desktop's "Abrir con" passes).
// The testable program also knows its test options.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace rtv {

struct CommandLine {
  TestSeams seams;
  std::vector<std::string> files;  // as given: paths, relative or absolute, or file addresses
};

// `args` without the program name.
Result<CommandLine> parse_command_line(std::span<const std::string_view> args, bool testable);

}  // namespace rtv

/*
 * Sorts the arguments into files and test options in one pass; the first bad option refuses the
 * whole line.
 */
#include "command_line.hpp"

namespace rtv {

Result<CommandLine> parse_command_line(std::span<const std::string_view> args, bool testable) {
  CommandLine line;
  if (!testable) {
    // Nothing is interpreted here: even an argument starting with two dashes is a file.
    line.files.assign(args.begin(), args.end());
    return line;
  }
  line.seams.enabled = true;
  bool options_done = false;
  for (auto arg : args) {
    // After a bare -- everything is a file, so a name that starts with two dashes can still be
    // passed. A single dash also marks a file.
    if (options_done || !arg.starts_with("--")) {
      line.files.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--automation") {
      line.seams.automation = true;
    } else if (arg == "--single-instance") {
      line.seams.single_instance = true;
    } else if (arg.starts_with("--save-answer=")) {
      // 14 is the length of --save-answer= with its equals sign, and 15 below that of
      // --open-url-log=.
      auto value = std::string(arg.substr(14));
      if (value != "cancel" && (value.empty() || value.front() != '/')) {
        return refuse("--save-answer takes an absolute path or cancel");
      }
      line.seams.save_answer = value;
    } else if (arg == "--no-media-engine") {
      line.seams.no_media_engine = true;
    } else if (arg.starts_with("--open-url-log=")) {
      line.seams.open_url_log = std::string(arg.substr(15));
    } else {
      return refuse("unknown option " + std::string(arg));
    }
  }
  return line;
}

}  // namespace rtv

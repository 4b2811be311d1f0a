/*
 * Parses the command line and runs the application with the result; a rejected command line prints
 * its error and exits with 2.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "start_up.hpp"

int main(int argc, char** argv) {
#ifdef RTV_TESTABLE
  constexpr bool kTestable = true;
#else
  constexpr bool kTestable = false;
#endif
  // With argc 0 there is no program name to skip.
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto line = rtv::parse_command_line(args, kTestable);
  if (!line) {
    std::cerr << line.error() << "\n";
    return 2;
  }
  return rtv::run_application(std::move(line->seams), std::move(line->files));
}

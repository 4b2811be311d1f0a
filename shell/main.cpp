#include <iostream>

#include "start_up.hpp"

int main(int argc, char** argv) {
  rtv::TestSeams seams;
#ifdef RTV_TESTABLE
  auto parsed = rtv::parse_test_seams(argc, argv);
  if (!parsed) {
    std::cerr << parsed.error() << "\n";
    return 2;
  }
  seams = *parsed;
#else
  // Everything is compiled in; the program takes no arguments of its own.
  (void)argc;
  (void)argv;
#endif
  return rtv::run_application(seams);
}

#pragma once
#include "platform.hpp"

namespace rtv {
// The whole life of the program; returns the process exit status.
int run_application(TestSeams seams);
// Command-line options of the testable program.
Result<TestSeams> parse_test_seams(int argc, char** argv);
}  // namespace rtv

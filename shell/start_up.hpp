#pragma once
#include "platform.hpp"

namespace rtv {
// The whole life of the program; returns the process exit status.
int run_application(TestSeams seams, std::vector<std::string> given_files);
}  // namespace rtv

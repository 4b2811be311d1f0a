#pragma once
// The scripts a backend injects into the page before any of its own run: the
// command channel's request function (with the marker `runsInShell` reads)
// and, in the testable program, the testable marker. Built from the same
// constants the main program checks requests against.
#include <string>

namespace rtv {

std::string page_start_script(bool testable);

}  // namespace rtv

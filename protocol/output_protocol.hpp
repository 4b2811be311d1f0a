#pragma once
// The user messages the web-process extension sends the main program about
// outputs (open a staged file, commit it to a path, abandon it): their names,
// arguments and answers are described in protocol/channel.json and generated
// into channel_protocol.hpp. Arguments and answers are JSON text; a failure
// answers `error` for the page to show and `detail` for the developer log.
// Every output is staged in the program's own folder until its commit names
// the target; the main program alone judges that path.
#include <string_view>

#include "channel_protocol.hpp"
#include "shared_values.hpp"

namespace rtv {

// What the user sees when an output cannot be opened or committed.
inline constexpr const char* kOutputSaveFailed = shared::messages::kSaveFailed;

}  // namespace rtv

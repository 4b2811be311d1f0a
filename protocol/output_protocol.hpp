#pragma once
// The user messages the web-process extension sends the main program about
// outputs; their names come from protocol/channel.json (channel_protocol.hpp).
// Arguments and answers are JSON text:
//
//   open     {"archive": bool}                  -> {"id": n} and the temporary file's descriptor
//   commit   {"id": n, "path": "/absolute"}     -> {}   the path the save dialog answered
//   abandon  {"id": n}                          -> {}
//
// A failure answers {"error": text, "detail": text}: the page shows `error`,
// the developer log gets `detail`. Every output is staged in the program's
// own folder until its commit names the target; the main program alone
// judges that path.
#include <string_view>

#include "channel_protocol.hpp"
#include "shared_values.hpp"

namespace rtv {

// What the user sees when an output cannot be opened or committed.
inline constexpr const char* kOutputSaveFailed = shared::messages::kSaveFailed;

}  // namespace rtv

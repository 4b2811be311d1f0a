#pragma once
// Work off the web process's main thread. The page calls a function with a
// callback; the job keeps references to the JavaScript values it reads or
// writes (so they outlive the work), runs `work` on a worker thread, then
// calls back `done(error, result)` on the main thread. JavaScript values are
// only ever touched on the main thread: `work` gets raw memory, `result`
// turns its answer into a JavaScript value afterwards.
#include <jsc/jsc.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rtv::webext {

struct JobOutcome {
  std::optional<std::string> error;                // text the page shows
  std::function<JSCValue*(JSCContext*)> result;    // null: `undefined`
};

struct JobSpec {
  JSCContext* context;
  JSCValue* callback;             // function(error, result)
  std::vector<JSCValue*> keep;    // held until the callback has run
  std::function<JobOutcome()> work;
};

void run_job(JobSpec spec);

// Memory of an ArrayBuffer argument, read on the main thread; nothing when
// the value is no ArrayBuffer.
std::optional<std::span<std::uint8_t>> array_buffer_bytes(JSCValue* value);

// Jobs started before a new document was loaded never call back into it.
void start_new_generation();

}  // namespace rtv::webext

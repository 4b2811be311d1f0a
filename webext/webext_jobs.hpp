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

// Calls back `done(outcome)` from the main loop, with no work: an answer the
// call already knows (a refusal), given as late as a job's would be.
void answer_later(JSCContext* context, JSCValue* callback, JobOutcome outcome);

// Jobs and answers started before a new document was loaded never call back into it.
void start_new_generation();
unsigned document_generation();

}  // namespace rtv::webext

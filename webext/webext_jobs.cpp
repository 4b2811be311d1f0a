#include "webext_jobs.hpp"

#include <gio/gio.h>

namespace rtv::webext {
namespace {

unsigned current_generation = 0;

struct Job {
  JSCContext* context = nullptr;
  JSCValue* callback = nullptr;
  std::vector<JSCValue*> keep;
  std::function<JobOutcome()> work;
  JobOutcome outcome;
  unsigned generation = 0;

  Job(JSCContext* c, JSCValue* cb, const std::vector<JSCValue*>& held)
      : context(JSC_CONTEXT(g_object_ref(c))), callback(JSC_VALUE(g_object_ref(cb))), generation(current_generation) {
    for (auto* v : held) keep.push_back(JSC_VALUE(g_object_ref(v)));
  }
  ~Job() {
    for (auto* v : keep) g_object_unref(v);
    g_object_unref(callback);
    g_object_unref(context);
  }
};

void run_on_thread(GTask*, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  try {
    job->outcome = job->work();
  } catch (const std::exception&) {
    // Allocation failures inside a decoder: the page gets a text, not a dead view.
    job->outcome = JobOutcome{"No hay memoria suficiente para procesar el archivo.", {}};
  }
}

// On the main thread; frees the job.
void deliver(Job* job) {
  if (job->generation == current_generation) {
    JSCValue* error = job->outcome.error ? jsc_value_new_string(job->context, job->outcome.error->c_str())
                                         : jsc_value_new_null(job->context);
    JSCValue* value = job->outcome.result && !job->outcome.error ? job->outcome.result(job->context)
                                                                 : jsc_value_new_undefined(job->context);
    JSCValue* ret =
        jsc_value_function_call(job->callback, JSC_TYPE_VALUE, error, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (ret) g_object_unref(ret);
    g_object_unref(error);
    g_object_unref(value);
    // An exception thrown by the page's callback is the page's; do not keep it here.
    jsc_context_clear_exception(job->context);
  }
  delete job;
}

void finish_on_main(GObject*, GAsyncResult* result, gpointer) {
  // Freed here, on the main thread: the worker may still hold the task itself.
  deliver(static_cast<Job*>(g_task_get_task_data(G_TASK(result))));
}

}  // namespace

void start_new_generation() { ++current_generation; }
unsigned document_generation() { return current_generation; }

void run_job(JobSpec spec) {
  auto* job = new Job(spec.context, spec.callback, spec.keep);
  job->work = std::move(spec.work);
  GTask* task = g_task_new(nullptr, nullptr, finish_on_main, nullptr);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, run_on_thread);
  g_object_unref(task);
}

void answer_later(JSCContext* context, JSCValue* callback, JobOutcome outcome) {
  auto* job = new Job(context, callback, {});
  job->outcome = std::move(outcome);
  g_idle_add_once([](gpointer data) { deliver(static_cast<Job*>(data)); }, job);
}

}  // namespace rtv::webext

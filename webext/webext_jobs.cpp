#include "webext_jobs.hpp"

#include <glib.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace rtv::webext {
namespace {

// Decoding and encoding yield the cores to the page's own thread whenever
// both want one, so the page keeps drawing and answering input during a save.
constexpr int kJobNice = 10;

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

void run_on_thread(Job* job) {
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

/**
 * The engine's threads. A job gets a waiting thread, or a new one when none
 * waits: jobs wait on each other's turns (an output takes its parts in
 * call order), so a job never queues behind one it may be waiting for.
 * Threads stay for the next jobs; each runs at a lower priority than the page.
 */
class JobThreads {
 public:
  void submit(Job* job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(job);
    // Every queued job has a waiting thread of its own, or gets a new one.
    if (std::size_t(waiting_) >= queue_.size()) {
      wake_.notify_one();
      return;
    }
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::system_error& e) {
      // No thread to be had: the job waits for one of the running threads.
      g_printerr("engine: no new thread: %s\n", e.what());
    }
  }

 private:
  void serve() {
    pthread_setname_np(pthread_self(), "rtv-engine");
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kJobNice);
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        ++waiting_;
        wake_.wait(lock, [this] { return !queue_.empty(); });
        --waiting_;
        job = queue_.front();
        queue_.pop_front();
      }
      run_on_thread(job);
      // Answered on the main thread, where JavaScript values may be touched.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) {
            deliver(static_cast<Job*>(data));
            return G_SOURCE_REMOVE;
          },
          job, nullptr);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  int waiting_ = 0;  // threads waiting for a job
};

JobThreads& job_threads() {
  // Never destroyed: detached threads wait on it until the process ends.
  static auto* threads = new JobThreads;
  return *threads;
}

}  // namespace

void start_new_generation() { ++current_generation; }
unsigned document_generation() { return current_generation; }

void run_job(JobSpec spec) {
  auto* job = new Job(spec.context, spec.callback, spec.keep);
  job->work = std::move(spec.work);
  job_threads().submit(job);
}

void answer_later(JSCContext* context, JSCValue* callback, JobOutcome outcome) {
  auto* job = new Job(context, callback, {});
  job->outcome = std::move(outcome);
  g_idle_add_once([](gpointer data) { deliver(static_cast<Job*>(data)); }, job);
}

}  // namespace rtv::webext

/*
 * Runs the program from registration to exit status. Service and command names are collected in a
 * builder, a second thread turns them into the application context, and the calling thread then
 * passes that context to the windowing backend. A job struct on the caller's stack carries the
 * inputs over and the result back, and the join orders the two threads, so no lock is needed. A
 * thread that cannot start, a failed context or a failed backend each end in the failure status.
 */
#include "start_up.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>

#include "app_dirs.hpp"
#include "channel_protocol.hpp"
#include "app_identity.hpp"
#include "output_file.hpp"

namespace rtv {

std::span<const ResourceEntry> icon_resources();

namespace {

class AppBuilder {
 public:
  void register_service(std::string name) { services_.push_back(std::move(name)); }
  void register_command(std::string name) { commands_.push_back(std::move(name)); }
  const std::vector<std::string>& services() const { return services_; }
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  std::vector<std::string> services_;
  std::vector<std::string> commands_;
};

// Only a resource table without /index.html fails the build. Unresolved directories leave dirs
// empty, and a failed cleanup is merely logged; the context is returned in both cases.
Result<AppContext> build_context(const AppBuilder& builder, TestSeams seams, std::vector<std::string> files) {
  AppContext context;
  context.given_files = std::move(files);
  context.services = builder.services();
  context.commands = builder.commands();
  context.seams = std::move(seams);
  // Reads the flag from context.seams because the parameter was moved from just above.
  context.resources = ResourceTable(page_resources(), context.seams.enabled ? test_resources()
                                                                            : std::span<const ResourceEntry>{});
  context.icons = ResourceTable(icon_resources());
  // Resource lookup falls back on this page, so its absence is caught before a window exists.
  if (!context.resources.find_exact("/index.html")) return refuse("the resource table holds no /index.html");
  auto dirs = resolve_app_directories();
  if (dirs) {
    context.dirs = *dirs;
    // Outputs a run that died mid-save left staged; those of a running
    // instance stay locked and are kept.
    if (auto removed = remove_abandoned_outputs(dirs->local_data); !removed) {
      std::cerr << "could not look for abandoned outputs: " << removed.error() << "\n";
    }
  } else {
    std::cerr << "failed to resolve the app local data directory, the webview falls back to its default data "
                 "directory: "
              << dirs.error() << "\n";
  }
  return context;
}

struct ContextJob {
  const AppBuilder* builder;
  TestSeams seams;
  std::vector<std::string> files;
  // Holds an error until the thread stores its own result; Result<AppContext> is given a value
  // here so the job can be created before the context exists.
  Result<AppContext> result = refuse("not built");
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = build_context(*job->builder, job->seams, std::move(job->files));
  return nullptr;
}

}  // namespace

int run_application(TestSeams seams, std::vector<std::string> given_files) {
  AppBuilder builder;
  builder.register_service("dialog");
  builder.register_service("fs");
  builder.register_service("opener");
  builder.register_command(std::string(channel::kChooseOutputPath));

  // The context is built on a thread with a large stack while this one waits.
  ContextJob job{&builder, std::move(seams), std::move(given_files)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  // pthread_create returns the error number instead of setting errno, so err itself goes to
  // strerror. On this path there is no thread to join.
  if (int err = pthread_create(&thread, &attr, context_thread, &job); err != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(err) << "\n";
    pthread_attr_destroy(&attr);
    return kStartFailureStatus;
  }
  pthread_attr_destroy(&attr);
  // The thread uses job and builder, both locals of this function, so it must finish before the
  // result is read or the function returns.
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::cerr << "the application context failed during creation: " << job.result.error() << "\n";
    return kStartFailureStatus;
  }

  auto backend = make_backend();
  if (auto ran = backend->run(*job.result); !ran) {
    std::cerr << "No se pudo iniciar " << kProductName << ": " << ran.error() << "\n";
    return kStartFailureStatus;
  }
  return 0;
}

}  // namespace rtv

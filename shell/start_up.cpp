#include "start_up.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <string_view>

#include "app_dirs.hpp"
#include "app_identity.hpp"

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

Result<AppContext> build_context(const AppBuilder& builder, TestSeams seams) {
  AppContext context;
  context.services = builder.services();
  context.commands = builder.commands();
  context.seams = std::move(seams);
  context.resources = ResourceTable(page_resources(), context.seams.enabled ? test_resources()
                                                                            : std::span<const ResourceEntry>{});
  context.icons = ResourceTable(icon_resources());
  if (!context.resources.find_exact("/index.html")) return Error("the resource table holds no /index.html");
  auto dirs = resolve_app_directories();
  if (dirs) {
    context.dirs = *dirs;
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
  Result<AppContext> result = Error("not built");
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = build_context(*job->builder, job->seams);
  return nullptr;
}

}  // namespace

int run_application(TestSeams seams) {
  AppBuilder builder;
  builder.register_service("dialog");
  builder.register_service("fs");
  builder.register_service("opener");
  builder.register_command("choose_output_path");

  // The context is built on a thread with a large stack while this one waits.
  ContextJob job{&builder, std::move(seams)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  if (int err = pthread_create(&thread, &attr, context_thread, &job); err != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(err) << "\n";
    pthread_attr_destroy(&attr);
    return kStartFailureStatus;
  }
  pthread_attr_destroy(&attr);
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

Result<TestSeams> parse_test_seams(int argc, char** argv) {
  TestSeams seams;
  seams.enabled = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      seams.automation = true;
    } else if (arg.starts_with("--save-answer=")) {
      auto value = std::string(arg.substr(14));
      if (value != "cancel" && (value.empty() || value.front() != '/')) {
        return Error("--save-answer takes an absolute path or cancel");
      }
      seams.save_answer = value;
    } else if (arg == "--no-media-engine") {
      seams.no_media_engine = true;
    } else if (arg.starts_with("--open-url-log=")) {
      seams.open_url_log = std::string(arg.substr(15));
    } else {
      return Error("unknown option " + std::string(arg));
    }
  }
  return seams;
}

}  // namespace rtv

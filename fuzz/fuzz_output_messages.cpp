// The messages the web-process extension sends about outputs (open, commit,
// abandon), a few in a row against one output service, as a web process
// would send them. Each line of the input is one message: its name (o, c
// and a stand for the three messages; anything else is taken as the name),
// a space, and its JSON arguments, where $OUT names the folder holding the
// answered file and $LOCAL the local data directory. A message the scope refuses must be refused whatever its
// shape; every answer is the JSON the extension reads; once the service lets
// go of its outputs no temporary file is left in either folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "output_messages.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct World {
  fs::path root;
  rtv::AppDirectories dirs;
  fs::path out, chosen, link;
  World() {
    // tmpfs where there is one: a commit syncs the file.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = base / ("rtv-fuzz-messages-" + std::to_string(::getpid()));
    fs::remove_all(root);
    dirs = {root / "config", root / "data", root / "local", root / "cache", root / "log"};
    for (const auto* d : {&dirs.config, &dirs.data, &dirs.local_data, &dirs.cache, &dirs.log}) fs::create_directories(*d);
    out = root / "out";
    fs::create_directories(out);
    chosen = out / "05-03-2024.png";
    link = out / "enlace.png";
    std::error_code ec;
    fs::create_symlink(chosen, link, ec);
    fs::create_symlink(root / "config", out / "fuera", ec);
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Files left in a folder, other than what belongs there.
  static std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
    return found;
  }
};

std::string expand(std::string_view text, const World& world) {
  std::string result;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 4) == "$OUT") {
      result += world.out.string();
      i += 4;
    } else if (text.substr(i, 6) == "$LOCAL") {
      result += world.dirs.local_data.string();
      i += 6;
    } else {
      result += text[i++];
    }
  }
  return result;
}

std::string_view message_name(std::string_view word) {
  if (word == "o") return rtv::kOutputOpenMessage;
  if (word == "c") return rtv::kOutputCommitMessage;
  if (word == "a") return rtv::kOutputAbandonMessage;
  return word;
}

// The request must keep the scope's promise: a path it carries is absolute and allowed.
void check_request(const rtv::OutputRequest& r, std::string_view name, const rtv::FileScope& scope) {
  if (!r.target.empty()) {
    check(r.target.is_absolute());
    check(r.target.string().find('\0') == std::string::npos);
    check(scope.allows(r.target));
  }
  switch (r.kind) {
    case rtv::OutputRequest::Kind::open: check(name == rtv::kOutputOpenMessage); break;
    case rtv::OutputRequest::Kind::commit: check(name == rtv::kOutputCommitMessage && r.id != 0); break;
    case rtv::OutputRequest::Kind::abandon: check(name == rtv::kOutputAbandonMessage && r.id != 0 && r.target.empty()); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::error_code ec;
  fs::remove(world.chosen, ec);
  for (const auto& name : World::names(world.dirs.local_data)) fs::remove_all(world.dirs.local_data / name, ec);
  rtv::FileScope scope(world.dirs);
  check(bool(scope.allow_file(world.chosen)));
  check(bool(scope.allow_file(world.link)));

  std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    rtv::OutputService service(scope);
    std::size_t open = 0;
    for (int messages = 0; !input.empty() && messages < 6; ++messages) {
      const std::string_view line = input.substr(0, input.find('\n'));
      input.remove_prefix(std::min(input.size(), line.size() + 1));
      const std::string_view word = line.substr(0, line.find(' '));
      const std::string_view name = message_name(word);
      const std::string params = expand(line.substr(std::min(line.size(), word.size() + 1)), world);

      auto request = rtv::parse_output_request(name, params, scope);
      if (request) check_request(*request, name, scope);

      const auto answer = service.handle(name, params);
      const json reply = json::parse(answer.params, nullptr, false);
      check(reply.is_object());
      if (reply.contains("error")) {
        check(reply.size() == 2 && reply["error"] == rtv::kOutputSaveFailed && reply["detail"].is_string());
        check(answer.fd < 0);
      } else if (reply.contains("id")) {
        check(request && request->kind == rtv::OutputRequest::Kind::open);
        check(reply.size() == 1 && reply["id"].is_number_unsigned() && reply["id"].get<std::uint64_t>() != 0);
        check(answer.fd >= 0 && ::fcntl(answer.fd, F_GETFD) != -1);
        ++open;
      } else {
        check(reply.empty() && request && request->kind != rtv::OutputRequest::Kind::open);
      }
      if (!request) check(reply.contains("error"));
      check(service.open_count() <= open);
    }
    service.abandon_all();
    check(service.open_count() == 0);
  }
  // Only the answered file (if a commit wrote it) and the two links stay.
  for (const auto& name : World::names(world.out)) check(name == "05-03-2024.png" || name == "enlace.png" || name == "fuera");
  // A commit may write the logo; a staged output never stays.
  for (const auto& name : World::names(world.dirs.local_data)) check(name.starts_with("logo."));
  // An application directory is an allowed target too: its output lies beside it until refused.
  check(World::names(world.root) == std::set<std::string>{"cache", "config", "data", "local", "log", "out"});
  check(fs::is_symlink(world.link));
  return 0;
}

// The page's side of files given to the program: take the latest group, then
// read its files one request each.
#include "command_router.hpp"

#include <string>

#include "channel_protocol.hpp"

namespace rtv {

// The lookup runs on the main thread and only the description of the files is left to a worker, so
// opened_files_ is not shared between threads here.
void CommandRouter::take_opened_files(Reply reply) {
  auto group = opened_files_.take();
  // Group number 0 with an empty list is the answer when no group is waiting.
  if (!group) return reply(ChannelAnswer::json(opened_files_listing(0, {})));
  on_worker(
      [group = std::move(*group)] {
        std::vector<OpenedFileInfo> files;
        files.reserve(group.paths.size());
        for (const auto& path : group.paths) files.push_back(describe_opened_file(path));
        return ChannelAnswer::json(opened_files_listing(group.id, files));
      },
      std::move(reply));
}

void CommandRouter::read_opened_file(const nlohmann::json& args, Reply reply) {
  namespace arg = channel::read_opened_file::arg;
  auto group = args.find(arg::kGroup);
  auto index = args.find(arg::kIndex);
  // A negative or fractional number, such as -1 or 1.5, is not unsigned to the JSON library and is
  // refused here, before get could convert it.
  if (group == args.end() || !group->is_number_unsigned() || index == args.end() || !index->is_number_unsigned()) {
    return reply(
        ChannelAnswer::refusal("`" + std::string(channel::kReadOpenedFile) + "` takes the numbers `group` and `index`"));
  }
  auto path = opened_files_.path_of(group->get<std::uint64_t>(), index->get<std::uint64_t>());
  if (!path) return reply(ChannelAnswer::refusal(path.error()));
  on_worker(
      [path = std::move(*path)] {
        // The qualifier is needed: inside the class, the member of the same name hides the free
        // function that reads the file.
        auto bytes = rtv::read_opened_file(path);
        if (!bytes) return ChannelAnswer::refusal(bytes.error());
        return ChannelAnswer::bytes(std::move(*bytes));
      },
      std::move(reply));
}

}  // namespace rtv

/*
 * Turns the page's messages about outputs into calls on the outputs table and turns each result
 * into JSON text. A message is first checked for form, and a commit's path is judged against the
 * scope, so only a well-formed request reaches the table. Open and abandon are answered before
 * receive returns; a commit runs on the task pool and its answer is posted back to the main
 * thread. Every failure, from bad arguments to a failed sync, takes the same path back as a
 * failure answer.
 */
#include "output_messages.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "caller_check.hpp"

namespace rtv {

using nlohmann::json;

namespace {

// Parsing runs with exceptions turned off, so broken JSON comes back as a discarded value and is
// refused like an array or a bare number.
Result<json> params_object(std::string_view name, std::string_view params) {
  json value = json::parse(params, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return refuse("arguments of `" + std::string(name) + "` are no JSON object");
  return value;
}

// Ids are handed out from 1, so 0 never names an output. The parser stores only whole numbers
// without a sign as unsigned: 7 passes, while -1, 7.0 and "7" are refused.
Result<std::uint64_t> id_of(std::string_view name, const json& args) {
  auto it = args.find(output_message::kId);
  if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0)
    return refuse("missing or invalid `id` for `" + std::string(name) + "`");
  return it->get<std::uint64_t>();
}

// The path of a message: absolute and allowed, exactly as for `write_file`.
Result<std::filesystem::path> allowed_path(const json& value, std::string_view name, const FileScope& scope) {
  if (!value.is_string()) return refuse("missing argument `path` for `" + std::string(name) + "`");
  // Absolute paths only: the page never names a base directory for outputs.
  auto resolved = scope.resolve(value.get<std::string>(), std::nullopt);
  if (!resolved) return Error(resolved.error());
  if (!scope.allows(*resolved)) return refuse("forbidden path: " + resolved->string());
  return *resolved;
}

// A detail may quote a message name or a file name that is not UTF-8: its
// bad bytes are replaced, as dump() would otherwise throw out of the main loop.
std::string reply_text(const json& reply) { return reply.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

Result<OutputRequest> parse_output_request(std::string_view name, std::string_view params, const FileScope& scope) {
  auto args = params_object(name, params);
  if (!args) return Error(args.error());
  OutputRequest request;
  if (name == kOutputOpenMessage) {
    auto archive = args->find(output_message::kArchive);
    if (archive == args->end() || !archive->is_boolean())
      return refuse("missing argument `archive` for `" + std::string(name) + "`");
    // Outputs are staged: the target comes with the commit, never with the open.
    if (args->contains(output_message::kPath)) return refuse("`" + std::string(name) + "` takes no path");
    request.kind = OutputRequest::Kind::open;
    request.archive = archive->get<bool>();
    return request;
  }
  if (name == kOutputCommitMessage || name == kOutputAbandonMessage) {
    auto id = id_of(name, *args);
    if (!id) return Error(id.error());
    request.kind = name == kOutputCommitMessage ? OutputRequest::Kind::commit : OutputRequest::Kind::abandon;
    request.id = *id;
    if (name == kOutputCommitMessage) {
      auto path = args->find(output_message::kPath);
      if (path == args->end()) return refuse("missing argument `path` for `" + std::string(name) + "`");
      // The path is judged here and resolved once more as a save target when the output is
      // committed.
      auto resolved = allowed_path(*path, name, scope);
      if (!resolved) return Error(resolved.error());
      request.target = *resolved;
    }
    return request;
  }
  return refuse("unknown output message `" + std::string(name) + "`");
}

std::string output_opened_reply(std::uint64_t id) { return reply_text(json{{output_message::kId, id}}); }
std::string output_done_reply() { return reply_text(json::object()); }
std::string output_failed_reply(std::string_view detail) {
  // The error text is the same for every failure; only the detail tells them apart.
  return reply_text(json{{output_message::kError, kOutputSaveFailed}, {output_message::kDetail, std::string(detail)}});
}

OutputService::Answer OutputService::handle(const OutputRequest& request) {
  switch (request.kind) {
    case OutputRequest::Kind::open: {
      auto opened = outputs_.open_staged();
      if (!opened) return {output_failed_reply(opened.error().detail)};
      return {output_opened_reply(opened->id), opened->fd};
    }
    case OutputRequest::Kind::commit: {
      // Committing takes the output out of the table first, so a second commit with the same id is
      // answered as a failure, even when the first one failed.
      auto committed = outputs_.commit_to(request.id, request.target);
      if (!committed) return {output_failed_reply(committed.error().detail)};
      return {output_done_reply()};
    }
    case OutputRequest::Kind::abandon:
      // Erasing the entry closes and removes its temporary file. An unknown id erases nothing and
      // is still answered as done, so abandoning twice does no harm.
      outputs_.abandon(request.id);
      return {output_done_reply()};
  }
  return {output_failed_reply("unknown request")};
}

OutputService::Answer OutputService::handle(std::string_view name, std::string_view params) {
  auto request = parse_output_request(name, params, scope_);
  // A message refused here has not touched the table: after a commit with a forbidden path the
  // output is still open and can be committed elsewhere or abandoned.
  if (!request) return {output_failed_reply(request.error().detail)};
  return handle(*request);
}

bool OutputService::receive(std::string_view page_uri, std::string name, std::string params, TaskPool& blocking,
                            ShellHost& host, Reply reply) {
  if (!name.starts_with(kOutputMessagePrefix)) return false;
  // Only our own page can reach the extension's functions; check anyway.
  if (!navigation_allowed(std::string(page_uri))) {
    reply({output_failed_reply("refused: the view does not show our page")});
    return true;
  }
  // A name with the right prefix but no known message also goes this way and gets its failure
  // answer at once.
  if (name != kOutputCommitMessage) {
    reply(handle(name, params));
    return true;
  }
  // The task keeps plain references to this service and to the host, so both must outlive it. The
  // strings and the reply are moved in because the caller's copies may be gone when it runs.
  blocking.submit([this, &host, name = std::move(name), params = std::move(params), reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<Answer>(handle(name, params));
    host.post_to_main([answer, reply = std::move(reply)] { reply(*answer); });
  });
  return true;
}

}  // namespace rtv

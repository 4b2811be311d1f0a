#pragma once
// One request of the page on the command channel and its answer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace rtv {

struct ChannelRequest {
  std::string operation;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct ChannelAnswer {
  int status = 200;
  std::string content_type;
  std::string body;

  static ChannelAnswer json(const nlohmann::json& value);
  static ChannelAnswer bytes(std::string data);
  static ChannelAnswer refusal(std::string text, int status = 400);
  // What the page is told about a failure (a refusal: its text).
  static ChannelAnswer refusal(const Failure& failure, int status = 400);
};

// Percent-decoding of a header value; NUL bytes and bad escapes are refused.
Result<std::string> percent_decode(std::string_view text);

// The body of a JSON request: an object, or refused.
Result<nlohmann::json> parse_arguments(std::string_view body);

// Text argument `name` of `operation`, refused with a text naming both.
Result<std::string> text_argument(const nlohmann::json& args, std::string_view name, std::string_view operation);

// A file operation's options: baseDir when it is an integer. Anything that
// is not a JSON object means no options.
std::optional<int> base_dir_option(const nlohmann::json& options);
// A positive decimal id from a header, digits only with no leading zero; nothing otherwise.
std::optional<std::uint64_t> parse_id(std::string_view text);

std::optional<int> base_dir_from_header(const std::map<std::string, std::string>& headers);

}  // namespace rtv

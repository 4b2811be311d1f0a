/*
 * Builds the channel's answers and reads the parts of a request: JSON bodies, text arguments,
 * percent-encoded headers and ids. Malformed input comes back as a refusal or as no value, so the
 * callers decide what the page is told.
 */
#include "channel_request.hpp"

#include <charconv>
#include <cstdint>

#include "channel_protocol.hpp"

namespace rtv {

ChannelAnswer ChannelAnswer::json(const nlohmann::json& value) {
  // Invalid UTF-8 in a string is replaced; in its default mode dump would throw on it.
  return {200, "application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ChannelAnswer ChannelAnswer::bytes(std::string data) {
  return {200, "application/octet-stream", std::move(data)};
}

ChannelAnswer ChannelAnswer::refusal(std::string text, int status) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

ChannelAnswer ChannelAnswer::refusal(const Failure& failure, int status) {
  return refusal(page_message(failure), status);
}

// Each escape becomes one byte, so %2Fa gives /a; a plus sign stays a plus sign.
Result<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two digits must follow: in %41 the last index is 2 and passes, while %4 ends too soon.
    if (i + 2 >= text.size()) return refuse("malformed percent-encoding");
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return refuse("malformed percent-encoding");
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked after decoding, since %00 yields a NUL that would cut the path short in system calls.
  if (out.find('\0') != std::string::npos) return refuse("path contains a NUL byte");
  return out;
}

Result<nlohmann::json> parse_arguments(std::string_view body) {
  // An empty body counts as no arguments, so operations without any need not send {}.
  if (body.empty()) return nlohmann::json::object();
  // With exceptions turned off, a syntax error gives a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return refuse("arguments are not a JSON object");
  return parsed;
}

Result<std::string> text_argument(const nlohmann::json& args, std::string_view name, std::string_view operation) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) {
    return refuse("invalid args `" + std::string(name) + "` for command `" + std::string(operation) +
                 "`: missing or not a string");
  }
  return it->get<std::string>();
}

std::optional<int> base_dir_option(const nlohmann::json& options) {
  if (!options.is_object()) return std::nullopt;
  auto it = options.find(channel::file_options::kBaseDir);
  if (it == options.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

std::optional<int> base_dir_from_header(const std::map<std::string, std::string>& headers) {
  auto it = headers.find(std::string(channel::write_file::header::kOptions));
  if (it == headers.end()) return std::nullopt;
  // The raw value is tried first, so a percent sign inside valid JSON is not decoded.
  auto parsed = nlohmann::json::parse(it->second, nullptr, false);
  if (parsed.is_discarded()) {
    // Tolerate a percent-encoded header value.
    if (auto decoded = percent_decode(it->second)) parsed = nlohmann::json::parse(*decoded, nullptr, false);
  }
  if (parsed.is_discarded()) return std::nullopt;
  return base_dir_option(parsed);
}

std::optional<std::uint64_t> parse_id(std::string_view text) {
  // As the program writes them: no sign, no leading zero.
  if (text.empty() || text.front() < '1' || text.front() > '9') return std::nullopt;
  std::uint64_t id = 0;
  const auto* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, id);
  // A number too large for 64 bits sets the error, and leftover characters, as in 42x, leave `at`
  // short of the end.
  if (error != std::errc() || at != end || id == 0) return std::nullopt;
  return id;
}

}  // namespace rtv

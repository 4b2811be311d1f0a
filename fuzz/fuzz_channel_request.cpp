// The page's request as the channel parses it: the percent-encoded `path`
// header, the `options` header, the `staged` id of a file sent in pieces,
// and the JSON arguments of the body.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "channel_request.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto path_header = in.ConsumeRandomLengthString(512);
  auto options_header = in.ConsumeRandomLengthString(256);
  auto body = in.ConsumeRemainingBytesAsString();

  // Percent-decoding: never a NUL in what it gives, and it undoes encoding.
  if (auto decoded = rtv::percent_decode(path_header)) {
    check(decoded->find('\0') == std::string::npos);
    check(decoded->size() <= path_header.size());
    auto again = rtv::percent_decode(percent_encode(*decoded));
    check(again && *again == *decoded);
  }

  // A staged id: digits only, never zero, and it reads back as written.
  if (auto id = rtv::parse_id(options_header)) {
    check(*id > 0);
    check(std::to_string(*id) == options_header);
  }

  // The options header: anything that is not an options object means none.
  std::map<std::string, std::string> headers{{"path", path_header}, {"options", options_header}};
  (void)rtv::base_dir_from_header(headers);

  // The JSON body: an object or refused; its text and options arguments.
  if (auto args = rtv::parse_arguments(body)) {
    check(args->is_object());
    for (const char* name : {"path", "url", "filename"}) {
      if (auto text = rtv::text_argument(*args, name, "fuzz")) check(args->at(name).is_string());
    }
    if (args->contains("options")) (void)rtv::base_dir_option(args->at("options"));
    (void)rtv::ChannelAnswer::json(*args).body.size();
  }
  return 0;
}

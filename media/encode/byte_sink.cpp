/*
 * Writes a whole span to a descriptor, looping because `write` may accept only part of it.
 * `written_` grows with each accepted part, so it stays accurate when a later call fails.
 */
#include "byte_sink.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>


namespace rtv::media {

Result<void> FdSink::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FailureCode::save_failed, std::string("write: ") + std::strerror(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace rtv::media

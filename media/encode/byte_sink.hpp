// Where encoded bytes go: memory for tests and small parts, a file descriptor
// for results written as they finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "result.hpp"

namespace rtv::media {

class ByteSink {
public:
  virtual ~ByteSink() = default;
  /** Writes every byte, or fails (save_failed). */
  virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
  /** Bytes written so far. */
  virtual std::uint64_t position() const = 0;
};

class VectorSink final : public ByteSink {
public:
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::uint64_t position() const override { return data.size(); }
  std::vector<std::uint8_t> data;
};

/** Appends to an open descriptor it does not own. */
class FdSink final : public ByteSink {
public:
  explicit FdSink(int fd) : fd_(fd) {}
  Result<void> write(std::span<const std::uint8_t> bytes) override;
  std::uint64_t position() const override { return written_; }

private:
  int fd_;
  std::uint64_t written_ = 0;
};

}  // namespace rtv::media

#pragma once
// What the page refers to by number: open HEIC pictures and PDF documents,
// outputs, PDF documents being written. One table type for all, keyed by the
// ids the argument reader accepts (1 to 2^32 - 1). Main thread only; a job
// holds its own copy of the value, so releasing an id while a job runs frees
// the value when the job is over.
#include <cstdint>
#include <map>
#include <optional>

namespace rtv::engine {

template <typename T>
class HandleTable {
 public:
  explicit HandleTable(std::uint32_t first_id = 1) : next_(first_id == 0 ? 1 : first_id) {}

  // A fresh id: never 0, never one in use (the count wraps only after four
  // billion opens, and then skips what is still held).
  std::uint32_t add(T value) {
    while (next_ == 0 || entries_.contains(next_)) ++next_;
    const std::uint32_t id = next_++;
    entries_.emplace(id, std::move(value));
    return id;
  }

  // Under an id chosen elsewhere (an output's, numbered by the main program).
  void put(std::uint32_t id, T value) { entries_.insert_or_assign(id, std::move(value)); }

  // Null when the id is unknown or released. Valid until the table changes.
  const T* find(std::uint32_t id) const {
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
  }

  // Removes the id and gives its value.
  std::optional<T> take(std::uint32_t id) {
    auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    T value = std::move(found->second);
    entries_.erase(found);
    return value;
  }

  // Releasing is idempotent: an unknown id changes nothing.
  bool release(std::uint32_t id) { return entries_.erase(id) > 0; }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::uint32_t, T> entries_;
  std::uint32_t next_;
};

}  // namespace rtv::engine

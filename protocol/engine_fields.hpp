#pragma once
// What a field of the engine's options is, as the generated description
// (engine_protocol.hpp, from protocol/engine.json) names it. A field carries
// the object it belongs to and its kind, so the argument reader can read it
// only as the description says and only from that object.
#include <optional>
#include <string_view>

namespace rtv::engine::kind {

struct Id {};      // an integer in [1, kMaxId]
struct Page {};    // an integer in [1, kMaxPage]
struct Side {};    // a raster's side: an integer in [1, media::kMaxPixels]
struct Finite {};  // any finite number
struct Flag {};    // a boolean
struct Text {};    // a string without NUL bytes
struct Bytes {};   // an ArrayBuffer, checked by the function that takes it
struct Pixels {};  // an ArrayBuffer of exactly width × height × 4 bytes of its object
template <typename E>
struct Choice {};  // one of the enum's labels
template <typename Of>
struct Object {};  // a nested object of the described type
template <typename K>
struct Optional {};  // K, or null or undefined

}  // namespace rtv::engine::kind

namespace rtv::engine {

template <typename Owner, typename Kind>
struct Field {
  std::string_view name;
};

// An enum field; `fallback` is what an absent optional one reads as.
template <typename Owner, typename E>
struct Field<Owner, kind::Choice<E>> {
  std::string_view name;
  std::optional<E> fallback;
};

}  // namespace rtv::engine

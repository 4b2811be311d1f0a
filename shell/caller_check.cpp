/*
 * Decides by plain prefix and equality tests whether a request may use the command channel and
 * whether a view may navigate to an address; every test must pass.
 */
#include "caller_check.hpp"

#include "origin.hpp"

namespace rtv {

namespace {
std::string origin_prefix() { return std::string(kOrigin) + "/"; }
}  // namespace

bool navigation_allowed(const std::string& uri) { return uri.starts_with(origin_prefix()); }

bool caller_allowed(const CallerInfo& caller) {
  if (!caller.from_main_view) return false;
  if (caller.method != "POST") return false;
  if (!caller.request_uri.starts_with(origin_prefix() + std::string(kChannelPrefix.substr(1)))) return false;
  if (caller.origin && *caller.origin != kOrigin) return false;
  if (!caller.has_marker) return false;
  return navigation_allowed(caller.view_uri);
}

}  // namespace rtv

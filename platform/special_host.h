// Host names that never resolve (the special-use ".invalid" domain): answered at once as
// unresolvable instead of asking a resolver, which may take its full time-out to say no.
#pragma once

#include <string_view>

#include "platform/ascii_case.h"

namespace platform {

constexpr bool IsNeverResolvingHost(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kInvalid = "invalid";
  if (host.size() < kInvalid.size()) return false;
  const std::string_view tail = host.substr(host.size() - kInvalid.size());
  return EqualsIgnoringAsciiCase(tail, kInvalid) &&
         (host.size() == kInvalid.size() || host[host.size() - kInvalid.size() - 1] == '.');
}

}  // namespace platform

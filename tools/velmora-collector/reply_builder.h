// The report host's answer: a response package with the verdict under "detail" in a reply
// packet, gzip and AES under the package's session key, in a framed socket response package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace collector {

// The frame; `length_skew` is added to its announced length (the wrong-length fault).
std::optional<std::string> BuildReplyFrame(std::string_view session_key, int32_t result, int length_skew = 0);

// A frame whose body is no socket response package at all (the undecodable-reply fault).
std::string BuildGarbageFrame();

}  // namespace collector

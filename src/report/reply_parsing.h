// Taking the report host's answer apart: the frame's body as a socket response package, and its
// encrypted body down to the response package with the verdict. Replies come from the network:
// their size is bounded before and after inflating, and every decoding step is checked.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "src/report/codec/report_messages.h"

// An answer is one frame, whose 16-bit length cannot describe more.
inline constexpr size_t kMaxReplyBytes = 0x10000;
// A reply packet holds a verdict and a few texts; no honest one inflates beyond this.
inline constexpr size_t kMaxReplyPacketBytes = 1024 * 1024;

// The bytes between the 2-byte length (not checked) and the final CR LF, read as far as they
// go: fields that could not be read keep their defaults. Nothing only when memory runs out.
std::unique_ptr<SocketResponsePackage> ParseSocketResponse(std::string_view reply);

// Decrypted under the session key, inflated, read as a reply packet, and its "detail" value
// read as a struct holding the response package; nothing when any step fails.
std::unique_ptr<ResponsePackage> ParseResponsePackage(std::string_view encrypted_body, std::string_view session_key);

// One event as the bytes sent to the report host: the request package serialised, compressed and
// encrypted, carried in a socket request package with the wrapped session key, and framed with
// a 16-bit big-endian total length and CR LF.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "src/report/codec/report_messages.h"

// The largest frame the 16-bit length can describe.
inline constexpr size_t kMaxFrameBytes = 0xFFFF;

// The complete frame of one event; false for an empty event code, a record that cannot be
// written, or a frame too long for its length field.
bool PackRequestBytes(const std::string& event_code, const std::map<std::string, std::string>& params,
                      std::string* payload);

// The package's fields written bare.
std::optional<std::string> SerializeRequestPackage(const RequestPackage& package);
// total = body + 4, as two bytes, then the body and CR LF; nothing when total exceeds 0xFFFF.
std::optional<std::string> FrameRequest(const SocketRequestPackage& package);

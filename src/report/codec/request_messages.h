// Filling the outgoing records: one event with its escaped parameters inside a request package,
// and the socket request package with the header entries the report host expects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "src/report/codec/report_messages.h"

// What the host reads to know the client: kept as the host depends on them.
inline constexpr std::string_view kPharilSdkVersion = "1.1.2.3";
inline constexpr std::string_view kPharilPlatform = "win";  // the host knows no other platform name
inline constexpr size_t kWrappedKeyChars = 172;             // Base64 of one 1024-bit RSA block

// The event (code, time, escaped parameters) as the single element of a request package with
// its header; nothing when a record cannot be written.
std::unique_ptr<RequestPackage> BuildRequestPackage(const std::string& event_code,
                                                    const std::map<std::string, std::string>& params);
// Tag 0 := 2, tag 1 := the app key in effect, tag 3 := the SDK version, tag 10 := the platform.
void FillRequestHeader(RequestPackage& package);
// "event_time" as a signed decimal (leading blanks, digits up to the first other character);
// the current time in milliseconds when it is missing, has no digit or is out of range.
int64_t GetEventTime(const std::map<std::string, std::string>& params);
// LF and CR become blanks; & + = | become %26 %2B %3D %7C; the value ends at an embedded NUL.
std::string EscapeParamValue(std::string_view value);
// The seven header entries, in the host's order, with the first 172 characters of the wrapped
// session key, and the encrypted body.
std::unique_ptr<SocketRequestPackage> BuildSocketRequestPackage(std::string_view encrypted_body,
                                                                std::string_view wrapped_key);

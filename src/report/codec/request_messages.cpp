// Building the records of one upload.
#include "src/report/codec/request_messages.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>

#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_writer.h"
#include "src/report/pharil_client.h"

namespace {

// Turns one event into a request package, and wraps an already encrypted body for the socket.
// BuildRequestPackage encodes the event as a struct field through a TagWriter and appends those
// bytes as one element to the event list of a package whose header FillRequestHeader sets.
// BuildSocketRequestPackage encrypts nothing itself: it takes the finished body and the wrapped
// key and sets them beside fixed header entries. Both answer a null pointer when a checked codec
// call fails or memory runs out.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t GetEventTime(const std::map<std::string, std::string>& params) {
  const auto it = params.find("event_time");
  if (it == params.end()) return NowMs();
  const char* text = it->second.c_str();
  char* end = nullptr;
  // strtoll sets errno on a range error but does not clear it on success, so a leftover ERANGE
  // would make a good value fall back to the clock.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return NowMs();
  return value;
}

std::string EscapeParamValue(std::string_view value) {
  std::string out;
  // Only a lower bound, since each escaped character grows from one byte to three: "a=b&c" has 5
  // bytes and ends as "a%3Db%26c" with 9.
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\0': return out;
      case '\n':
      case '\r': out += ' '; break;
      case '&': out += "%26"; break;
      case '+': out += "%2B"; break;
      case '=': out += "%3D"; break;
      case '|': out += "%7C"; break;
      default: out += c;
    }
  }
  return out;
}

void FillRequestHeader(RequestPackage& package) {
  package.version = 2;
  const std::string& app_key = PharilClient::config().app_key;
  package.app_key.Assign(app_key.data(), static_cast<int64_t>(app_key.size()));
  package.sdk_version.Assign(kPharilSdkVersion.data(), static_cast<int64_t>(kPharilSdkVersion.size()));
  package.platform.Assign(kPharilPlatform.data(), static_cast<int64_t>(kPharilPlatform.size()));
}

std::unique_ptr<RequestPackage> BuildRequestPackage(const std::string& event_code,
                                                    const std::map<std::string, std::string>& params) {
  try {
    EventRecord event;
    event.event_code.Assign(event_code.data(), static_cast<int64_t>(event_code.size()));
    event.event_time = GetEventTime(params);
    for (const auto& [key, value] : params)
      if (event.params.Add(key, EscapeParamValue(value)) != kTagOk) return nullptr;
    TagWriter writer;
    // The list stores encoded elements, so the event goes in with its struct begin and end heads
    // around the fields.
    if (writer.WriteStruct(event) != kTagOk) return nullptr;
    auto package = std::make_unique<RequestPackage>();
    FillRequestHeader(*package);
    if (package->events.Append(writer.bytes()) != kTagOk) return nullptr;
    return package;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<SocketRequestPackage> BuildSocketRequestPackage(std::string_view encrypted_body,
                                                                std::string_view wrapped_key) {
  try {
    auto package = std::make_unique<SocketRequestPackage>();
    TagMap& header = package->header;
    // The chain stops at the first entry that fails. TagMap keeps the order of the Add calls, so
    // moving an entry here moves it on the wire. A wrapped key shorter than 172 characters goes in
    // whole, because substr clips the count.
    const bool filled = header.Add("sdk_platform", "2") == kTagOk && header.Add("encr_type", "rsapost") == kTagOk &&
                        header.Add("version", "v2") == kTagOk && header.Add("cmd", "request_v2") == kTagOk &&
                        header.Add("phr_key", wrapped_key.substr(0, kWrappedKeyChars)) == kTagOk &&
                        header.Add("vrp_version", "3.0") == kTagOk && header.Add("TYPE_COMPRESS", "2") == kTagOk;
    if (!filled) return nullptr;
    if (package->body.Assign(encrypted_body.data(), static_cast<int64_t>(encrypted_body.size())) != kTagOk)
      return nullptr;
    return package;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

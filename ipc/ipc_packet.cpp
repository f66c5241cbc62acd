// Packet JSON: the 11 keys, written when present, read with range checks.
#include "ipc/ipc_packet.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "foundation/elevation.h"
#include "foundation/guid_text.h"
#include "platform/thread_ids.h"

namespace ipc {
namespace {

using nlohmann::json;

// Any JSON number, truncated towards zero, that fits [lo, hi]; anything else throws.
template <typename T>
T ReadNumber(const json& v, const char* key) {
  if (!v.is_number()) throw json::type_error::create(302, std::string("\"") + key + "\" is not a number", &v);
  if (v.is_number_unsigned()) {
    // Cannot be negative, so the upper bound is enough: for int32_t, 2147483647 passes and
    // 2147483648 throws.
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      throw std::out_of_range(std::string("\"") + key + "\" is out of range");
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    // The `i > 0` test comes before the cast to unsigned, which would turn -1 into a huge number
    // and refuse it for int32_t. For uint64_t the lower bound is 0, so -1 throws there.
    const int64_t i = v.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
      throw std::out_of_range(std::string("\"") + key + "\" is out of range");
    return static_cast<T>(i);
  }
  // Truncation comes before the bounds test: 3.9 reads as 3, and -0.5 becomes zero and passes even
  // for an unsigned field.
  const double d = std::trunc(v.get<double>());
  // Compared as long double, whose mantissa holds every 64-bit integer, so the bounds are exact.
  if (!std::isfinite(d) || static_cast<long double>(d) < static_cast<long double>(std::numeric_limits<T>::min()) ||
      static_cast<long double>(d) > static_cast<long double>(std::numeric_limits<T>::max()))
    throw std::out_of_range(std::string("\"") + key + "\" is out of range");
  // Converting a double outside the target's range is undefined, so this cast relies on the test
  // above.
  return static_cast<T>(d);
}

bool ReadBool(const json& v, const char* key) {
  if (!v.is_boolean()) throw json::type_error::create(302, std::string("\"") + key + "\" is not a boolean", &v);
  return v.get<bool>();
}

std::string ReadString(const json& v, const char* key) {
  if (!v.is_string()) throw json::type_error::create(302, std::string("\"") + key + "\" is not a string", &v);
  return v.get<std::string>();
}

// Whether brackets nest at most `limit` deep, strings skipped; a cheap look before the parser,
// which would otherwise recurse as deep as the text asks.
bool WithinDepth(std::string_view text, int limit) {
  // Counts open brackets of both kinds together: `[{"a":[1]}]` reaches 3. Whether they match is
  // left to the parser.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets behind it still count as text.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

uint64_t NowMicroseconds() {
  // This is the wall clock, so stamps made by different processes can be compared, but it may step
  // backwards when the system time is set.
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

uint64_t CurrentProcessId() { return platform::CurrentProcessId(); }

// `response_channel` stays empty, so the packet is a plain message until the caller sets one.
IpcPacket::IpcPacket(ClientType from, ClientType to, int32_t msg_id, nlohmann::json data, bool handle_self_ipc)
    : from(from), to(to), msg_id(msg_id), data(std::move(data)), handle_self_ipc(handle_self_ipc) {
  static const bool elevated = IsElevated();
  uac = elevated;
  send_time_us = NowMicroseconds();
  unique_id = NewGuidText();
  from_process_id = CurrentProcessId();
  to_process_id = 0;
}

void to_json(json& j, const IpcPacket& p) {
  j = json::object();
  // These four keys are written whatever they hold, because the reader requires them; empty data
  // goes out as null.
  j["from"] = static_cast<int32_t>(p.from);
  j["to"] = static_cast<int32_t>(p.to);
  j["msg_id"] = p.msg_id;
  j["data"] = p.data;
  if (p.uac) j["uac"] = *p.uac;
  if (p.handle_self_ipc) j["handle_self_ipc"] = *p.handle_self_ipc;
  if (p.send_time_us) j["send_time_us"] = *p.send_time_us;
  if (p.unique_id) j["unique_id"] = *p.unique_id;
  if (p.from_process_id) j["from_process_id"] = *p.from_process_id;
  if (p.to_process_id) j["to_process_id"] = *p.to_process_id;
  if (p.response_channel) j["response_channel"] = *p.response_channel;
}

void from_json(const json& j, IpcPacket& p) {
  if (!j.is_object()) throw json::type_error::create(302, "a packet is a JSON object", &j);
  // Any int32_t is accepted here, including ids that have no enumerator; code that needs a known
  // type must check its name.
  p.from = static_cast<ClientType>(ReadNumber<int32_t>(j.at("from"), "from"));
  p.to = static_cast<ClientType>(ReadNumber<int32_t>(j.at("to"), "to"));
  p.msg_id = ReadNumber<int32_t>(j.at("msg_id"), "msg_id");
  // A missing required key throws from `at`; a null is accepted as data.
  p.data = j.at("data");
  // A missing optional key leaves the member as it was, so reading into a fresh packet gives `uac`
  // true, `handle_self_ipc` false and process ids 0. A key that is present with null is not
  // missing: it throws as a wrong type.
  if (auto it = j.find("uac"); it != j.end()) p.uac = ReadBool(*it, "uac");
  if (auto it = j.find("handle_self_ipc"); it != j.end()) p.handle_self_ipc = ReadBool(*it, "handle_self_ipc");
  if (auto it = j.find("send_time_us"); it != j.end()) p.send_time_us = ReadNumber<uint64_t>(*it, "send_time_us");
  if (auto it = j.find("unique_id"); it != j.end()) p.unique_id = ReadString(*it, "unique_id");
  if (auto it = j.find("from_process_id"); it != j.end())
    p.from_process_id = ReadNumber<uint64_t>(*it, "from_process_id");
  if (auto it = j.find("to_process_id"); it != j.end()) p.to_process_id = ReadNumber<uint64_t>(*it, "to_process_id");
  if (auto it = j.find("response_channel"); it != j.end()) p.response_channel = ReadString(*it, "response_channel");
}

// The library makes an object of this list because every element is a pair that starts with a
// string.
void to_json(json& j, const QueryRequest& r) { j = json{{"query_id", r.query_id}, {"data", r.data}}; }

void from_json(const json& j, QueryRequest& r) {
  if (!j.is_object()) throw json::type_error::create(302, "a query request is a JSON object", &j);
  r.query_id = ReadNumber<int32_t>(j.at("query_id"), "query_id");
  r.data = j.at("data");
}

std::string PacketText(const IpcPacket& packet) {
  // A text that is not valid UTF-8 goes out with U+FFFD in its place instead of failing the send.
  return json(packet).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> ParseBoundedJson(const void* data, size_t size, std::string* why) {
  const auto* bytes = static_cast<const char*>(data);
  // Stops at the NUL that ends the text on the wire, or takes the whole size when there is none. A
  // null pointer counts as empty text, which the parser then refuses.
  const size_t length = bytes ? strnlen(bytes, size) : 0;
  // Measures the text, not the buffer: 1048576 bytes pass and one more is refused. Coming first,
  // it also bounds the work of the depth scan.
  if (length > kMaxPacketBytes) {
    *why = "text of " + std::to_string(length) + " bytes is over the limit";
    return std::nullopt;
  }
  const std::string_view text(bytes ? bytes : "", length);
  if (!WithinDepth(text, kMaxJsonDepth)) {
    *why = "nested deeper than " + std::to_string(kMaxJsonDepth);
    return std::nullopt;
  }
  // With exceptions off, a syntax error or anything but white space after the first value gives a
  // discarded value, tested next.
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded()) {
    *why = "not one JSON value";
    return std::nullopt;
  }
  return value;
}

std::optional<IpcPacket> ParsePacket(const void* data, size_t size, std::string* why) {
  auto value = ParseBoundedJson(data, size, why);
  if (!value) return std::nullopt;
  // The JSON library's exceptions and std::out_of_range both derive from std::exception, so wrong
  // types, missing keys and numbers out of range all end as a refusal with its reason. On success
  // `why` is left untouched.
  try {
    IpcPacket packet;
    from_json(*value, packet);
    return packet;
  } catch (const std::exception& e) {
    *why = e.what();
    return std::nullopt;
  }
}

}  // namespace ipc

// Decoding a request frame into JSON, field by field.
#include "tools/velmora-collector/package_decoder.h"

#include <optional>

#include "src/report/codec/report_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/package_crypto.h"

namespace collector {
namespace {

// A request frame is at most 64 KiB; what it inflates to is bounded well above any event.
constexpr size_t kMaxPlainBytes = 16 * 1024 * 1024;

std::string Text(const TagBuffer& buffer) { return buffer.str(); }

// Stops at the first bad entry and returns those before it. `error` is written only on failure, so
// an earlier message survives a good map. When a key occurs twice, the later value wins.
nlohmann::json MapObject(const TagMap& map, std::string* error) {
  nlohmann::json object = nlohmann::json::object();
  for (int32_t i = 0; i < map.count(); ++i) {
    TagBuffer key, value;
    if (DecodeMapEntry(map, i, key, value) != kTagOk) {
      *error = "a map entry does not decode";
      return object;
    }
    object[key.str()] = value.str();
  }
  return object;
}

// A params map that fails to decode does not drop the event: it is returned with the entries read
// so far, and the message goes to `error`.
nlohmann::json EventJson(const EventRecord& event, std::string* error) {
  return {{"tag0", Text(event.tag0_text)},   {"tag1", Text(event.tag1_text)},
          {"tag2", Text(event.tag2_text)},   {"event_code", Text(event.event_code)},
          {"tag4", event.tag4_value},        {"params", MapObject(event.params, error)},
          {"event_time", event.event_time},  {"tag8", event.tag8_flag},
          {"tag9", event.tag9_value},        {"tag10", Text(event.tag10_text)}};
}

}  // namespace

// Works inward in stages: frame, socket package, session key, body, request package, events. A
// failing stage sets `error` and returns what the earlier ones filled in, which is what Serve
// logs.
DecodedPackage DecodePackage(std::string_view frame, const CollectorKeys& keys) {
  DecodedPackage out;
  // Two length bytes and two closing bytes are the least a frame can have; the subtraction of 4
  // below would wrap around on a shorter one.
  if (frame.size() < 4) {
    out.error = "frame shorter than 4 bytes";
    return out;
  }
  // The casts keep bytes above 0x7F from turning negative where char is signed. The announced
  // length is only recorded, not compared with the real size.
  out.announced = (static_cast<uint32_t>(static_cast<unsigned char>(frame[0])) << 8) |
                  static_cast<unsigned char>(frame[1]);
  // Recorded for the log; a frame with another ending is still decoded.
  out.ends_in_crlf = frame.substr(frame.size() - 2) == "\r\n";
  SocketRequestPackage socket_package;
  // Skips the length and leaves out the last two bytes: a 300-byte frame gives 296 bytes from
  // offset 2.
  TagReader socket_reader(frame.substr(2, frame.size() - 4));
  if (socket_package.Read(socket_reader) != kTagOk) {
    out.error = "socket package: " + socket_reader.error();
    return out;
  }
  std::string wrapped;
  for (int32_t i = 0; i < socket_package.header.count(); ++i) {
    TagBuffer key, value;
    if (DecodeMapEntry(socket_package.header, i, key, value) != kTagOk) {
      out.error = "a header entry does not decode";
      return out;
    }
    // If phr_key occurs more than once the last one is used. The header is kept as a list of
    // pairs, so order and repeats stay visible in the log.
    if (key.str() == "phr_key") wrapped = value.str();
    out.header.push_back({key.str(), value.str()});
  }
  const std::optional<std::string> session_key = keys.Unwrap(wrapped);
  // A header without phr_key also ends here, since Unwrap returns nothing for an empty string.
  if (!session_key || session_key->size() != 16) {
    out.error = "the session key does not unwrap";
    return out;
  }
  // From here on Serve can encrypt an answer, so later failures get a reply with -1 instead of a
  // reset.
  out.session_key = *session_key;
  // The limit bounds the output, because a small compressed body can inflate to a very large one.
  const std::optional<std::string> plain = DecryptAndDecompress(socket_package.body.view(), out.session_key,
                                                                kMaxPlainBytes);
  if (!plain) {
    out.error = "the body does not decrypt and inflate";
    return out;
  }
  RequestPackage package;
  TagReader package_reader(*plain);
  if (package.Read(package_reader) != kTagOk) {
    out.error = "request package: " + package_reader.error();
    return out;
  }
  // Filled before the events are read, so it is logged even when one of them fails. event_count is
  // the number in the package and can then exceed the number of events logged.
  out.package = {{"version", package.version},        {"app_key", Text(package.app_key)},
                 {"tag2", Text(package.tag2_text)},   {"sdk_version", Text(package.sdk_version)},
                 {"tag5", Text(package.tag5_text)},   {"tag6", MapObject(package.tag6_map, &out.error)},
                 {"tag7", Text(package.tag7_text)},   {"tag8", Text(package.tag8_text)},
                 {"tag9", Text(package.tag9_text)},   {"platform", Text(package.platform)},
                 {"event_count", package.events.count()}};
  for (int32_t i = 0; i < package.events.count(); ++i) {
    EventRecord event;
    TagReader event_reader(*package.events.Element(i));
    // A broken event ends the list; those before it are kept, and the message names its index
    // counted from 0.
    if (event_reader.ReadStruct(event) != kTagOk) {
      out.error = "event " + std::to_string(i) + ": " + event_reader.error();
      return out;
    }
    out.events.push_back(EventJson(event, &out.error));
  }
  return out;
}

}  // namespace collector

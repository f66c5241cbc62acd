// Packing an event once, when its request is made or rebuilt.
#include "src/report/request_packing.h"

#include <new>

#include "src/report/codec/request_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_writer.h"
#include "src/report/package_crypto.h"
#include "src/report/session_keys.h"

// Turns an event into the frame that is sent. PackRequestBytes runs the chain: build the request
// package, serialise it, compress and encrypt it, put it into a socket package and frame that. A
// step that fails ends the chain, and the caller's payload is written only after the last one.
std::optional<std::string> SerializeRequestPackage(const RequestPackage& package) {
  TagWriter writer;
  if (package.Write(writer) != kTagOk) return std::nullopt;
  return std::string(writer.bytes());
}

std::optional<std::string> FrameRequest(const SocketRequestPackage& package) {
  TagWriter writer;
  if (package.Write(writer) != kTagOk) return std::nullopt;
  // The length counts its own two bytes and the CR LF: a body of 300 bytes gives 304, sent as 0x01
  // 0x30.
  const size_t total = writer.length() + 4;
  // A longer frame would announce a wrong length and could not be read back as one package.
  if (total > kMaxFrameBytes) return std::nullopt;
  std::string frame;
  frame.reserve(total);
  frame.push_back(static_cast<char>((total >> 8) & 0xFF));
  frame.push_back(static_cast<char>(total & 0xFF));
  frame.append(writer.bytes());
  frame.append("\r\n");
  return frame;
}

bool PackRequestBytes(const std::string& event_code, const std::map<std::string, std::string>& params,
                      std::string* payload) {
  if (event_code.empty() || !payload) return false;
  try {
    const std::unique_ptr<RequestPackage> package = BuildRequestPackage(event_code, params);
    if (!package) return false;
    const std::optional<std::string> plain = SerializeRequestPackage(*package);
    if (!plain) return false;
    // The encryption key and its wrapped form are taken from one SessionKeys object, since the
    // wrapped key in the frame must match the key that encrypted the body.
    const SessionKeys& keys = GetSessionKeys();
    const std::optional<std::string> encrypted = CompressAndEncrypt(*plain, keys.key);
    if (!encrypted) return false;
    const std::unique_ptr<SocketRequestPackage> socket_package = BuildSocketRequestPackage(*encrypted, keys.wrapped_key);
    if (!socket_package) return false;
    std::optional<std::string> frame = FrameRequest(*socket_package);
    if (!frame) return false;
    *payload = std::move(*frame);
    return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes an ordinary failure, which Pack may try again.
    return false;
  }
}

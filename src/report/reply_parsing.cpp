// Decoding the report host's answer.
#include "src/report/reply_parsing.h"

#include <new>
#include <optional>
#include <string>

#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/package_crypto.h"

// Takes an answer apart in two stages. The outer one skips the length and the CR LF and tolerates
// fields it cannot read; the inner one decrypts, inflates and decodes the body down to the
// verdict, giving up at the first failure.
std::unique_ptr<SocketResponsePackage> ParseSocketResponse(std::string_view reply) {
  try {
    auto package = std::make_unique<SocketResponsePackage>();
    TagReader reader;
    // A 10-byte reply gives the reader 6 bytes, from offset 2. Below 4 bytes the unsigned
    // subtraction would wrap round, so the reader is left without a buffer.
    if (reply.size() >= 4) reader.SetBuffer(reply.data() + 2, static_cast<int64_t>(reply.size() - 4));
    package->Read(reader);  // what was read stands; the rest keeps its defaults
    return package;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ResponsePackage> ParseResponsePackage(std::string_view encrypted_body, std::string_view session_key) {
  try {
    const std::optional<std::string> plain = DecryptAndDecompress(encrypted_body, session_key, kMaxReplyPacketBytes);
    if (!plain) return nullptr;
    ReplyPacket packet;
    if (ReplyPacket::Decode(packet, plain->data(), static_cast<int64_t>(plain->size())) != kTagOk) return nullptr;
    std::string_view detail;
    if (packet.data.FindDetail(&detail) != kTagOk) return nullptr;
    TagReader reader(detail);
    auto response = std::make_unique<ResponsePackage>();
    if (reader.ReadStruct(*response) != kTagOk) return nullptr;
    return response;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

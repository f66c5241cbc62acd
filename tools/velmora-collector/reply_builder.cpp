// Building answers with the client's own codec records.
#include "tools/velmora-collector/reply_builder.h"

#include <chrono>

#include "src/report/codec/report_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_writer.h"
#include "src/report/package_crypto.h"

namespace collector {
namespace {

// Builds reply frames from the inside out: a verdict record is written as tags, stored under
// "detail" in a packet, compressed and encrypted with the session key, wrapped in a socket
// response and framed by a two-byte big-endian length and a closing CRLF. A failing step ends the
// build with nullopt, so the caller gets a complete frame or none. The garbage frame shares only
// the framing.
std::string Frame(std::string_view body, int length_skew) {
  // The announced length counts the two length bytes and the CRLF as well as the body: 10 body
  // bytes announce 14, or 13 with a skew of -1.
  const uint32_t total = static_cast<uint32_t>(body.size() + 4 + static_cast<size_t>(length_skew));
  std::string frame;
  frame.push_back(static_cast<char>((total >> 8) & 0xFF));
  frame.push_back(static_cast<char>(total & 0xFF));
  frame.append(body);
  frame.append("\r\n");
  return frame;
}

}  // namespace

std::optional<std::string> BuildReplyFrame(std::string_view session_key, int32_t result, int length_skew) {
  ResponsePackage verdict;
  verdict.result = result;
  verdict.message.Assign(result == -1 ? "refused" : "ok", result == -1 ? 7 : 2);
  verdict.tag2_value =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  TagWriter detail;
  if (detail.WriteStruct(verdict) != kTagOk) return std::nullopt;

  ReplyPacket packet;
  if (packet.data.Add("detail", detail.bytes()) != kTagOk) return std::nullopt;
  TagWriter plain;
  if (packet.Encode(plain) != kTagOk) return std::nullopt;
  const std::optional<std::string> encrypted = CompressAndEncrypt(plain.bytes(), session_key);
  if (!encrypted) return std::nullopt;

  SocketResponsePackage response;
  if (response.body.Assign(encrypted->data(), static_cast<int64_t>(encrypted->size())) != kTagOk)
    return std::nullopt;
  TagWriter body;
  if (response.Write(body) != kTagOk) return std::nullopt;
  return Frame(body.bytes(), length_skew);
}

std::string BuildGarbageFrame() { return Frame("\x7e\x7f\xee\xff garbage", 0); }

}  // namespace collector

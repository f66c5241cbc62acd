// A bounded random search for inputs that crash, overrun or exhaust the decoders of what comes
// from the network: the report host's reply at each layer (frame, cipher and gzip, reply
// packet, verdict) and the request records the collector reads. Built with the address and
// undefined-behaviour sanitizers, so any finding aborts the run.
// Usage: report_reply_fuzz [ITERATIONS [SECONDS [SEED]]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "src/report/codec/report_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/codec/tag_writer.h"
#include "src/report/package_crypto.h"
#include "src/report/reply_parsing.h"

namespace {

// Building and decoding use the same key, so a damaged packet that was encrypted afterwards still
// gets through the cipher to the inner decoders.
constexpr std::string_view kKey = "0123456789ABCDEF";

// Built from the inside out: the verdict is encoded as a struct, and its bytes become the "detail"
// entry of the packet, beside an unrelated entry. DecodeReplyPacket unwraps the layers in the
// opposite order.
std::string ValidPlainReply() {
  ResponsePackage verdict;
  verdict.result = -1;
  verdict.message.Assign("ok", 2);
  TagWriter detail;
  detail.WriteStruct(verdict);
  ReplyPacket packet;
  packet.data.Add("other", "x");
  packet.data.Add("detail", detail.bytes());
  packet.tag9_map.Add("k", "v");
  TagWriter out;
  packet.Encode(out);
  return std::string(out.bytes());
}

std::string Frame(std::string_view encrypted) {
  SocketResponsePackage response;
  response.header.Add("a", "b");
  response.body.Assign(encrypted.data(), static_cast<int64_t>(encrypted.size()));
  TagWriter body;
  response.Write(body);
  std::string frame(2, '\0');
  frame += body.bytes();
  frame += "\r\n";
  return frame;
}

// Each event is encoded by itself and appended as raw bytes, so the package holds encodings within
// an encoding. Two elements make DecodeRequest go round its outer loop more than once.
std::string ValidRequestPackage() {
  EventRecord event;
  event.event_code.Assign("code", 4);
  event.params.Add("k", "v");
  event.params.Add("event_time", "1");
  TagWriter element;
  element.WriteStruct(event);
  RequestPackage package;
  package.version = 2;
  package.events.Append(element.bytes());
  package.events.Append(element.bytes());
  TagWriter out;
  package.Write(out);
  return std::string(out.bytes());
}

// Every random choice comes from one seeded generator, so a seed with the same standard library
// repeats the same sequence of inputs.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}
  // Gives a value from 0 to n - 1. Zero needs its own case, since n - 1 would wrap around to the
  // largest size_t.
  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string Mutate(std::string bytes) {
    static const unsigned char kInteresting[] = {0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x7F,
                                                 0x80, 0xF0, 0xF6, 0xFE, 0xFF, 0x08, 0x09, 0x06, 0x07};
    // One to four changes, each made to the result of the one before.
    for (size_t n = 1 + Below(4); n > 0; --n) {
      // The position may equal the size, so that insertions can also append. The cases that touch
      // an existing byte check for this and then do nothing; on an empty string only the
      // insertions have an effect.
      const size_t at = Below(bytes.size() + 1);
      switch (Below(7)) {
        case 0:
          if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << Below(8)));
          break;
        case 1:
          if (at < bytes.size()) bytes[at] = static_cast<char>(kInteresting[Below(sizeof kInteresting)]);
          break;
        case 2: bytes.insert(at, 1, static_cast<char>(Below(256))); break;
        case 3:
          if (at < bytes.size()) bytes.erase(at, 1 + Below(8));
          break;
        case 4:  // a huge announced size
          // The last four bytes read as the big-endian number 2147483647, the largest signed
          // 32-bit value. The lengths are given explicitly, as for any string of raw bytes.
          bytes.insert(at, Below(2) ? std::string("\x7F\xFF\xFF\xFF", 4) : std::string("\x02\x7F\xFF\xFF\xFF", 5));
          break;
        case 5:
          // Repeats up to 16 bytes in place; substr shortens the piece at the end of the string.
          if (at < bytes.size()) bytes.insert(at, bytes.substr(at, 1 + Below(16)));
          break;
        default:
          // The new length is below the old one, so this case always cuts at least one byte.
          if (!bytes.empty()) bytes.resize(Below(bytes.size()));
      }
    }
    return bytes;
  }

  std::string Random() {
    std::string bytes(Below(300), '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

 private:
  std::mt19937 rng_;
};

// Enters below the frame, cipher and gzip, so damage reaches the packet decoder directly. Return
// values only decide whether there is a next layer to try; a rejected input is a normal outcome.
void DecodeReplyPacket(const std::string& plain) {
  ReplyPacket packet;
  if (ReplyPacket::Decode(packet, plain.data(), static_cast<int64_t>(plain.size())) != kTagOk) return;
  std::string_view detail;
  if (packet.data.FindDetail(&detail) != kTagOk) return;
  TagReader reader(detail);
  ResponsePackage verdict;
  reader.ReadStruct(verdict);
}

// Takes a reply through all its layers, starting at the frame. A frame that does not parse ends
// the attempt.
void DecodeWholeReply(const std::string& frame) {
  const auto socket_package = ParseSocketResponse(frame);
  if (socket_package) ParseResponsePackage(socket_package->body.view(), kKey);
}

void DecodeRequest(const std::string& plain) {
  RequestPackage package;
  TagReader reader(plain);
  if (package.Read(reader) != kTagOk) return;
  for (int32_t i = 0; i < package.events.count(); ++i) {
    EventRecord event;
    TagReader element(*package.events.Element(i));
    // A damaged element is skipped and the following ones are still decoded, so one bad event does
    // not hide the rest from the search.
    if (element.ReadStruct(event) != kTagOk) continue;
    for (int32_t k = 0; k < event.params.count(); ++k) {
      TagBuffer key, value;
      DecodeMapEntry(event.params, k, key, value);
    }
  }
  SocketRequestPackage socket_package;
  // A fresh reader starts again at the first byte and reads the same input as the other kind of
  // record.
  TagReader socket_reader(plain);
  socket_package.Read(socket_reader);
}

}  // namespace

// Builds one valid sample of each kind, then decodes variants of them until the iterations or the
// seconds run out. Reaching the final line means that no input aborted the process.
int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 100000;
  const long seconds = argc > 2 ? std::atol(argv[2]) : 30;
  const auto seed = static_cast<uint32_t>(argc > 3 ? std::atol(argv[3]) : 20261222);
  Mutator mutator(seed);
  const std::string plain_reply = ValidPlainReply();
  const std::string request = ValidRequestPackage();
  const std::string encrypted = *CompressAndEncrypt(plain_reply, kKey);
  // A steady clock keeps the time limit independent of changes to the system time. It is checked
  // between inputs, so a decode under way is finished first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long done = 0;
  for (; done < iterations && std::chrono::steady_clock::now() < until; ++done) {
    switch (mutator.Below(6)) {
      case 0: DecodeReplyPacket(mutator.Mutate(plain_reply)); break;
      case 1: {  // a well-formed cipher and gzip around a damaged packet
        const auto body = CompressAndEncrypt(mutator.Mutate(plain_reply), kKey);
        if (body) DecodeWholeReply(Frame(*body));
        break;
      }
      // Here the damage hits the frame or the ciphertext, and decoding mostly ends in the outer
      // layers. The case above damages the packet before encryption in order to get past them.
      case 2: DecodeWholeReply(mutator.Mutate(Frame(encrypted))); break;
      case 3: DecodeWholeReply(mutator.Random()); break;
      // The last argument limits how far a damaged body may inflate.
      case 4: DecryptAndDecompress(mutator.Mutate(encrypted), kKey, kMaxReplyPacketBytes); break;
      default: DecodeRequest(mutator.Mutate(request));
    }
  }
  std::printf("report_reply_fuzz: %ld inputs, no finding (seed %u)\n", done, seed);
  return 0;
}

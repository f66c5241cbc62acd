// Raw channel messages from the command line, for tests and for a look at a running installer.
#include "tools/velmora-ipc/raw_commands.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "ipc/channel/channel.h"
#include "platform/hex_text.h"

namespace velmora_ipc {
namespace {

// Sends one message on a named channel, or prints the messages that arrive on it, with no packet
// format involved. Both commands share ParseRaw, which fills these defaults and leaves the channel
// name and data as positional words. With hex set, RunSend decodes its data through FromHex and
// RunRecv prints bytes as lower-case hex; otherwise the text passes as it is. Bad usage is settled
// before a channel is opened.
struct RawOptions {
  bool global = false;
  bool hex = false;
  uint32_t timeout_ms = 5000;
  uint64_t count = 1;
  std::vector<std::string> positional;
};

// Digits alone, no sign or space. Nineteen digits reach at most 9999999999999999999, below the
// uint64_t limit of 18446744073709551615, so strtoull cannot overflow.
std::optional<uint64_t> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(text.c_str(), nullptr, 10);
}

std::optional<RawOptions> ParseRaw(const std::vector<std::string>& args) {
  RawOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--global") {
      o.global = true;
    } else if (a == "--hex") {
      o.hex = true;
    } else if ((a == "--timeout" || a == "--count") && i + 1 < args.size()) {
      // The reference a still names the option after ++i has moved to its value, which the tests
      // below depend on.
      const auto n = ParseNumber(args[++i]);
      if (!n || (a == "--timeout" && *n > 0xFFFFFFFFu)) return std::nullopt;
      if (a == "--timeout") o.timeout_ms = static_cast<uint32_t>(*n);
      else o.count = *n;
    } else if (a.rfind("--", 0) == 0) {
      // A --timeout or --count that is the last word also lands here, because the branch above
      // needs a following word.
      return std::nullopt;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// Two digits make one byte, in either case: "4a" gives 4 * 16 + 10 = 74. An odd length or a
// foreign character gives empty; empty text gives an empty string, which RunSend then refuses.
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace

int RunSend(const std::vector<std::string>& args) {
  const auto o = ParseRaw(args);
  if (!o || o->positional.size() != 2) {
    std::fprintf(stderr, "usage: velmora-ipc send [--global] [--hex] CHANNEL DATA\n");
    return 2;
  }
  const auto data = o->hex ? FromHex(o->positional[1]) : std::optional<std::string>(o->positional[1]);
  if (!data || data->empty()) {
    std::fprintf(stderr, "velmora-ipc: no data to send\n");
    return 2;
  }
  conn::channel tx(o->positional[0].c_str(), o->global, conn::sender);
  return tx.connected() && tx.send(data->data(), data->size(), 0) ? 0 : 1;
}

int RunRecv(const std::vector<std::string>& args) {
  const auto o = ParseRaw(args);
  if (!o || o->positional.size() != 1) {
    std::fprintf(stderr, "usage: velmora-ipc recv [--global] [--hex] [--timeout MS] [--count N] CHANNEL\n");
    return 2;
  }
  conn::channel rx(o->positional[0].c_str(), o->global, conn::receiver);
  if (!rx.connected()) return 1;
  // The caller may start its sender as soon as this line is out.
  std::fprintf(stderr, "listening on %s\n", o->positional[0].c_str());
  std::fflush(stderr);
  uint64_t got = 0;
  // A count of 0 runs until recv comes back empty. The timeout applies to each wait, not to the
  // whole run.
  while (o->count == 0 || got < o->count) {
    conn::buffer b = rx.recv(o->timeout_ms);
    if (b.empty()) break;
    const auto* p = static_cast<const unsigned char*>(b.data());
    std::string line;
    if (o->hex) {
      line = platform::HexText(std::string_view(reinterpret_cast<const char*>(p), b.size()), platform::HexCase::kLower);
    } else {
      size_t n = b.size();
      // One trailing NUL is cut for text output, so the four bytes "abc\0" print as abc; hex
      // output keeps it.
      if (n > 0 && p[n - 1] == 0) --n;  // the packet texts carry their NUL
      line.assign(reinterpret_cast<const char*>(p), n);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    ++got;
  }
  return got > 0 ? 0 : 1;
}

}  // namespace velmora_ipc

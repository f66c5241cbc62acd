// A channel peer for the independent ring reader (ring_oracle.py): sends a few messages of known
// shape, prints what it sent as one JSON line, waits for "go" on stdin, then prints all it receives.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/channel/channel.h"
#include "ipc/channel/chunk_storage.h"

namespace {

std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<const unsigned char*>(data)[i];
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: channel_peer CHANNEL\n");
    return 2;
  }
  conn::channel rx(argv[1], false, conn::receiver);
  conn::channel tx(argv[1], false, conn::sender);
  if (!rx.connected() || !tx.connected()) return 1;

  nlohmann::json report;
  report["receiver_bit"] = rx.native()->receiver_bit.load();
  report["sender_cc_id"] = tx.native()->cc_id;
  std::vector<std::string> texts = {"hi", std::string(64, 'A'), std::string(100, 'b'), std::string(200, 'c')};
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = 0; j < texts[i].size(); ++j) texts[i][j] = static_cast<char>('a' + (i * 7 + j) % 26);
  std::vector<int32_t> held;
  for (const std::string& t : texts) {
    if (&t == &texts.back()) {  // the last one travels cut into elements: its chunk class is exhausted
      for (auto st = conn::chunk::acquire_storage(t.size(), 1); st.id >= 0; st = conn::chunk::acquire_storage(t.size(), 1))
        held.push_back(st.id);
    }
    if (!tx.send(t.data(), t.size(), 0)) return 1;
    report["messages"].push_back({{"size", t.size()}, {"hex", Hex(t.data(), t.size())}});
  }
  std::cout << report.dump() << std::endl;

  std::string line;
  if (!std::getline(std::cin, line) || line != "go") return 1;
  // Everything waiting in the ring: its own four messages, then the reader's.
  for (conn::buffer got = rx.recv(2000); !got.empty(); got = rx.recv(300))
    std::cout << Hex(got.data(), got.size()) << std::endl;
  std::cout << "end" << std::endl;
  for (int32_t id : held) conn::chunk::release_storage(id, texts.back().size());
  return 0;
}

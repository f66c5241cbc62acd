// The product's SDK client as the installer's package-state notices reach it: a receiver on its
// channel in the global and in the local namespace, writing every packet it gets to a file.
#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ipc/channel/channel.h"

// velmora_sdk_peer OUT_FILE COUNT TIMEOUT_MS: writes "OUT_FILE.ready" once both receivers
// listen, then one JSON line {"global":bool,"packet":{...}} per packet into OUT_FILE, and ends
// after COUNT packets or TIMEOUT_MS.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: velmora_sdk_peer OUT_FILE COUNT TIMEOUT_MS\n";
    return 1;
  }
  const std::string out_file = argv[1];
  const int count = std::stoi(argv[2]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(argv[3]));

  conn::channel global("VelmoraSdk", true, conn::receiver);
  conn::channel local("VelmoraSdk", false, conn::receiver);
  if (!global.connected() || !local.connected()) return 2;
  std::ofstream(out_file + ".ready") << "ready";

  std::mutex mutex;
  std::ofstream out(out_file);
  std::atomic<int> received{0};
  auto receive = [&](conn::channel& channel, bool is_global) {
    while (received.load() < count && std::chrono::steady_clock::now() < deadline) {
      conn::buffer message = channel.recv(100);
      if (message.empty()) continue;
      const std::string text(static_cast<const char*>(message.data()),
                             strnlen(static_cast<const char*>(message.data()), message.size()));
      const auto packet = nlohmann::json::parse(text, nullptr, false);
      std::lock_guard lock(mutex);
      out << nlohmann::json{{"global", is_global}, {"packet", packet}}.dump() << "\n" << std::flush;
      ++received;
    }
  };
  std::thread local_thread(receive, std::ref(local), false);
  receive(global, true);
  local_thread.join();
  return received.load() >= count ? 0 : 3;
}

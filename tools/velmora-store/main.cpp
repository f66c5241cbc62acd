// VelmoraStore.exe stand-in: records how it was started and, while it lingers, every
// pseudo-protocol message it receives as the store client, one JSON line each.
//
// Record: <machine root>/velmora-store/record.jsonl, lines
//   {"event":"start","pid":N,"argv":[...]}      the arguments after the program, as given
//   {"event":"ready","pid":N}                    receiving as the store client
//   {"event":"ipc","pid":N,"packet":{...}}       each message received
//   {"event":"exit","pid":N}
// VELMORA_STORE_LINGER_MS (default 0) keeps it running and receiving that long; it also ends
// on SIGTERM.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ipc/ipc_manager.h"
#include "platform/machine_root.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

class Record {
 public:
  Record() {
    const std::filesystem::path dir = platform::MachineFile("velmora-store");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    path_ = dir / "record.jsonl";
  }

  void Write(nlohmann::json line) {
    line["pid"] = ::getpid();
    const std::lock_guard<std::mutex> lock(mutex_);
    // One write per line, appended: several store processes may record at once.
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
};

int64_t LingerMs() {
  const char* text = std::getenv("VELMORA_STORE_LINGER_MS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return (end != nullptr && *end == '\0' && value > 0) ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  // Shared with the handlers, which run on threads of their own and may outlive main's frame.
  const auto record = std::make_shared<Record>();
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  record->Write({{"event", "start"}, {"argv", args}});

  const int64_t linger_ms = LingerMs();
  if (linger_ms > 0) {
    ipc::IpcManager& manager = ipc::IpcManager::GetInstance();
    manager.msg_handler.RegisterHandler({ipc::kPseudoProtocolMessage, [record](std::shared_ptr<ipc::IpcPacket> packet) {
      const nlohmann::json fields{{"from", static_cast<int32_t>(packet->from)},
                                  {"to", static_cast<int32_t>(packet->to)},
                                  {"msg_id", packet->msg_id},
                                  {"data", packet->data}};
      record->Write({{"event", "ipc"}, {"packet", fields}});
      return true;
    }});
    manager.Init(ipc::ClientType::AppStore);
    record->Write({{"event", "ready"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(linger_ms);
    while (!g_stop && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    manager.Stop();
  }
  record->Write({{"event", "exit"}});
  return 0;
}

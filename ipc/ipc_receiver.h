// The receive task: reads the own receive channel, drops what is malformed or not meant for this
// process, counts what parsed, and dispatches the rest.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "ipc/channel/channel.h"
#include "ipc/client_type.h"

namespace ipc {

struct IpcPacket;

class IpcReceiver {
 public:
  static constexpr uint32_t kReceiveSliceMs = 2000;

  // Opens the channel named after `own` (nothing for an "UNKNOWN" type) and starts the task.
  void Start(ClientType own, bool global);
  // Ends a receive that waits now, so the task sees the stopping flag at once.
  void Interrupt();
  // Interrupts, then waits for the task.
  ~IpcReceiver();

  bool running() const { return task_.valid(); }

 private:
  void Run();

  std::unique_ptr<conn::channel> channel_;
  std::future<void> task_;
};

// The reason a packet is not for this process, or none.
std::optional<std::string> Filtered(const IpcPacket& packet);

}  // namespace ipc

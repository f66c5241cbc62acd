// The manager's start and stop, the online test and sending.
#include "ipc/ipc_manager.h"

#include <cstdlib>

#include "foundation/elevation.h"
#include "foundation/logger.h"
#include "ipc/channel/channel.h"
#include "ipc/channel/connection.h"
#include "platform/named_mutex.h"
#include "platform/never_destroyed.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace ipc {

IpcManager::IpcManager() {
  // The channel library's process state is made first, so that it is torn down after the
  // clean-up below has ended the receive task.
  conn::prepare_process();
  std::atexit(&IpcManager::EndAtExit);
  // A forked child has no receive task (threads do not survive a fork): it must never wait for one.
  platform::OnForkInChild([] {
    IpcManager& m = GetInstance();
    m.stopping.store(true);
    (void)m.receiver_.release();
  });
}

IpcManager& IpcManager::GetInstance() {
  // Never destroyed: detached handler threads may still use it while the process ends.
  static platform::NeverDestroyed<IpcManager> manager;
  return *manager;
}

void IpcManager::EndAtExit() {
  IpcManager& manager = GetInstance();
  manager.stopping.store(true);
  manager.receiver_.reset();
}

void IpcManager::Init(ClientType own_type) {
  VLOG("ipc init as {}", static_cast<int32_t>(own_type));
  std::call_once(init_once_, [&] {
    client_type = own_type;
    stopping.store(false);
    receiver_ = std::make_unique<IpcReceiver>();
    const bool elevated = IsElevated();
    receiver_->Start(own_type, elevated);
    // Made after the receiver listens: a peer that finds the mutex finds the channel ready.
    auto ready = platform::NamedMutex::Create(platform::Utf8ToUtf16(GetReadyMutexName(own_type, elevated)));
    if (ready) {
      ready->Wait(0);  // owned from now on, as a mutex created "initially owned"
      ready_mutex_ = std::move(ready);
    }
  });
}

void IpcManager::Stop() {
  std::call_once(stop_once_, [&] {
    stopping.exchange(true);
    if (receiver_) receiver_->Interrupt();
    receiver_.reset();  // waits for the task, which sees the flag at once
    if (ready_mutex_) {
      ready_mutex_->Release();
      ready_mutex_.reset();
    }
    quality_monitor->SaveSendQuality();
    quality_monitor->SaveRecvQuality();
  });
}

bool ReadyMutexExists(ClientType type, bool global) {
  return platform::NamedMutex::OpenExisting(platform::Utf8ToUtf16(GetReadyMutexName(type, global))) != nullptr;
}

bool IsClientOnline(ClientType type, bool global) {
  const int32_t offset = static_cast<int32_t>(type) - 10001;
  const bool probed = offset >= 0 && offset <= 14 && ((0x4027 >> offset) & 1) != 0;
  return !probed || ReadyMutexExists(type, global);
}

bool SendPacket(const std::shared_ptr<IpcPacket>& packet, std::optional<bool> global) {
  const std::string name = GetClientTypeName(packet->to);
  if (name == kUnknownClientName) return false;
  IpcManager& manager = IpcManager::GetInstance();
  if (manager.stopping.load()) return false;
  const bool g = global ? *global : IsClientOnline(packet->to, true);
  if (!IsClientOnline(packet->to, g)) return false;
  conn::channel channel(name.c_str(), g, conn::sender);
  packet->send_time_us = NowMicroseconds();
  const std::string text = PacketText(*packet);
  const bool ok = channel.send(text.c_str(), text.size() + 1, 0);
  manager.quality_monitor->CountSend(
      {static_cast<int32_t>(packet->from), static_cast<int32_t>(packet->to), packet->msg_id}, ok);
  return ok;
}

}  // namespace ipc

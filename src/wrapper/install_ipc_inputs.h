// The three IPC inputs of a front end, as the IPC layer's handler threads call them: the app
// state of the store client (50001), control requests (50002) and the stop query (query 50001).
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "ipc/client_type.h"
#include "src/wrapper/ipc_input_gate.h"

constexpr int32_t kAppStateMessage = 50001;
constexpr int32_t kInstallCtrlMessage = 50002;
constexpr int32_t kStopDownloadQuery = 50001;

// Who sends them: the store client its apps' progress; the SDK clients of the product family
// (the products that ask for an install and follow it) the control requests. A packet from any
// other type is dropped unread: nothing else may stop or steer the install.
bool IsAppStateSender(ipc::ClientType from);
bool IsInstallCtrlSender(ipc::ClientType from);

// Each reads its record from a packet's data; a malformed record is logged and dropped, never
// thrown. Valid ones go through the gate to the front end. The handlers answer whether the
// front end got the record.
struct AppStateHandler {
  std::shared_ptr<IpcInputGate> gate;
  bool operator()(const nlohmann::json& data) const;
};

struct InstallCtrlHandler {
  std::shared_ptr<IpcInputGate> gate;
  bool operator()(const nlohmann::json& data) const;
};

// Stops this installer when the query names its channel. Always answers null.
struct StopQueryResponder {
  std::shared_ptr<IpcInputGate> gate;
  nlohmann::json operator()(const nlohmann::json& data) const;
};

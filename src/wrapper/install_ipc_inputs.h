// The three IPC inputs of a front end, as the IPC layer's handler threads call them: the app
// state of the store client (50001), control requests (50002) and the stop query (query 50001);
// their registration, and the making of a front end with its inputs connected.
#pragma once

#include <memory>
#include <utility>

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

class IInstallNotify;

// Registers the inputs for the front end (the stop query only in a download-only run, the only
// one a later installer may ask to make way) and answers the gate through which they reach it;
// once the gate is closed they reach nothing.
std::shared_ptr<IpcInputGate> ConnectIpcInputs(IInstallNotify& front_end);

// Builds a front end and connects its IPC inputs once it is whole; the inputs are disconnected,
// and the calls in progress on other threads waited for, before its destruction begins.
template <typename FrontEnd, typename... Args>
std::shared_ptr<FrontEnd> MakeFrontEnd(Args&&... args) {
  auto front_end = std::make_unique<FrontEnd>(std::forward<Args>(args)...);
  const std::shared_ptr<IpcInputGate> gate = ConnectIpcInputs(*front_end);
  return std::shared_ptr<FrontEnd>(front_end.release(), [gate](FrontEnd* p) {
    gate->Close();
    delete p;
  });
}

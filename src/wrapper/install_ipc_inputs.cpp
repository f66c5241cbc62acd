// Reading and forwarding the front end's IPC inputs, and their registration.
#include "src/wrapper/install_ipc_inputs.h"

#include "foundation/logger.h"
#include "ipc/ipc_manager.h"
#include "src/global_config.h"
#include "src/impl/install_interface.h"

// Carries records from the IPC layer to the front end. ConnectIpcInputs registers the handlers,
// which all hold the same gate. A message is checked for its sender, parsed into its record and
// handed over through gate->Call; the stop query is matched by channel and turned into a control
// record. The handlers keep the gate alive after the front end has gone, so the front end is cut
// off by closing the gate.
bool IsAppStateSender(ipc::ClientType from) { return from == ipc::ClientType::AppStore; }

bool IsInstallCtrlSender(ipc::ClientType from) {
  switch (from) {
    case ipc::ClientType::VelmoraSdk:
    case ipc::ClientType::RiridazarSdk:
    case ipc::ClientType::KolmAppstore:
    case ipc::ClientType::VedSdk:
    case ipc::ClientType::MirraSdk:
    case ipc::ClientType::Vovuza:
      return true;
    default:
      return false;
  }
}

bool AppStateHandler::operator()(const nlohmann::json& data) const {
  InstallerAppInstallState state;
  try {
    // A conversion that fails throws; catching it here keeps a malformed packet from unwinding
    // into the IPC layer's thread.
    state = data.get<InstallerAppInstallState>();
  } catch (const nlohmann::json::exception& e) {
    VLOG("Json parse error, please check InstallerAppInstallState, {}", e.what());
    return false;
  }
  return gate->Call([&state](IInstallNotify& front_end) { front_end.OnAppNotify(state); });
}

bool InstallCtrlHandler::operator()(const nlohmann::json& data) const {
  InstallCtrl ctrl;
  try {
    ctrl = data.get<InstallCtrl>();
  } catch (const nlohmann::json::exception& e) {
    VLOG("Json parse error, please check InstallCtrl, {}", e.what());
    return false;
  }
  return gate->Call([&ctrl](IInstallNotify& front_end) { front_end.OnUserInstallCtrl(ctrl); });
}

nlohmann::json StopQueryResponder::operator()(const nlohmann::json& data) const {
  QueryStopDownload query;
  try {
    query = data.get<QueryStopDownload>();
  } catch (const nlohmann::json::exception& e) {
    VLOG("Json parse error, please check QueryStopDownload, {}", e.what());
    return nullptr;
  }
  const GlobalConfig& config = *g_global_config;
  if (query.channel_id == config.install_config.channel_id) {
    // Filled with this installer's own app id and source, so the stop arrives through the same
    // OnUserInstallCtrl as a control request.
    InstallCtrl stop;
    stop.code = 2;
    stop.app_id = config.install_config.app_id;
    stop.source = config.sdk_product;
    gate->Call([&stop](IInstallNotify& front_end) { front_end.OnUserInstallCtrl(stop); });
  }
  // Null whether or not the channel matched: the answer does not tell the asker if anything was
  // stopped.
  return nullptr;
}

std::shared_ptr<IpcInputGate> ConnectIpcInputs(IInstallNotify& front_end) {
  auto gate = std::make_shared<IpcInputGate>(&front_end);
  auto& manager = ipc::IpcManager::GetInstance();
  manager.msg_handler.RegisterHandler(
      {kAppStateMessage, [handler = AppStateHandler{gate}](std::shared_ptr<ipc::IpcPacket> packet) {
         // The order matters: the sender is tested first, so data from any other sender is not
         // parsed.
         return IsAppStateSender(packet->from) && handler(packet->data);
       }});
  manager.msg_handler.RegisterHandler(
      {kInstallCtrlMessage, [handler = InstallCtrlHandler{gate}](std::shared_ptr<ipc::IpcPacket> packet) {
         return IsInstallCtrlSender(packet->from) && handler(packet->data);
       }});
  // Read once, at registration, so g_global_config must be filled in by now; a later change of the
  // action adds or removes nothing.
  if (g_global_config->install_action == 1) {
    manager.query_responser.RegisterHandler({kStopDownloadQuery, StopQueryResponder{gate}});
  }
  return gate;
}

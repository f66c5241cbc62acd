// The contract between the install engine and its front ends: the state values, the notice
// record, the two IPC messages a front end receives, and the interface through which they arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "src/common/data/client_update_info.h"

enum class InstallState : int32_t {
  Start = 1,
  Init = 2,
  Active = 3,
  Complete = 4,
  BeginInstall = 5,
  Installing = 6,
  Installed = 7,
  Done = 8,
  InstallError = 100,
  Removed = 101,
};

// Done, InstallError and Removed end the task.
constexpr bool IsTerminalState(InstallState state) {
  return state == InstallState::Done || state == InstallState::InstallError || state == InstallState::Removed;
}

struct InstallNotifyInfo {
  InstallState state = InstallState::Start;
  // The component downloaded (Active) or installed (Installing).
  std::optional<data::ComponentType> type;
  // Active: overall download progress 0..100; Installing: share of components begun.
  std::optional<double> percent;
  // Installing: the number of components.
  std::optional<uint64_t> count;

  bool operator==(const InstallNotifyInfo&) const = default;
};

// IPC message 50001: the progress of an app that the store client installs.
struct InstallerAppInstallState {
  std::string app_id;
  std::string state;
  std::string progress;
  std::string completed_size;
  std::string total_size;
  std::string download_speed;
  bool is_installing_engine = true;
  std::optional<int32_t> app_type = 0;
  std::optional<std::string> engine_name = std::string();

  bool operator==(const InstallerAppInstallState&) const = default;
};

// IPC message 50002: resume (0), pause (1) or stop (2), meant for one app of one product.
struct InstallCtrl {
  int32_t code = 0;
  std::optional<std::string> app_id;
  std::optional<std::string> source;
};

// The data of the stop query 50001 that a later installer of the same channel sends.
struct QueryStopDownload {
  std::optional<uint64_t> channel_id;
};

// Readers of the received records: a missing required key, a value of another type or a number
// out of its field's range raises the JSON library's error. Absent optional keys keep their value.
void from_json(const nlohmann::json& j, InstallerAppInstallState& state);
void from_json(const nlohmann::json& j, InstallCtrl& ctrl);
void from_json(const nlohmann::json& j, QueryStopDownload& query);
void to_json(nlohmann::json& j, const QueryStopDownload& query);

// What the engine sends its front end. The front end's IPC inputs reach it too: MakeFrontEnd
// (src/wrapper/install_ipc_inputs.h) connects them.
class IInstallNotify {
 public:
  IInstallNotify();
  virtual ~IInstallNotify();

  // A notice of the engine, on the thread that produced it; the record lives only for the call.
  virtual void OnInstallNotify(const InstallNotifyInfo& info) = 0;
  // An app's progress, on an IPC handler thread.
  virtual void OnAppNotify(const InstallerAppInstallState& state) = 0;
  virtual void HandleInstallNotify(const InstallNotifyInfo& info) = 0;
  virtual void HandleAppNotify(const InstallerAppInstallState& state) = 0;
  // A control request, on an IPC handler or responder thread.
  virtual void OnUserInstallCtrl(const InstallCtrl& ctrl) = 0;

  IInstallNotify(const IInstallNotify&) = delete;
  IInstallNotify& operator=(const IInstallNotify&) = delete;
};

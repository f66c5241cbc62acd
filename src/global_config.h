// The process-wide configuration: built-in defaults, then the install JSON, then the command
// line; the folders chosen for this machine; and the outcome of the run (the exit code).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cmdline_parser.h"
#include "src/guarded_value.h"
#include "src/install_config.h"

// The process exit codes of the installer (GlobalConfig::exit_code).
enum ExitCode : int32_t {
  kExitSuccess = 0,
  kExitUpdateRequestFailed = 1,
  kExitDownloadFailed = 2,
  kExitSetupFailed = 3,
  kExitRegistryWriteFailed = 4,
  kExitExtractFailed = 5,
  kExitInvalidComponentList = 6,
  kExitMd5Mismatch = 7,
  kExitReleaseUnzipToolFailed = 8,
  kExitFileMissing = 9,
  kExitAnotherInstallerRunning = 101,
  kExitStoppedByUser = 102,
  kExitWhileTaskRunning = 103,
  kExitRequestNotSerialisable = 104,
  // The task did not run to its end: its worker could not start, an unexpected error ended it,
  // or the front end the run asks for is not part of this build.
  kExitTaskNotRun = 105,
};

class GlobalConfig {
 public:
  // The instance every reader reaches through g_global_config; built on first use (during
  // static initialisation) from the process's own command line, and never destroyed, since
  // detached threads read it up to the process's end.
  static GlobalConfig& Instance();

  // Sets every default, declares the 21 options and parses args (args[0] is the program).
  explicit GlobalConfig(const std::vector<std::string>& args);
  GlobalConfig(const GlobalConfig&) = delete;
  GlobalConfig& operator=(const GlobalConfig&) = delete;

  // Start-up order: install JSON, default folders, options, rid. Runs once, on the main thread.
  void Init();
  // "ChannelId" and "InstallSource" of a first installation; start-up writes them on a machine
  // without the product once no other installer runs.
  void WriteFirstInstallRecord();

  // The JSON block stamped into the running program.
  void ReadInstallConfig();
  // The install JSON (from "from-source" or the stamp) into install_config and carousel_images.
  void InitInstallConfig();
  // Drives and the default install, data and download folders.
  void InitDefaultPaths();
  // Applies the options that were given, in their fixed order.
  void ParseCmd();
  // rid of the pseudo-protocol URL.
  void ParsePseudoProtocol();

  // Written during start-up only, then read by every thread.
  InstallConfig install_config;
  cmdline::parser cmd_parser;
  bool full_install = false;
  bool disable_self_update = false;
  bool show_install_tips = false;

  // The outcome, written by the engine and the front ends on their own threads.
  std::atomic<int32_t> exit_code{kExitSuccess};
  std::atomic<int32_t> detail_code_0{0};
  std::atomic<int32_t> detail_code_1{0};
  std::atomic<int32_t> detail_code_2{0};
  std::atomic<int32_t> detail_code_3{0};
  GuardedValue<std::string> error_message;
  GuardedValue<std::string> error_message_1;
  GuardedValue<std::string> error_message_2;
  GuardedValue<std::string> current_component;

  char16_t install_drive = 0;
  std::vector<char16_t> candidate_drives;
  std::u16string download_directory;
  std::u16string install_dir;
  std::u16string data_dir;

  // The window's choices.
  std::atomic<bool> authorize_option{false};
  GuardedValue<std::vector<CarouselImage>> carousel_images;
  std::atomic<bool> desktop_link_changed{false};

  std::string sdk_product;
  int32_t install_ui = 0;  // 1: the SDK window
  int32_t engine_type = 0;
  int32_t install_action = 0;  // 0 download and install, 1 download only, 2 install only
  GuardedValue<std::string> exp_id;  // the component list's experiment id, once known
  std::string install_json;       // the JSON as read, with the pseudo-protocol value cut out
  std::string install_json_copy;  // sent as report data
  std::string rid;
  std::atomic<int64_t> install_duration{0};    // 100-ns ticks
  std::atomic<int64_t> install_start_time{0};  // 100-ns ticks since 1970-01-01 UTC
};

extern GlobalConfig* g_global_config;

struct InstallerRunFacts;
// The run's facts as the installer's report events carry them; start-up hands this function to
// the report events (SetInstallerRunFacts).
InstallerRunFacts ReadInstallerRunFacts();

// Whether the product was installed when the process first asked; the answer is kept.
bool IsProductInstalled();
// The store client has an app to open after the install.
bool IsNeedPullupApp();
// The install was started by the product's SDK.
bool IsFromVelmoraSdk();

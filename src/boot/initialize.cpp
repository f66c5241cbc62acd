// Start-up and shut-down of the installer, in their fixed order.
#include "src/boot/initialize.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "diagnosis/crash_handler.h"
#include "diagnosis/diagnosis_run.h"
#include "foundation/detached_thread.h"
#include "foundation/elevation.h"
#include "foundation/firewall_rule.h"
#include "foundation/logger.h"
#include "foundation/module_info.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/single_instance.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "ipc/ipc_manager.h"
#include "platform/com.h"
#include "platform/duilib/paint_manager.h"
#include "platform/file_system.h"
#include "platform/host_file.h"
#include "platform/os_facts.h"
#include "platform/module_path.h"
#include "platform/never_destroyed.h"
#include "platform/process_command_line.h"
#include "platform/win_path.h"
#include "report_events/init_report.h"
#include "report_events/installer_report_events.h"
#include "report_events/vexal_sdk.h"
#include "report_events/report_mgr.h"
#include "src/common/data/feedback_config_fetcher.h"
#include "src/global_config.h"
#include "src/report/pharil_client.h"
#include "src/tool/feedback_actions.h"
#include "src/tool/self_update.h"
#include "src/impl/install.h"
#include "src/wrapper/install_ipc_inputs.h"
#include "src/wrapper/install_silent.h"
#include "src/wrapper/install_window.h"
#include "src/wrapper/sdk_window.h"
#include "src/wrapper/tiny_message_box.h"

namespace {

// Takes the installer from entry to exit code: Initialize prepares the process, WinMain picks a
// front end, gives it its Install and runs it, and Uninitialize follows on both the early and the
// normal way out. Initialize puts logging, configuration and reporting first, since later steps
// use them, then may hand over to a newer installer, then tests for another running one, and only
// after that makes the firewall rule and starts IPC. g_global_config carries the choices between
// the steps, and g_firewall_rule_added tells the shut-down whether this run got as far as the
// rule.
constexpr char16_t kFirewallRuleName[] = u"Velmora Installer";
// Serves both as the stem of the installer mutex's name and as the source given in the env_status
// event.
constexpr char kInstallerName[] = "VelmoraInstaller.exe";
constexpr uint16_t kSkinResourceId = 102;
constexpr size_t kMaxPath = 260;

// Set once this run has put up the firewall rule.
std::atomic<bool> g_firewall_rule_added{false};

// GetModuleFileNameW into a MAX_PATH buffer: the program's Windows path, cut to fit.
std::u16string ModuleFileName() {
  const auto program = platform::OwnExecutablePath();
  if (!program) return {};
  std::u16string path = platform::ToWindowsPath(*program);
  // The 260 of MAX_PATH counts the closing null, so a path of 300 units is cut to 259.
  if (path.size() >= kMaxPath) path.resize(kMaxPath - 1);
  return path;
}

// Built through MakeFrontEnd, so that its IPC inputs are connected once it is whole.
std::shared_ptr<InstallWrapper> ChooseFrontEnd() {
  // Silent mode is tested first and wins: install_mode 2 together with install_ui 1 still gives
  // InstallSilent.
  if (g_global_config->install_config.install_mode == 2) return MakeFrontEnd<InstallSilent>();
  if (g_global_config->install_ui == 1) return MakeFrontEnd<SdkWindow>();
  return MakeFrontEnd<InstallWindow>();
}

void SetUpUiKit(platform::ModuleHandle instance) {
  DuiLib::CPaintManagerUI::SetInstance(instance);
  DuiLib::CPaintManagerUI::SetResourcePath(GetCurrentModuleDir() + u"\\");
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_RESOURCETYPE::UILIB_ZIPRESOURCE);
  // A missing or empty skin resource only skips this call; start-up goes on without a resource
  // zip.
  if (const auto skin = platform::FindResource(instance, u"ZIPRES", kSkinResourceId); skin && !skin->empty())
    DuiLib::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
}

}  // namespace

// The order must be that of the struct's fields. All three have the same type, so a swapped pair
// would still compile.
SelfUpdateSteps DefaultSelfUpdateSteps() { return {IsNeedSelfUpdate, Update, StartUpdatedInstaller}; }

int WinMain(platform::ModuleHandle instance) {
  if (!Initialize(instance)) {
    Uninitialize();
    return 0;
  }
  WriteSvid(PharilClient::PharilDeviceId());
  // Runs on its own thread so that the hardware queries do not hold up the front end.
  StartDetachedThread("the environment status report", EnvStatusThread);
  // The front end outlives Uninitialize and the read of the exit code.
  const std::shared_ptr<InstallWrapper> front_end = ChooseFrontEnd();
  // Install is built from the finished front end and handed back to it, so both lines must come
  // before Exec.
  front_end->SetInstall(std::make_shared<Install>(front_end));
  front_end->Exec();
  Uninitialize();
  return g_global_config->exit_code.load();
}

bool Initialize(platform::ModuleHandle instance, const SelfUpdateSteps& self_update) {
  // The process-wide settings, before any thread starts: a peer that closes a connection ends
  // that exchange, not the process; libcurl's global state, never torn down, since a worker let
  // run on at exit may still be in a transfer.
  static std::once_flag process_settings;
  std::call_once(process_settings, [] {
    platform::IgnoreBrokenPipeSignal();
    curl_global_init(CURL_GLOBAL_ALL);
  });
  Logger::Instance().Start("velmora_install", std::ios::app);
  VLOG("[cmd]: {}", platform::ProcessCommandLineText());
  PathManager::Instance().Init(u"Velmora");
  g_global_config->Init();
  // These hooks are plain function pointers handed to the reporting and diagnosis code, set before
  // InitReport so that they are in place when reporting starts.
  SetVexalDeviceIdSource(&PharilClient::PharilDeviceId);
  SetInstallerRunFacts(&ReadInstallerRunFacts);
  SetDiagnosisUploader(&UploadDiagnosisPackage);
  InitReport();

  // The disable flag is tested first, so is_needed is not even called when self-update is off. The
  // update comes before the window kit, COM and the installer mutex, so a run that hands over has
  // taken none of them.
  if (!g_global_config->disable_self_update && self_update.is_needed()) {
    ReportUpdateStep(0, true);
    // The updated installer is started only if the update succeeded. If either step fails, step 1
    // is reported as false and this version carries on with the installation.
    if (self_update.update() && self_update.start_updated()) {
      ReportUpdateStep(1, true);
      VLOG("self update, exit...");
      return false;
    }
    ReportUpdateStep(1, false);
  }

  InstallCrashHandler();
  SetUpUiKit(instance);
  // Only negative results are failures: S_FALSE, which is 1, means COM was already initialised on
  // this thread. A failure is logged and start-up continues.
  if (platform::CoInitializeEx(nullptr, platform::kCoinitApartmentThreaded) < 0) VLOG("fatal: CoInitializeEx fail");

  // A refused run leaves nothing of its own behind: the first-install record, the firewall rule
  // and the IPC channel are the running installer's until this one has passed the test.
  if (!IsProductInstalled()) {
    const uint64_t channel_id = g_global_config->install_config.channel_id;
    const int32_t action = g_global_config->install_action;
    if (IsInstallerRunning(channel_id, action, IsElevated())) {
      g_global_config->exit_code = kExitAnotherInstallerRunning;
      VLOG("another installer holds \"{}\": this one ends", InstallerMutexName(channel_id, action));
      // Silent runs show no message and raise no window; they still set the exit code and send the
      // error report.
      if (g_global_config->install_config.install_mode != 2) {
        ShowTinyMessageBox(nullptr, "quit_install_card", "none_card", u"下载提示", u"检测到有另一安装进程运行中。",
                           ZVGroupCfg(), u"确认", u"");
        if (const platform::WindowHandle running = platform::FindWindowByClass(u"velmora_install"))
          platform::ShowWindow(running, platform::kSwShowNormal);
      }
      ReportInstallError({});
      return false;
    }
    g_global_config->WriteFirstInstallRecord();
  }
  EnsureFirewallRule(kFirewallRuleName, ModuleFileName());
  g_firewall_rule_added = true;
  // Install action 1 is the download-only run, the same value that gives the mutex a name of its
  // own for each channel.
  ipc::IpcManager::GetInstance().Init(g_global_config->install_action == 1 ? ipc::ClientType::InstallerDownloader
                                                                            : ipc::ClientType::Installer);
  // Clears what an earlier run left in the folder before WinMain creates the front end.
  RemoveInstallResources();
  return true;
}

// IPC stops first and the log last, so the steps in between can still write to it. A second call
// neither stops IPC again, because of the once flag, nor removes the rule again, because exchange
// has already cleared its flag.
void Uninitialize() {
  static std::once_flag ipc_stopped;
  std::call_once(ipc_stopped, [] { ipc::IpcManager::GetInstance().Stop(); });
  platform::CoUninitialize();
  // The rule's name is shared by every installer: only the run that made it takes it away.
  if (g_firewall_rule_added.exchange(false)) RemoveFirewallRule(kFirewallRuleName);
  ReportMgr::GetInstance().Uninit();
  Logger::Instance().Stop();
}

std::string InstallerMutexName(uint64_t channel_id, int32_t install_action) {
  // Action 1 on channel 42 gives "VelmoraInstaller.exe-42", so downloads for different channels
  // can run side by side; any other action gives the bare name, whatever the channel.
  return install_action == 1 ? fmt::format("{}-{}", kInstallerName, channel_id) : std::string(kInstallerName);
}

bool IsInstallerRunning(uint64_t channel_id, int32_t install_action, bool elevated) {
  // A download-only run excludes only another one of its channel, in its own namespace.
  const bool global = install_action == 1 ? elevated : true;
  return IsInstanceRunning(InstallerMutexName(channel_id, install_action), global);
}

void RemoveInstallResources() {
  platform::DeleteTree(PathManager::Instance().GetProductTempDir(TempDir::kInstallResources));
}

void ReportEnvStatus(const std::string& source) {
  // Read once, on the first report, and kept for later ones. It is never destroyed, so a detached
  // thread still reporting at exit cannot find it gone.
  static const platform::NeverDestroyed<std::string> board_vendor([] {
    GetBoardManufacturer();
    return g_board_manufacturer;
  }());
  // Must come before the map is built, which reads g_hypervisor_present.
  QueryHypervisorPresent();
  // vt_support speaks of the processor and vt_state of the firmware setting, so support without
  // state points to virtualisation switched off in the firmware.
  const std::map<std::string, std::string> params = {
      {"source", source},
      {"hyperv_state", std::to_string(g_hypervisor_present.load())},
      {"vt_state", platform::IsProcessorFeaturePresent(platform::kPfVirtFirmwareEnabled) ? "1" : "0"},
      {"vt_support", std::to_string(CpuSupportsVirtualization())},
      {"ept_state", platform::IsProcessorFeaturePresent(platform::kPfSecondLevelAddressTranslation) ? "1" : "0"},
      {"base_board_vendor", *board_vendor},
  };
  ReportMgr::GetInstance().Report("env_status", params);
}

void EnvStatusThread() { ReportEnvStatus(kInstallerName); }

// Windows limits which threads may take the foreground, so this one briefly joins the input queue
// of the thread that has it. The result is 1 when the detach succeeds or, on the plain path, when
// SetFocus returns a previous window.
int BringWindowToFront(platform::WindowHandle window) {
  platform::ShowWindow(window, platform::kSwShow);
  const platform::WindowHandle foreground = platform::GetForegroundWindow();
  const uint32_t own_thread = platform::CurrentThreadId();
  // Windows may have no foreground window for a moment; the 0 then leads to the plain path below,
  // as does a foreground window of this same thread, which cannot be attached to itself.
  const uint32_t foreground_thread = foreground ? platform::GetWindowThreadId(foreground) : 0;
  if (foreground_thread != 0 && foreground_thread != own_thread &&
      platform::AttachThreadInput(own_thread, foreground_thread, true)) {
    constexpr uint32_t flags = platform::kSwpNoSize | platform::kSwpNoMove | platform::kSwpShowWindow;
    // Topmost and straight back again lifts the window above the others without keeping it there.
    platform::SetWindowPos(window, platform::kHwndTopmost, flags);
    platform::SetWindowPos(window, platform::kHwndNoTopmost, flags);
    platform::SetForegroundWindow(window);
    platform::SetFocus(window);
    // The detach must follow every successful attach, or the two threads would go on sharing their
    // input state.
    return platform::AttachThreadInput(own_thread, foreground_thread, false) ? 1 : 0;
  }
  platform::SetForegroundWindow(window);
  return platform::SetFocus(window) != nullptr ? 1 : 0;
}

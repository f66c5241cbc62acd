// The install stage's steps: registry values, the 7-Zip library, extraction, Setup.exe.
#include "src/impl/install_steps.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "foundation/command_line.h"
#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/resource_file.h"
#include "foundation/shell_execute.h"
#include "foundation/text_convert.h"
#include "foundation/url_protocol.h"
#include "platform/bit7z/bit_exception.h"
#include "platform/bit7z/bit_file_extractor.h"
#include "platform/resources.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "platform/file_identity.h"
#include "platform/never_destroyed.h"
#include "platform/win_path.h"
#include "src/global_config.h"
#include "src/tool/uninstall_entry.h"

namespace {

// Carries out the install stage's work on disk and registry. Steps that can fail store an exit
// code and details in g_global_config and return false, so the caller can stop at once;
// ArchiveHasListedMd5 only gives a verdict and leaves the error to ArchiveMatchesList.
// InstallComps takes each component through the MD5 check, extraction, the wait for launcher files
// and Setup.exe. ReleaseUnzipTool has to run before it, because extraction loads the library
// written there. MD5 results are remembered for the life of the process, behind a mutex.
constexpr uint16_t kUnzipToolResourceId = 103;
constexpr uint8_t kShowNormal = 1;  // SW_SHOWNORMAL

std::u16string LastComponent(std::u16string_view path) {
  // Accepts both separators: C:\a\b.exe gives b.exe, a path without a separator comes back whole,
  // and one that ends in a separator gives an empty string.
  const size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// The SHA-256 of the library this program carries, so the written copy is checked before loading.
std::string UnzipToolSha256() { return ResourceSha256(platform::OwnModule(), u"CUSTOM", kUnzipToolResourceId); }

// The archives this run has checked, with the identity each had when it was read. Never
// destroyed: a worker that Exit let run on may still check an archive while the process exits.
struct VerifiedArchives {
  // Guards identities. It is held for lookups and inserts only, not while an archive is being
  // hashed.
  std::mutex mutex;
  std::map<std::string, platform::FileIdentity> identities;
};
VerifiedArchives& Verified() {
  static platform::NeverDestroyed<VerifiedArchives> verified;
  return *verified;
}

}  // namespace

bool ArchiveHasListedMd5(const data::Component& component, std::string* computed) {
  const std::u16string archive = ComponentArchivePath(component);
  const auto host = platform::ToHostPath(archive);
  // An archive this run has already checked and that has not changed since is not read again.
  VerifiedArchives& verified = Verified();
  // The listed MD5 is part of the key, so a new list with another MD5 for the same file does not
  // hit the old entry.
  const std::string key = host ? host->string() + "\n" + component.md5 : std::string();
  // Without a host path or an identity the memory is neither consulted nor filled, and the archive
  // is hashed on each call.
  const auto identity = host ? platform::IdentityOf(*host) : std::nullopt;
  if (identity) {
    std::lock_guard lock(verified.mutex);
    const auto it = verified.identities.find(key);
    if (it != verified.identities.end() && it->second == *identity) {
      // On a remembered match the caller gets the listed text, whose letter case may differ from a
      // freshly computed one.
      if (computed) *computed = component.md5;
      return true;
    }
  }
  const std::string md5 = Md5FileHex(archive);
  if (computed) *computed = md5;
  // A mismatch is not remembered, so the next call reads the file again, for example after a new
  // download.
  if (!platform::EqualsIgnoringAsciiCase(md5, component.md5)) return false;
  // The identity from before the read: a change during the read makes the next check read again.
  if (identity) {
    std::lock_guard lock(verified.mutex);
    verified.identities[key] = *identity;
  }
  return true;
}

bool ArchiveMatchesList(const data::Component& component) {
  std::string md5;
  if (ArchiveHasListedMd5(component, &md5)) return true;
  VLOG("compare md5 fail, local md5 {}, expect md5 {}", md5, component.md5);
  g_global_config->exit_code = kExitMd5Mismatch;
  // Tells the two causes apart: 1 when an archive is there but its content differs, 0 when there
  // is no file.
  g_global_config->detail_code_0 = platform::PathExists(ComponentArchivePath(component)) ? 1 : 0;
  g_global_config->error_message = component.url;
  g_global_config->error_message_1 = md5;
  return false;
}

std::u16string ComponentArchivePath(const data::Component& component) {
  // The one place that forms an archive's path, shared by checking, extraction and deletion: name
  // core in D:\dl gives D:\dl\core.7z.
  return platform::JoinWindowsPath(g_global_config->download_directory, Utf8ToWide(component.name) + u".7z");
}

std::u16string ComponentFolder(const data::Component& component) {
  return platform::JoinWindowsPath(platform::JoinWindowsPath(g_global_config->data_dir, u"Component"),
                                   Utf8ToWide(component.name));
}

bool SetPreRegistry() {
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  // The second value is not attempted once the first has failed.
  const bool ok = RegWriteString(RegRoot::kLocalMachine, key, u"InstallPath", g_global_config->install_dir) &&
                  RegWriteString(RegRoot::kLocalMachine, key, u"VelmoraData", g_global_config->data_dir);
  if (!ok) g_global_config->exit_code = kExitRegistryWriteFailed;
  return ok;
}

bool WaitForFileLanded(const std::vector<std::u16string>& files) {
  // Returns a pointer into files, valid as long as the caller's list is, or null when all entries
  // exist. An empty list therefore succeeds at once.
  const auto first_missing = [&]() -> const std::u16string* {
    for (const std::u16string& f : files)
      if (!platform::EntryExists(f)) return &f;
    return nullptr;
  };
  // Five checks, each followed by a second's sleep, then a last one below: a missing file costs
  // about five seconds before it counts as a failure.
  for (int pass = 0; pass < 5; ++pass) {
    if (!first_missing()) return true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const std::u16string* missing = first_missing();
  // The file may have appeared during the last sleep.
  if (!missing) return true;
  g_global_config->exit_code = kExitFileMissing;
  g_global_config->error_message = WideToUtf8(LastComponent(*missing));
  VLOG("file not found, {}", WideToUtf8(*missing));
  return false;
}

bool WaitForLauncherFiles(const data::Component& component, const std::u16string& folder) {
  // Only the Store component is expected to hold these files; the others pass without a wait.
  if (component.type != data::ComponentType::Store) return true;
  return WaitForFileLanded({platform::JoinWindowsPath(folder, u"VelmoraLauncher.exe"),
                            platform::JoinWindowsPath(folder, u"Uninstall.exe"),
                            platform::JoinWindowsPath(folder, u"resources\\icon\\apk.ico")});
}

bool ExecuteSetup(const std::u16string& folder) {
  std::map<std::string, std::string> args{
      {"install", "1"}, {"no-create-desktop-link", "1"}, {"no-create-start-menu-link", "1"}};
  if (g_global_config->install_config.auto_start_market == 0) args["no-create-service"] = "";
  // Waits for Setup.exe to end, so the next component does not start beside it. Any result other
  // than 0 is a failure and is kept as the detail code.
  const uint32_t result = RunShellExecute(platform::JoinWindowsPath(folder, u"Setup.exe"), BuildCommandLine(args),
                                          /*wait=*/true, u"", kShowNormal);
  if (result != 0) {
    g_global_config->exit_code = kExitSetupFailed;
    g_global_config->detail_code_0 = static_cast<int32_t>(result);
    VLOG("execute setup fail, code: {}", result);
    return false;
  }
  return true;
}

void RegisterUninstallAndProtocol() {
  const std::u16string app_folder = PathManager::Instance().GetKindFolder(ProductKind::Velmora);
  WriteProductUninstallEntry();
  RegisterUrlProtocol(u"Velmora", u"Velmora class", platform::JoinWindowsPath(app_folder, u"VelmoraLauncher.exe"));
}

void SetAutoStartSwitches() {
  // Any non-zero setting, -1 included, is stored as 1, and both switches below get the same value.
  const uint64_t on = g_global_config->install_config.auto_start_market != 0 ? 1 : 0;
  const std::u16string key = PathManager::Instance().GetStoreSettingsKey();
  RegWriteQword(RegRoot::kLocalMachine, key, u"VelmoraAutoStartSwitch", on);
  RegWriteQword(RegRoot::kLocalMachine, key, u"AppStoreAutoStartSwitch", on);
}

bool ReleaseUnzipTool(const std::u16string& unzip_tool_path) {
  // The library is loaded from here: only the installer's own user may write the folder.
  const std::u16string resources = PathManager::Instance().GetProductTempDir(TempDir::kInstallResources);
  if (platform::CreateFolders(resources) == 0) platform::RestrictToOwner(resources);
  const uint32_t r = WriteResourceToFile(platform::OwnModule(), kUnzipToolResourceId, unzip_tool_path, u"CUSTOM");
  if (r != 0) {
    const std::string name = WideToUtf8(LastComponent(unzip_tool_path));
    VLOG("ReleaseRC false, file path: {}, native code: {}", name, r);
    g_global_config->exit_code = kExitReleaseUnzipToolFailed;
    g_global_config->detail_code_0 = static_cast<int32_t>(r);
    g_global_config->error_message = name;
    return false;
  }
  // A file that was written but is not there afterwards ends with kExitFileMissing, not with the
  // release error above.
  return WaitForFileLanded({unzip_tool_path});
}

bool UnzipComponent(const std::u16string& unzip_tool_path, const data::Component& component,
                    const std::u16string& folder) {
  const std::u16string archive = ComponentArchivePath(component);
  // Computed once and used for all attempts, as the embedded resource does not change.
  const std::string expected_sha256 = UnzipToolSha256();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt starts from an empty place, so files of a partial extraction or an earlier
    // installation do not mix with the new ones.
    platform::DeleteTree(folder);
    try {
      // Built anew for each attempt. The extractor refers to the library, so the library is
      // declared first and destroyed last.
      bit7z::Bit7zLibrary library(unzip_tool_path, expected_sha256);
      bit7z::BitFileExtractor extractor(library, bit7z::BitFormat::SevenZip);
      extractor.extract(archive, folder);
      return true;
    } catch (const bit7z::BitException& e) {
      g_global_config->exit_code = kExitExtractFailed;
      g_global_config->detail_code_0 = e.code().value();
      VLOG("extract file fail, error code: {}, error message: {}", e.code().value(), e.what());
    }
  }
  return false;
}

bool InstallComps(const std::vector<data::Component>& components, const std::u16string& unzip_tool_path,
                  const std::function<void(size_t index, data::ComponentType type)>& on_begin) {
  for (size_t i = 0; i < components.size(); ++i) {
    const data::Component& component = components[i];
    // Stays set when a step below fails, so it names the component that failed; it is cleared only
    // after the whole list succeeds.
    g_global_config->current_component = component.name;
    const std::u16string folder = ComponentFolder(component);
    on_begin(i, component.type);
    VLOG("start install {}", component.name);
    // Checked again right before extraction, since the file may have changed after the download
    // stage. An unchanged archive that was already checked is not hashed again.
    if (!ArchiveMatchesList(component)) return false;
    if (!UnzipComponent(unzip_tool_path, component, folder)) return false;
    VLOG("extract file success");
    if (!WaitForLauncherFiles(component, folder)) return false;
    if (!ExecuteSetup(folder)) return false;
    VLOG("execute setup success");
    // Deleted only after its setup has succeeded; with another install_ui value it stays in the
    // download directory.
    if (g_global_config->install_ui == 1) platform::DeleteFile(ComponentArchivePath(component));
    VLOG("install success {}", component.name);
  }
  g_global_config->current_component = std::string();
  return true;
}

bool SetPostRegistry(const std::vector<data::Component>& components) {
  const int32_t configured = g_global_config->install_config.client_type;
  // -1 means the type is derived from the list: 0 when it has both Virtualization and
  // AndroidSubsystem, otherwise 1. A list with AndroidSubsystem alone gives 1.
  if (configured == -1) {
    bool has_virtualization = false, has_android = false;
    for (const data::Component& c : components) {
      has_virtualization |= c.type == data::ComponentType::Virtualization;
      has_android |= c.type == data::ComponentType::AndroidSubsystem;
    }
    SetClientType(has_virtualization && has_android ? 0 : 1);
  } else if (GetClientType() == -1) {
    // A configured type fills in only when none is stored yet; an existing one is kept.
    SetClientType(configured);
  }
  PathManager::Instance().SetExperimentId(g_global_config->exp_id.Get());
  // Only this write decides the result of the function.
  const bool ok = RegWriteString(RegRoot::kLocalMachine, PathManager::Instance().GetRegistryKey(ProductKind::Other),
                                 u"Version", Utf8ToWide(g_global_config->install_config.velmora_main_version));
  if (!ok) g_global_config->exit_code = kExitRegistryWriteFailed;
  return ok;
}

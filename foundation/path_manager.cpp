// The paths manager over the registry helpers and the sandbox machine's folders.
#include "foundation/path_manager.h"

#include "foundation/registry_helpers.h"
#include "foundation/shell_folder_path.h"
#include "foundation/text_convert.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/never_destroyed.h"
#include "platform/shell_folder.h"
#include "platform/win_path.h"

namespace {

// Derives the product's registry keys and folders from one product name, then answers path,
// version and setting queries from them. Init has to run first, because the queries build on the
// strings it stores. Registry values win over the built-in defaults, and many of the folder
// getters create the folder they return, so asking for a path can change the disk. The free
// functions at the end use the same instance for their keys. This constant is both the default
// version and the mark for "not installed".
constexpr std::u16string_view kNotInstalled = u"1.0.0.0";

// Puts in exactly one backslash and looks at neither part, so an empty second part leaves a
// trailing backslash, as TempDir::kRoot does.
std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string out(a);
  out += u'\\';
  out += b;
  return out;
}

// Created with its parents when missing; the path is returned either way.
std::u16string Ensured(std::u16string folder) {
  if (!platform::PathExists(folder)) platform::EnsureFolder(folder);
  return folder;
}

// "2.0.0.1": groups of decimal digits separated by single dots.
bool IsDottedDecimal(std::u16string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == u'.' || text.back() == u'.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'.') {
      if (text[i - 1] == u'.') return false;
    } else if (c < u'0' || c > u'9') {
      return false;
    }
  }
  return true;
}

std::u16string ProgramFilesFolder() {
  return GetFolderPathAsUser(platform::kCsidlProgramFiles).value_or(u"C:\\Program Files");
}

std::u16string RoamingAppDataFolder() {
  return GetFolderPathAsUser(platform::kCsidlAppData).value_or(u"C:\\Program Files\\Appdata");
}

struct KindNames {
  std::u16string_view registry;
  std::u16string_view folder;
};

// The registry name and the folder name can differ: NimbrelRuntime has its key under
// "NimbrelRuntime" but its files under "JRVLaunch". Changing either one loses track of existing
// installs.
KindNames NamesOf(ProductKind kind) {
  switch (kind) {
    case ProductKind::Other: return {u"Other", u"Data"};
    case ProductKind::Velmora: return {u"Velmora", u"Application"};
    case ProductKind::VelmoraBox: return {u"VelmoraBox", u"VelmoraBox"};
    case ProductKind::Image: return {u"Image", u"Image"};
    case ProductKind::QornRuntime: return {u"QornRuntime", u"QornRuntime"};
    case ProductKind::HvGamer: return {u"HvGamer", u"HVGamer"};
    case ProductKind::ZVApplet: return {u"ZVApplet", u"ZVApplet"};
    case ProductKind::NimbrelRuntime: return {u"NimbrelRuntime", u"JRVLaunch"};
  }
  // Reached only by a value outside the listed kinds, which is treated like Other.
  return {u"Other", u"Data"};
}

std::u16string_view AppDataSubFolder(AppDataDir dir) {
  switch (dir) {
    // Climbs from "<roaming>\Halvorn\<product>" to "<roaming>\Halvorn". Join leaves the dots in
    // the text as they are.
    case AppDataDir::kMaker: return u"..";
    case AppDataDir::kSelf: return u".";
    case AppDataDir::kApps: return u"apps";
    case AppDataDir::kConfig: return u"config";
    case AppDataDir::kDb: return u"db";
    case AppDataDir::kOfflinePage: return u"offline-page";
    case AppDataDir::kWebEngineCache: return u"web-engine-cache";
    case AppDataDir::kQorn: return u"qorn";
    case AppDataDir::kResources: return u"resources";
    case AppDataDir::kContextMenu: return u"context_menu";
  }
  return u".";
}

std::u16string_view TempSubFolder(TempDir dir) {
  switch (dir) {
    case TempDir::kRoot: return u"";
    case TempDir::kTips: return u"resources\\tips";
    case TempDir::kInstallResources: return u"install-resources";
    case TempDir::kModeMaps: return u"mode-maps";
    case TempDir::kCache: return u"cache";
    case TempDir::kBootAnimation: return u"boot-animation";
    case TempDir::kCaton: return u"caton";
  }
  return u"";
}

}  // namespace

PathManager& PathManager::Instance() {
  static platform::NeverDestroyed<PathManager> manager;  // lives to the end: detached threads ask it too
  return *manager;
}

// For the product name "Velmora" the product key becomes "SOFTWARE\Halvorn\Velmora", and both
// folders end in "Halvorn\Velmora". The box key does not depend on the name. The folders are only
// composed here; the getters create them.
void PathManager::Init(std::u16string_view product_name) {
  product_name_ = product_name;
  box_key_ = Join(u"SOFTWARE", u"VelmoraBox");
  const std::u16string maker_path = Join(u"Halvorn", product_name);
  product_key_ = Join(u"SOFTWARE", maker_path);
  default_install_folder_ = Join(ProgramFilesFolder(), maker_path);
  app_data_folder_ = Join(RoamingAppDataFolder(), maker_path);
}

// Other is the product key itself and VelmoraBox has a key outside it; the remaining kinds are
// subkeys, such as "SOFTWARE\Halvorn\Velmora\Image".
std::u16string PathManager::GetRegistryKey(ProductKind kind) const {
  if (kind == ProductKind::Other) return product_key_;
  if (kind == ProductKind::VelmoraBox) return box_key_;
  return Join(product_key_, NamesOf(kind).registry);
}

std::u16string PathManager::GetEnvKey() const { return Join(product_key_, u"Env"); }

std::u16string PathManager::GetStoreSettingsKey() const { return Join(product_key_, u"Settings\\VelmoraStore"); }

std::u16string PathManager::GetInstallPath() const {
  return Ensured(RegReadString(RegRoot::kLocalMachine, product_key_, u"InstallPath", default_install_folder_));
}

std::u16string PathManager::GetDataPath() const {
  return Ensured(RegReadString(RegRoot::kLocalMachine, product_key_, u"VelmoraData", u"C:\\VelmoraData"));
}

std::u16string PathManager::GetDataAppPath() const {
  return Ensured(Join(RegReadString(RegRoot::kLocalMachine, product_key_, u"VelmoraData", u"C:\\VelmoraData"), u"app"));
}

// VelmoraBox sits directly under Program Files, so a custom InstallPath does not move it.
std::u16string PathManager::GetKindFolder(ProductKind kind) const {
  if (kind == ProductKind::VelmoraBox) return Ensured(Join(ProgramFilesFolder(), u"VelmoraBox"));
  return Ensured(Join(GetInstallPath(), NamesOf(kind).folder));
}

std::u16string PathManager::GetKindAppFolder(ProductKind kind) const {
  switch (kind) {
    case ProductKind::Other: return u"";
    case ProductKind::Velmora:
    case ProductKind::QornRuntime:
    case ProductKind::ZVApplet: return Ensured(Join(GetKindFolder(kind), GetVersion(kind)));
    default: return GetKindFolder(kind);
  }
}

std::u16string PathManager::GetAppDataFolder(AppDataDir dir) const {
  return Ensured(Join(app_data_folder_, AppDataSubFolder(dir)));
}

std::u16string PathManager::GetTempDir() const {
  return Ensured(platform::JoinWindowsPath(platform::TempPath(), u"Halvorn"));
}

std::u16string PathManager::GetProductTempDir(TempDir dir) const {
  return Ensured(Join(Join(GetTempDir(), u"Velmora"), TempSubFolder(dir)));
}

std::u16string PathManager::GetProductVersion() const {
  return RegReadString(RegRoot::kLocalMachine, product_key_, u"Version", kNotInstalled);
}

std::u16string PathManager::GetVersion(ProductKind kind) const {
  const std::u16string key = GetRegistryKey(kind);
  auto read = [&](RegRoot root) {
    std::u16string v = RegReadString(root, key, u"Version", kNotInstalled);
    return IsDottedDecimal(v) ? v : std::u16string(kNotInstalled);
  };
  const std::u16string per_user = read(RegRoot::kCurrentUser);
  if (per_user != kNotInstalled) return per_user;
  return read(RegRoot::kLocalMachine);
}

int32_t PathManager::GetChannelId() const {
  return static_cast<int32_t>(RegReadQword(RegRoot::kLocalMachine, product_key_, u"ChannelId", 2000));
}

bool PathManager::IsInstalled() const {
  if (GetVersion(ProductKind::Velmora) == kNotInstalled) return false;
  const std::u16string folder = GetKindAppFolder(ProductKind::Velmora);
  return platform::PathExists(Join(folder, u"VelmoraStore.exe")) && platform::PathExists(Join(folder, u"Velmora.exe"));
}

// Only the exact value 1 turns the mode on, in either root; a per-user 0 does not override a 1 set
// for the machine.
bool PathManager::IsApiDebugMode() const {
  if (RegReadQword(RegRoot::kCurrentUser, product_key_, u"api_debug_mode", 0) == 1) return true;
  return RegReadQword(RegRoot::kLocalMachine, product_key_, u"api_debug_mode", 0) == 1;
}

bool PathManager::SetExperimentId(std::string_view experiment_id) const {
  return RegWriteString(RegRoot::kLocalMachine, product_key_, u"ExperimentId", Utf8ToWide(experiment_id));
}

int32_t GetClientType() {
  const std::u16string& key = PathManager::Instance().product_key();
  // The all-ones default narrows to -1, which stands for "not stored" and sends the query on to
  // the machine's value. When both are absent, the caller receives -1.
  const auto per_user = static_cast<int32_t>(RegReadQword(RegRoot::kCurrentUser, key, u"ClientType", static_cast<uint64_t>(-1)));
  if (per_user != -1) return per_user;
  return static_cast<int32_t>(RegReadQword(RegRoot::kLocalMachine, key, u"ClientType", static_cast<uint64_t>(-1)));
}

bool SetClientType(int32_t client_type) {
  const std::u16string& key = PathManager::Instance().product_key();
  // Widening through int64_t keeps the sign: -1 is stored as all ones, and GetClientType narrows
  // it back to -1, its mark for an absent value.
  const auto value = static_cast<uint64_t>(static_cast<int64_t>(client_type));
  // The per-user copy is written only after the machine's write succeeded, so true means that both
  // hold the value.
  return RegWriteQword(RegRoot::kLocalMachine, key, u"ClientType", value) &&
         RegWriteQword(RegRoot::kCurrentUser, key, u"ClientType", value);
}

// Neither result is checked, so a failed machine write does not stop the per-user copy from being
// tried.
void WriteSvid(const std::string& device_id) {
  const std::u16string key = PathManager::Instance().GetEnvKey();
  const std::u16string id = Utf8ToWide(device_id);
  RegWriteString(RegRoot::kLocalMachine, key, u"svid", id);
  RegWriteString(RegRoot::kCurrentUser, key, u"svid", id);
}

// Read from the Velmora kind's per-user subkey; 0 means that no time is stored.
uint64_t GetAppStoreLaunchTime() {
  return RegReadQword(RegRoot::kCurrentUser, PathManager::Instance().GetRegistryKey(ProductKind::Velmora),
                      u"AppStoreLaunchTime", 0);
}

// Where the product lives: its registry keys, install, data, application-data and temporary
// folders, the keys and folders of the related product kinds, and the settings in the registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/never_destroyed.h"

// The product and its related products, each with a registry key and a folder.
enum class ProductKind : int32_t {
  Other = 0,  // the product key itself; folder "Data"
  Velmora = 1,
  VelmoraBox = 2,  // the box key; folder under Program Files
  Image = 3,
  QornRuntime = 4,
  HvGamer = 5,
  ZVApplet = 6,
  NimbrelRuntime = 7,
};

// Sub-folders of the product's application-data folder.
enum class AppDataDir : int32_t {
  kMaker = 0,  // ".."
  kSelf = 1,   // "."
  kApps = 2,
  kConfig = 3,
  kDb = 4,
  kOfflinePage = 5,
  kWebEngineCache = 6,
  kQorn = 7,
  kResources = 8,
  kContextMenu = 9,
};

// Sub-folders of the product's temporary folder.
enum class TempDir : int32_t {
  kRoot = 0,
  kTips = 1,
  kInstallResources = 2,
  kModeMaps = 3,
  kCache = 4,
  kBootAnimation = 5,
  kCaton = 6,
};

// Only the five texts of Init are kept; every other answer is read afresh, so writes of other
// processes are seen at once. Every folder returned is created first when missing.
class PathManager {
 public:
  static PathManager& Instance();

  // Names the product; runs once at start-up before any other thread exists.
  void Init(std::u16string_view product_name);

  // Keys, without a root.
  std::u16string GetRegistryKey(ProductKind kind) const;
  std::u16string GetEnvKey() const;
  std::u16string GetStoreSettingsKey() const;

  // Folders.
  std::u16string GetInstallPath() const;
  std::u16string GetDataPath() const;
  std::u16string GetDataAppPath() const;
  std::u16string GetKindFolder(ProductKind kind) const;
  std::u16string GetKindAppFolder(ProductKind kind) const;
  std::u16string GetAppDataFolder(AppDataDir dir) const;
  std::u16string GetTempDir() const;
  std::u16string GetProductTempDir(TempDir dir) const;

  // Settings.
  std::u16string GetProductVersion() const;
  // The installed version of a kind, per user first; "1.0.0.0" means not installed. A stored
  // text that is not dotted decimal counts as absent: it becomes part of folder paths.
  std::u16string GetVersion(ProductKind kind) const;
  int32_t GetChannelId() const;
  bool IsInstalled() const;
  bool IsApiDebugMode() const;
  bool SetExperimentId(std::string_view experiment_id) const;

  const std::u16string& product_key() const { return product_key_; }
  const std::u16string& product_name() const { return product_name_; }

  PathManager(const PathManager&) = delete;
  PathManager& operator=(const PathManager&) = delete;

 private:
  friend class platform::NeverDestroyed<PathManager>;
  PathManager() = default;

  std::u16string product_key_;
  std::u16string product_name_;
  std::u16string box_key_;
  std::u16string default_install_folder_;
  std::u16string app_data_folder_;
};

// "ClientType" of the product key, per user first; -1 when neither root has another value.
int32_t GetClientType();
// Writes "ClientType" under HKEY_LOCAL_MACHINE, then (only when that worked) HKEY_CURRENT_USER.
bool SetClientType(int32_t client_type);
// Stores the reporting client's device identifier as "svid" under the Env key of both roots.
void WriteSvid(const std::string& device_id);
// "AppStoreLaunchTime" of the store client's key under HKEY_CURRENT_USER, or 0.
uint64_t GetAppStoreLaunchTime();

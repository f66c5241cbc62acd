// The installer's self-update: whether a newer installer should run in its place, its download
// into a folder only this user can write, its signature check and its start.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

// The data object of the downloader-policy reply; every key is required.
struct DownloaderPolicy {
  int32_t need_update = 0;
  int32_t policy_id = 0;
  int32_t supply_id = 0;
  std::string download_url;
};
void from_json(const nlohmann::json& j, DownloaderPolicy& policy);

// The download_url of the last policy reply that read cleanly (whatever need_update said).
extern std::string g_self_update_url;
// The Windows path the newer installer was downloaded to.
extern std::u16string g_updated_installer_path;

// {"env_info":...,"report_data":install JSON copy,"version":own version}, compact.
std::string MakeDownloaderPolicyRequest();

// True when the update service says the installer is to update itself.
bool IsNeedSelfUpdate();
// True when the newer installer has been downloaded to g_updated_installer_path.
bool Update();
// True when the newer installer carries a valid signature of a trusted signer and has been
// started, from the very file that was checked, with --disable-self-update "1".
bool StartUpdatedInstaller();

// The private folder the newer installer is downloaded into: "velmora_self_update" in the temp
// folder, made so that only this user can write it. Empty when it cannot be made so.
std::u16string SelfUpdateFolder();

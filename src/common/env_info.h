// EnvInfo: the client environment record sent as "env_info" with the component-list, policy and
// app-detail requests. Facts that cannot change while the process runs are gathered once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

struct EnvInfo {
  int32_t client_type = -1;
  int32_t oem_type = 0;
  int32_t cpu_core_number = 0;
  int32_t physical_memory = 0;  // GiB
  int32_t is_auto_pre_download = 0;
  int32_t is_open_market = 0;
  int32_t vt_state = -2;
  int32_t hyperv_state = -2;
  std::string qlox_version;
  std::string velmora_version;
  std::string architecture;
  std::string cpu_vendor;
  std::string cpu_model;
  std::string graphics_model;
  std::string graphics_vendor;
  std::string guid;
  std::string image_version;
  std::string locale;
  std::string login_openid;
  std::string login_type;
  std::string main_version;
  std::string media_channel;
  std::string vexal;
  std::string region;
  std::string system_version;
  uint64_t max_disk_size = 0;        // bytes
  uint64_t velmora_install_time = 0;  // seconds since 1970-01-01 UTC
  uint64_t velmora_open_time = 0;
};

// All 28 keys, always.
void to_json(nlohmann::json& j, const EnvInfo& info);

// A fresh record: the once-gathered part copied, the changing part (registry values, running
// processes, virtualisation state) read now.
EnvInfo GetEnvInfo();

// Fills the unchanging fields of the process's cached record (runs inside the first GetEnvInfo).
void InitEnvInfoOnce(EnvInfo& cached);

// The store client's settings with their defaults (the installer reads only "PreDownloadSwitch").
extern const std::map<std::string, int32_t> g_store_setting_defaults;

// The store client's "PreDownloadSwitch" (REG_QWORD under its settings key), default 1.
int32_t GetPreDownloadSwitch();

// GiB from the installed modules (KiB, shifted right by 20) when known and not zero, else the
// usable total rounded up.
int32_t PhysicalMemoryGiB(uint64_t installed_kib, uint64_t total_bytes);

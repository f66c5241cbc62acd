// The device-identifier library: "vexal.dll" beside the program, loaded once when its signature
// verifies, set up with the app key and a JSON text of parameters through its export `a1`, and
// asked for the identifier through `b`. GetVexalId caches the first identifier it gets.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Set-up result codes.
inline constexpr int32_t kVexalOk = 0;
inline constexpr int32_t kVexalNoProgramPath = 1;
inline constexpr int32_t kVexalNoBackslash = 2;
inline constexpr int32_t kVexalNoLibrary = 3;
inline constexpr int32_t kVexalLoadFailed = 4;
inline constexpr int32_t kVexalNoSetUpExport = 5;
inline constexpr int32_t kVexalSetUpRefused = 6;
inline constexpr int32_t kVexalNoFolder = 7;

inline constexpr size_t kVexalIdSize = 70;

class VexalSdk {
 public:
  // The process's one library state, made before the program's main and never destroyed.
  static VexalSdk& Instance();

  VexalSdk();
  VexalSdk(const VexalSdk&) = delete;
  VexalSdk& operator=(const VexalSdk&) = delete;

  // Loads the library once from the folder (Windows path; an empty one is the running program's
  // own folder, no folder at all is code 7); the module, or null with the code set.
  void* Load(int32_t* code, const std::optional<std::u16string>& folder);
  // Set-up through `a1` (code 0 also when it had already succeeded).
  int32_t Init(std::map<std::string, std::string> parameters, bool flag, const std::optional<std::u16string>& folder);
  // The 70-byte identifier buffer, filled from `b` while it is still empty.
  const char* GetId();

 private:
  bool initialised_ = false;
  std::mutex init_mutex_;
  std::mutex id_mutex_;
  void* module_ = nullptr;
  char* id_buffer_;  // 70 bytes, zeroed
  std::string app_key_;
};

// The identifier, or an empty text when the library cannot be set up or gives none.
std::string GetVexalId();
// Whether the library is set up; a failed set-up is tried again at the next call.
bool InitVexal();

// Where the "GUID" parameter of the set-up comes from: the reporting client's device id. Set once
// at start-up, before any thread asks; without it the parameter is an empty text.
void SetVexalDeviceIdSource(const std::string& (*source)());

// {"k":"v",...} in key order, values escaped, keys as they are.
std::string MapToJsonText(const std::map<std::string, std::string>& map);
std::string EscapeJsonString(const std::string& text);

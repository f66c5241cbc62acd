// Loading and driving the device-identifier library.
#include "report_events/vexal_sdk.h"

#include <cstring>

#include <fmt/format.h>

#include "foundation/deployment_settings.h"
#include "foundation/module_info.h"
#include "foundation/verified_module.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/never_destroyed.h"
#include "platform/proc_address.h"
#include "platform/win_path.h"

namespace {

using SetUpFn = int32_t (*)(const char* app_key, int32_t zero, const char* empty1, const char* parameters,
                            const char* empty2, uint8_t flag);
using GetIdFn = int32_t (*)(const char* app_key, char* buffer, int32_t size);

// Loads the identifier library, sets it up once and keeps the text it hands out. GetVexalId goes
// through InitVexal, which tries VexalSdk::Init with up to two sets of arguments; Init calls Load
// and then the export `a1`. GetId asks `b` with the app key that a successful Init stored, so
// before that it gives an empty text. Separate mutexes guard the set-up, the identifier buffer and
// the two function-level caches.
constexpr size_t kMaxPath = 1024;

// Made before main, as the library's holder is; read-only once set.
const std::string& (*g_device_id_source)() = nullptr;

// Cuts the file name off the program's path: C:\Apps\x.exe gives C:\Apps, without a trailing
// backslash. The code is written only on failure.
std::optional<std::u16string> ProgramFolder(int32_t* code) {
  const auto exe = platform::OwnExecutablePath();
  std::u16string path = exe ? platform::ToWindowsPath(*exe) : std::u16string();
  if (path.empty() || path.size() >= kMaxPath) {
    *code = kVexalNoProgramPath;
    return std::nullopt;
  }
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) {
    *code = kVexalNoBackslash;
    return std::nullopt;
  }
  return path.substr(0, slash);
}

// Calling Instance() during static initialisation is what creates the state before main; without
// this line the first caller would create it.
VexalSdk* const g_vexal_sdk = &VexalSdk::Instance();

}  // namespace

VexalSdk& VexalSdk::Instance() {
  static platform::NeverDestroyed<VexalSdk> sdk;
  return *sdk;
}

// The trailing parentheses zero the buffer; GetId takes a zero first byte to mean that no
// identifier has arrived yet.
VexalSdk::VexalSdk() : id_buffer_(new char[kVexalIdSize]()) {}

void* VexalSdk::Load(int32_t* code, const std::optional<std::u16string>& folder) {
  // A module already loaded wins over the folder argument, so a second Init after a refused set-up
  // reuses the library from the first folder.
  if (module_) {
    *code = kVexalOk;
    return module_;
  }
  if (!folder) {
    *code = kVexalNoFolder;
    return nullptr;
  }
  std::u16string dir;
  if (folder->empty()) {
    const auto own = ProgramFolder(code);
    if (!own) return nullptr;
    dir = *own;
  } else {
    dir = folder->substr(0, kMaxPath - 1);
  }
  const std::u16string path = platform::JoinWindowsPath(dir, u"vexal.dll");
  if (!platform::PathExists(path)) {
    *code = kVexalNoLibrary;
    return nullptr;
  }
  // An unverified library counts as one that does not load.
  module_ = LoadVerifiedLibrary(path);
  *code = module_ ? kVexalOk : kVexalLoadFailed;
  return module_;
}

int32_t VexalSdk::Init(std::map<std::string, std::string> parameters, bool flag,
                       const std::optional<std::u16string>& folder) {
  // Held through loading and set-up, so two threads cannot both load the library or call `a1` at
  // once.
  std::lock_guard lock(init_mutex_);
  if (initialised_) return kVexalOk;
  int32_t code = kVexalOk;
  void* module = Load(&code, folder);
  if (!module) return code;
  const auto set_up = reinterpret_cast<SetUpFn>(platform::GetProcAddress(module, "a1"));
  if (!set_up) return kVexalNoSetUpExport;
  // No parameters go out as an empty text, not as the "{}" that MapToJsonText makes of an empty
  // map.
  const std::string json = parameters.empty() ? std::string() : MapToJsonText(parameters);
  const std::string app_key = deployment::Get(deployment::kAppKey);
  if (set_up(app_key.c_str(), 0, "", json.c_str(), "", flag ? 1 : 0) != 0) return kVexalSetUpRefused;
  // Stored only after `a1` succeeded, because GetId checks initialised_ and then passes this key
  // to `b`.
  app_key_ = app_key;
  initialised_ = true;
  return kVexalOk;
}

const char* VexalSdk::GetId() {
  std::lock_guard lock(id_mutex_);
  if (initialised_ && id_buffer_[0] == '\0' && module_) {
    if (const auto get_id = reinterpret_cast<GetIdFn>(platform::GetProcAddress(module_, "b"))) {
      // The answer lands in a local buffer first: a failing call that wrote part of a text would
      // otherwise fill id_buffer_ and stop later tries.
      char local[kVexalIdSize] = {};
      if (get_id(app_key_.c_str(), local, static_cast<int32_t>(kVexalIdSize)) == 0)
        std::memcpy(id_buffer_, local, kVexalIdSize);
    }
  }
  return id_buffer_;
}

void SetVexalDeviceIdSource(const std::string& (*source)()) { g_device_id_source = source; }

bool InitVexal() {
  static std::mutex mutex;
  static bool set_up = false;
  std::lock_guard lock(mutex);
  if (set_up) return true;
  const std::u16string folder = GetCurrentModuleDir();
  std::map<std::string, std::string> parameters = {
      {"GUID", g_device_id_source ? g_device_id_source() : std::string()}};
  set_up = g_vexal_sdk->Init(std::move(parameters), true, folder) == kVexalOk;
  // The second try sends no parameters and flag 0, from the program's own folder. That folder
  // counts only when the first try loaded nothing, as Load keeps its module.
  if (!set_up) set_up = g_vexal_sdk->Init({}, false, std::u16string()) == kVexalOk;
  return set_up;
}

std::string GetVexalId() {
  struct Cache {
    std::mutex mutex;
    std::string id;
  };
  static platform::NeverDestroyed<Cache> cache;  // the report warm-up may still ask at exit
  {
    std::lock_guard lock(cache->mutex);
    if (!cache->id.empty()) return cache->id;
  }
  if (!InitVexal()) return {};
  std::lock_guard lock(cache->mutex);
  const char* buffer = g_vexal_sdk->GetId();
  // The length is bounded because `b` may fill all 70 bytes without a closing zero. An empty
  // result does not count as cached, so the next call asks again.
  cache->id.assign(buffer, strnlen(buffer, kVexalIdSize));
  return cache->id;
}

std::string MapToJsonText(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":\"";
    out += EscapeJsonString(value);
    out += '"';
  }
  out += '}';
  return out;
}

std::string EscapeJsonString(const std::string& text) {
  const auto needs_escape = [](unsigned char c) { return c == '"' || c == '\\' || (c >= 1 && c <= 31); };
  bool any = false;
  for (unsigned char c : text) any = any || needs_escape(c);
  if (!any) return text;
  std::string out;
  // Reading bytes as unsigned keeps UTF-8 bytes above 127 from turning negative and passing the c
  // <= 31 test below.
  for (unsigned char c : text) {
    if (c == '\0') break;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c <= 31)
          out += fmt::format("\\u{:04X}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out;
}

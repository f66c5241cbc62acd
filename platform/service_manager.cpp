// Services in the registry store; a running one is a file in the global object folder.
#include "platform/service_manager.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "platform/kernel_object_name.h"
#include "platform/machine_profile.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace platform {
namespace {

// Keeps two separate records for a service: a registry key says that it is registered, and a file
// in the object folder says that it runs. Starting needs the key and an existing image, and writes
// the image path into the file; stopping removes the file, and deleting removes both. A Service
// holds just its name, so each call looks at the current state again. The list of running images
// is read from the files alone, without asking the registry.
constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kRunningPrefix[] = "service.";

std::filesystem::path ObjectFolder() { return MachineRoot() / "kobj" / "global"; }

std::filesystem::path RunningFile(std::u16string_view name) {
  return ObjectFolder() / (kRunningPrefix + EncodeKernelObjectName(Utf16ToUtf8(name)));
}

// Any failure to open the key counts as not registered. The caller's key is set only on success.
bool Registered(std::u16string_view name, RegistryKey* key = nullptr) {
  RegistryKey k;
  const bool found = RegistryKey::Hive(RegHive::kLocalMachine)
                         .OpenSubKey(kServicesKey + std::u16string(name), kKeyRead, &k) == kErrorSuccess;
  if (found && key) *key = std::move(k);
  return found;
}

// Registry DWORDs are stored low byte first: 3 becomes 03 00 00 00.
std::vector<uint8_t> DwordBytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::optional<std::u16string> ImagePath(std::u16string_view name) {
  RegistryKey key;
  if (!Registered(name, &key)) return std::nullopt;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (key.QueryValue(u"ImagePath", &type, &data) != kErrorSuccess) return std::nullopt;
  std::u16string path = RegSzUnits(data);
  // Drops the terminator and whatever follows it. Without one, find returns npos and substr keeps
  // the whole text.
  path = path.substr(0, path.find(u'\0'));
  // A driver's image may be written in the kernel's form "\??\C:\...".
  if (path.rfind(u"\\??\\", 0) == 0) path = path.substr(4);
  return path;
}

}  // namespace

// The checks run in a fixed order, so a service that is both running and without its image reports
// that it is already running.
uint32_t Service::Start() const {
  if (!Registered(name_)) return kErrorServiceDoesNotExist;
  if (IsRunning()) return kErrorServiceAlreadyRunning;
  const auto image = ImagePath(name_);
  const auto host = image ? ToHostPath(*image) : std::nullopt;
  std::error_code ec;
  // A missing value, a path with no host counterpart and a path that is not a regular file all
  // give the same error.
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return kErrorFileNotFound;
  // The error code is not looked at here: if the folder cannot be made, the stream below fails to
  // open and the result is access denied.
  std::filesystem::create_directories(ObjectFolder(), ec);
  std::ofstream out(RunningFile(name_), std::ios::binary | std::ios::trunc);
  out << Utf16ToUtf8(*image);
  return out ? kErrorSuccess : kErrorAccessDenied;
}

uint32_t Service::Stop() const {
  if (!Registered(name_)) return kErrorServiceDoesNotExist;
  std::error_code ec;
  // remove returns true only when it deleted a file, so a service that was not running is told
  // apart without a separate check.
  return std::filesystem::remove(RunningFile(name_), ec) ? kErrorSuccess : kErrorServiceNotActive;
}

uint32_t Service::Delete() const {
  std::error_code ec;
  // The running mark goes first and its absence is no error, since a stopped service can be
  // deleted too.
  std::filesystem::remove(RunningFile(name_), ec);
  const uint32_t result = RegistryKey::Hive(RegHive::kLocalMachine).DeleteTree(kServicesKey + name_);
  // The registry's code for a missing key is turned into the one service callers expect; other
  // codes pass through.
  return result == kErrorFileNotFound ? kErrorServiceDoesNotExist : result;
}

bool Service::IsRunning() const {
  std::error_code ec;
  return std::filesystem::exists(RunningFile(name_), ec);
}

std::optional<ServiceControlManager> ServiceControlManager::Open(uint32_t /*access*/, uint32_t* error) {
  // Elevation alone decides; the requested access is not examined. On success *error is left as it
  // was.
  if (!IsElevatedProcess()) {
    if (error) *error = kErrorAccessDenied;
    return std::nullopt;
  }
  return ServiceControlManager();
}

std::optional<Service> ServiceControlManager::CreateService(const ServiceConfig& config, uint32_t* error) const {
  const auto fail = [&](uint32_t code) -> std::optional<Service> {
    if (error) *error = code;
    return std::nullopt;
  };
  // The name becomes one component of a key path, where a backslash would start a nested key.
  if (config.name.empty() || config.name.find_first_of(u"\\/") != std::u16string::npos)
    return fail(kErrorInvalidName);
  // Tested before the key is created, so that the values written below do not replace those of a
  // service registered earlier.
  if (Registered(config.name)) return fail(kErrorServiceExists);
  RegistryKey key;
  RegDisposition disposition{};
  uint32_t result = RegistryKey::Hive(RegHive::kLocalMachine)
                        .CreateSubKey(kServicesKey + config.name, kKeyAllAccess, &key, &disposition);
  if (result != kErrorSuccess) return fail(result);
  for (const auto& [name, value] : {std::pair<std::u16string_view, uint32_t>{u"Type", config.service_type},
                                    {u"Start", config.start_type},
                                    {u"ErrorControl", config.error_control}})
    if ((result = key.SetValue(name, kRegDword, DwordBytes(value))) != kErrorSuccess) return fail(result);
  if ((result = key.SetValue(u"ImagePath", kRegExpandSz, RegSzBytes(config.binary_path))) != kErrorSuccess ||
      (result = key.SetValue(u"DisplayName", kRegSz, RegSzBytes(config.display_name))) != kErrorSuccess)
    return fail(result);
  return Service(config.name);
}

std::optional<Service> ServiceControlManager::OpenService(std::u16string_view name, uint32_t* error) const {
  if (!Registered(name)) {
    if (error) *error = kErrorServiceDoesNotExist;
    return std::nullopt;
  }
  return Service(std::u16string(name));
}

std::vector<std::u16string> RunningDriverImages() {
  std::vector<std::u16string> images;
  std::error_code ec;
  // If the folder does not exist, the constructor sets ec and the loop is skipped, giving an empty
  // list. An error while advancing ends the loop with the images found so far.
  for (std::filesystem::directory_iterator it(ObjectFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(kRunningPrefix, 0) != 0) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    // Start creates the file before it writes the path, so a reader may meet it while it is still
    // empty.
    if (!image.empty()) images.push_back(Utf8ToUtf16(image));
  }
  return images;
}

}  // namespace platform

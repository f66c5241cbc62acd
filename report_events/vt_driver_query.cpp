// The VT driver's temporary service and its one request.
#include "report_events/vt_driver_query.h"

#include <array>

#include "foundation/elevation.h"
#include "foundation/path_manager.h"
#include "platform/service_manager.h"
#include "platform/vt_info_device.h"
#include "platform/win_path.h"
#include "report_events/vt_state.h"

namespace {

// Runs a kernel driver as a service for a single question and remembers the answer.
// GetVtStateFromDriver holds the cache's mutex throughout while it clears an old entry, creates
// and starts the service, opens its device, sends the request and turns the reply into a state.
// Two scope guards undo the privilege and the service on early returns; the success path disarms
// the service guard and removes the entry itself.
constexpr char16_t kServiceName[] = u"GET_VT";
constexpr char16_t kDebugPrivilege[] = u"SeDebugPrivilege";

// Switches the privilege off again on every way out, once it was switched on.
class PrivilegeScope {
 public:
  PrivilegeScope() { SetPrivilege(true, kDebugPrivilege); }
  ~PrivilegeScope() { DisablePrivilege(kDebugPrivilege); }
  PrivilegeScope(const PrivilegeScope&) = delete;
  PrivilegeScope& operator=(const PrivilegeScope&) = delete;
};

// Once the service was created, every way out that leaves it behind removes it: a later run
// must not find a stale driver entry of ours.
class ServiceCleanup {
 public:
  ~ServiceCleanup() {
    if (armed_) RemoveVtDriverService();
  }
  void Arm() { armed_ = true; }
  void Disarm() { armed_ = false; }

 private:
  bool armed_ = false;
};

// A word that matches neither known answer becomes -1, which is then cached and stored like the
// other states.
int32_t StateOf(uint32_t answer) {
  if (answer == platform::kVtAnswerOn) return 1;
  if (answer == platform::kVtAnswerOff) return 0;
  return -1;
}

}  // namespace

bool RemoveVtDriverService() {
  const auto manager = platform::ServiceControlManager::Open(platform::kScManagerAllAccess, nullptr);
  if (!manager) return false;
  const auto service = manager->OpenService(kServiceName, nullptr);
  if (!service) return false;
  // Stopping comes first because Windows only marks a running service for deletion, and the entry
  // would linger until the driver stopped.
  service->Stop();
  service->Delete();
  return true;
}

int32_t GetVtStateFromDriver(VtDriverState& cache) {
  std::lock_guard lock(cache.mutex);
  if (cache.state != -2) return cache.state;
  // Set before the work starts, so each early return below leaves the failure in the cache and the
  // driver is not tried again.
  cache.state = -1;
  const std::u16string folder = PathManager::Instance().GetKindAppFolder(ProductKind::Velmora);
  if (folder.empty()) return -1;
  const std::u16string driver_path = platform::JoinWindowsPath(folder, u"cpuinfo_signed.sys");

  const PrivilegeScope privilege;
  RemoveVtDriverService();
  uint32_t error = 0;
  const auto manager = platform::ServiceControlManager::Open(platform::kScManagerAllAccess, &error);
  if (!manager) return -1;
  platform::ServiceConfig config;
  config.name = kServiceName;
  config.display_name = kServiceName;
  config.service_type = platform::kServiceKernelDriver;
  // Demand start keeps Windows from loading the driver at boot should the entry outlive this call.
  config.start_type = platform::kServiceDemandStart;
  config.error_control = platform::kServiceErrorIgnore;
  config.binary_path = driver_path;
  std::optional<platform::Service> service = manager->CreateService(config, &error);
  if (!service && (error == platform::kErrorIoPending || error == platform::kErrorServiceExists))
    service = manager->OpenService(kServiceName, &error);
  if (!service) return -1;
  // Declared after the privilege guard, so it is destroyed first and removes the service while the
  // privilege is still held.
  ServiceCleanup cleanup;
  cleanup.Arm();
  const uint32_t started = service->Start();
  // A driver that already runs can be asked just as well; other errors leave through the armed
  // guard.
  if (started != 0 && started != platform::kErrorServiceAlreadyRunning) return -1;

  const auto device = platform::DeviceFile::Open(platform::kVtInfoDeviceName, &error);
  if (!device) return -1;
  std::array<uint8_t, 4> request{};
  // Lays the request out lowest byte first whatever the host's byte order: 0x11223344 would become
  // 44 33 22 11.
  for (size_t i = 0; i < 4; ++i) request[i] = static_cast<uint8_t>(platform::kVtQueryRequestWord >> (8 * i));
  std::array<uint8_t, 4> answer{};
  uint32_t returned = 0;
  device->IoControl(platform::kVtQueryControlCode, request, answer, &returned);
  const uint32_t word = uint32_t{answer[0]} | uint32_t{answer[1]} << 8 | uint32_t{answer[2]} << 16 |
                        uint32_t{answer[3]} << 24;
  cache.state = StateOf(word);
  WriteVtState(cache.state);
  // Disarmed because the removal follows at once; still armed, the guard would attempt it a second
  // time.
  cleanup.Disarm();
  RemoveVtDriverService();
  return cache.state;
}

// The service control manager of the sandbox machine: services are registered as Windows keeps
// them, under HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> (Type, Start,
// ErrorControl, ImagePath, DisplayName). A started kernel driver loads no code here; that it
// runs is kept in kobj/global/service.<name>, which holds its image path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr uint32_t kServiceKernelDriver = 0x1;
inline constexpr uint32_t kServiceDemandStart = 0x3;
inline constexpr uint32_t kServiceErrorIgnore = 0x0;

inline constexpr uint32_t kErrorIoPending = 997;
inline constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorServiceNotActive = 1062;
inline constexpr uint32_t kErrorServiceExists = 1073;

struct ServiceConfig {
  std::u16string name;
  std::u16string display_name;
  uint32_t service_type = kServiceKernelDriver;
  uint32_t start_type = kServiceDemandStart;
  uint32_t error_control = kServiceErrorIgnore;
  std::u16string binary_path;  // a Windows path
};

// An open service (SC_HANDLE of OpenService or CreateService); closed when destroyed.
class Service {
 public:
  explicit Service(std::u16string name) : name_(std::move(name)) {}

  // StartService: ERROR_SERVICE_ALREADY_RUNNING when it runs, ERROR_FILE_NOT_FOUND (2) when
  // its image file is missing, ERROR_SERVICE_DOES_NOT_EXIST once deleted.
  uint32_t Start() const;
  // ControlService(SERVICE_CONTROL_STOP): ERROR_SERVICE_NOT_ACTIVE when it does not run.
  uint32_t Stop() const;
  // DeleteService: the registration goes (a running service is stopped with it).
  uint32_t Delete() const;
  bool IsRunning() const;

 private:
  std::u16string name_;
};

// The manager (OpenSCManager of the local machine).
class ServiceControlManager {
 public:
  // ERROR_ACCESS_DENIED (5) unless the process is elevated.
  static std::optional<ServiceControlManager> Open(uint32_t access, uint32_t* error);

  // CreateService: ERROR_SERVICE_EXISTS when the name is registered.
  std::optional<Service> CreateService(const ServiceConfig& config, uint32_t* error) const;
  // OpenService: ERROR_SERVICE_DOES_NOT_EXIST when it is not registered.
  std::optional<Service> OpenService(std::u16string_view name, uint32_t* error) const;

 private:
  ServiceControlManager() = default;
};

// The image paths of the kernel drivers that run now (what a driver's device needs).
std::vector<std::u16string> RunningDriverImages();

}  // namespace platform

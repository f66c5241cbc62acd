// The device of the product's VT-detection driver, as CreateFileW and DeviceIoControl meet it:
// "\\.\InfoDriver" opens while a kernel driver whose image is "cpuinfo_signed.sys" runs (see
// service_manager.h), and answers its one request with the VT state of machine.json
// "vt_driver" or, without it, of the host's processor and KVM.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

inline constexpr char16_t kVtInfoDeviceName[] = u"\\\\.\\InfoDriver";
inline constexpr char16_t kVtDriverImageName[] = u"cpuinfo_signed.sys";
// CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS).
inline constexpr uint32_t kVtQueryControlCode = 0x222000;
// The request word both sides of the driver contract use.
inline constexpr uint32_t kVtQueryRequestWord = 0x56544331;
inline constexpr uint32_t kVtAnswerOn = 0x2000;
inline constexpr uint32_t kVtAnswerOff = 0x1000;

// An open device (CreateFileW with GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING).
class DeviceFile {
 public:
  // ERROR_FILE_NOT_FOUND (2) when no such device exists now.
  static std::optional<DeviceFile> Open(std::u16string_view name, uint32_t* error);

  // DeviceIoControl: the answer goes into output, its length into *returned. False for an
  // unknown control code or an output buffer shorter than the answer.
  bool IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output, uint32_t* returned) const;

 private:
  DeviceFile() = default;
};

}  // namespace platform

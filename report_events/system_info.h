// The short description of the machine that the diagnosis log carries: operating system,
// processor, board, memory, graphics adapters, OpenGL version, the product's version and folder
// and the user's performance setting, as label and value pairs in a fixed order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com.h"

using SystemInfoBlock = std::vector<std::pair<std::u16string, std::u16string>>;

// The nine rows; a row whose source gives nothing has an empty value. Reads the graphics
// detector's facts as they are: its caller waits for them first.
SystemInfoBlock CollectSystemInfo();

// "Microsoft Windows <version word>[ 64位| 32位] <release>".
std::u16string GetOsName();
// One string property of the first row of a WQL query on ROOT\CIMV2.
std::optional<std::u16string> QueryWmiString(std::u16string_view query, std::u16string_view property);
// "<available>GB（可用）/ <total>GB（总内存）", empty when the total is unknown.
std::u16string GetMemoryText();
// The user's performance setting: "高", "中", "低", "自定义" or empty.
std::u16string GetPerformanceModeText();

// Undoes a thread's COM initialisation at scope end when its flag is set.
class ComInitGuard {
 public:
  explicit ComInitGuard(bool uninitialize) : uninitialize_(uninitialize) {}
  ~ComInitGuard() {
    if (uninitialize_) platform::CoUninitialize();
  }
  ComInitGuard(const ComInitGuard&) = delete;
  ComInitGuard& operator=(const ComInitGuard&) = delete;

 private:
  bool uninitialize_;
};

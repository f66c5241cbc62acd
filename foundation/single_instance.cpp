// IsInstanceRunning over the platform's single-instance mutex.
#include "foundation/single_instance.h"

#include <fmt/format.h>

#include "foundation/text_convert.h"
#include "platform/instance_mutex.h"

bool IsInstanceRunning(std::string_view name, bool global) {
  const std::string full_name = fmt::format("{}{}", global ? "Global\\" : "", name);
  // A mutex that exists but cannot be opened counts as another instance too.
  return platform::ClaimInstanceMutex(Utf8ToWide(full_name)) != platform::MutexClaim::kClaimed;
}

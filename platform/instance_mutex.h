// The single-instance mutex: a named mutex that a process creates owned and keeps until it
// ends, so that a second process of the same kind can tell it is not alone. The system frees
// it when the holder dies, as Windows does with an abandoned mutex.
#pragma once

#include <string_view>

namespace platform {

enum class MutexClaim {
  kClaimed,        // this process now holds it, until it ends
  kHeldElsewhere,  // another process holds it
  kFailed,         // it could not be opened or made (for one, no rights)
};

// name carries its namespace ("Global\..." or a session's own name). Claiming again in the
// process that holds it answers kHeldElsewhere, as a second CreateMutex there would see
// ERROR_ALREADY_EXISTS.
MutexClaim ClaimInstanceMutex(std::u16string_view name);

}  // namespace platform

// The process-wide shared-object security record.
#include "foundation/shared_object_security.h"

// Builds the record in function statics, the descriptor before the attributes that point to it, so
// the returned pointer stays valid after the call.
const SecurityAttributes* GetSharedObjectSecurityAttributes() {
  static const SecurityDescriptor descriptor{{{kWorldSid, kSynchronize | kMutexModifyState}}};
  static const SecurityAttributes attributes{sizeof(SecurityAttributes), &descriptor, false};
  return &attributes;
}

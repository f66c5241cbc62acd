// The security description of the named objects that processes of several users open: the
// installer's single-instance mutex and the messaging layer's ready mutex. Here a named object's
// rights are its file's mode (0660 for Global\ objects, 0600 for a session's), which grants what
// this record describes; the record is kept for the callers that pass it on.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr uint32_t kSynchronize = 0x00100000;
inline constexpr uint32_t kMutexModifyState = 0x0001;
inline constexpr std::u16string_view kWorldSid = u"S-1-1-0";

struct AccessAllowedEntry {
  std::u16string_view trustee_sid;
  uint32_t access_mask;
};

struct SecurityDescriptor {
  std::vector<AccessAllowedEntry> access_list;
};

struct SecurityAttributes {
  uint32_t length = sizeof(SecurityAttributes);
  const SecurityDescriptor* descriptor = nullptr;
  bool inherit_handle = false;
};

// One record for the whole process, built on first use: not inheritable, every user's processes
// (World) may wait on and release the objects (SYNCHRONIZE | MUTEX_MODIFY_STATE), nothing else.
const SecurityAttributes* GetSharedObjectSecurityAttributes();

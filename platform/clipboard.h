// The session's clipboard and the movable memory blocks handed to it, as Windows offers them.
// It lives in <machine root>/clipboard: one file per format, and a lock held while it is open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

inline constexpr unsigned kClipboardText = 1;  // CF_TEXT: narrow text, NUL-terminated

// A movable global-memory block. The program owns it until SetClipboardData takes it.
struct GlobalBlock;
using GlobalHandle = GlobalBlock*;

// Null (last error ERROR_NOT_ENOUGH_MEMORY) when the block cannot be had.
GlobalHandle GlobalAlloc(size_t size);
void* GlobalLock(GlobalHandle block);
bool GlobalUnlock(GlobalHandle block);
// Null on success, as Windows answers; a null block is ignored.
GlobalHandle GlobalFree(GlobalHandle block);

// False with ERROR_ACCESS_DENIED while another process has it open.
bool OpenClipboard();
bool CloseClipboard();
// These three need the clipboard open (else ERROR_CLIPBOARD_NOT_OPEN).
bool EmptyClipboard();
// On success the block belongs to the clipboard and must not be freed.
bool SetClipboardData(unsigned format, GlobalHandle block);

// What the clipboard holds in that format (CF_TEXT up to its NUL), if anything.
std::optional<std::string> ClipboardData(unsigned format);

}  // namespace platform

// The clipboard stand-in: an OS file lock for "open", a file per format for the data.
#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"
#include "platform/machine_root.h"
#include "platform/win32_error.h"

namespace platform {

// Keeps clipboard data in one file per format and uses an flock on a separate file to let one
// process at a time have the clipboard open. A caller fills a block from GlobalAlloc through
// GlobalLock, then calls OpenClipboard, SetClipboardData and CloseClipboard. The open state is one
// descriptor per process, guarded by a mutex. ClipboardData takes neither mutex nor lock and reads
// the format's file directly.
struct GlobalBlock {
  std::vector<char> bytes;
};

namespace {

std::mutex g_mutex;
int g_open_fd = -1;  // the held lock while this process has the clipboard open

std::filesystem::path ClipboardDir() {
  const auto dir = MachineFile("clipboard");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::filesystem::path FormatFile(unsigned format) { return ClipboardDir() / ("format-" + std::to_string(format)); }

// Reads g_open_fd without locking, so the caller must already hold g_mutex.
bool RequireOpen() {
  if (g_open_fd >= 0) return true;
  SetLastError(kErrorClipboardNotOpen);
  return false;
}

}  // namespace

GlobalHandle GlobalAlloc(size_t size) {
  auto* block = new (std::nothrow) GlobalBlock;
  if (block) {
    try {
      block->bytes.resize(size);
      return block;
    } catch (const std::bad_alloc&) {
      delete block;
    }
  }
  SetLastError(kErrorNotEnoughMemory);
  return nullptr;
}

void* GlobalLock(GlobalHandle block) {
  if (!block) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  return block->bytes.data();
}

bool GlobalUnlock(GlobalHandle block) { return block != nullptr; }

GlobalHandle GlobalFree(GlobalHandle block) {
  delete block;
  return nullptr;
}

bool OpenClipboard() {
  std::lock_guard lock(g_mutex);
  // Opens don't nest: a second open succeeds without a count, and the first CloseClipboard ends
  // them both. Without this check the process would be refused by its own flock.
  if (g_open_fd >= 0) return true;
  // O_CLOEXEC matters because a descriptor inherited across exec would keep the lock held after
  // CloseClipboard.
  const int fd = ::open((ClipboardDir() / "open.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    SetLastError(kErrorAccessDenied);
    return false;
  }
  g_open_fd = fd;
  return true;
}

bool CloseClipboard() {
  std::lock_guard lock(g_mutex);
  if (!RequireOpen()) return false;
  ::close(g_open_fd);  // drops the lock
  g_open_fd = -1;
  return true;
}

bool EmptyClipboard() {
  std::lock_guard lock(g_mutex);
  if (!RequireOpen()) return false;
  std::error_code ec;
  // The prefix test spares open.lock, which must stay in place while its lock is held.
  for (const auto& entry : std::filesystem::directory_iterator(ClipboardDir(), ec))
    if (entry.path().filename().string().starts_with("format-")) std::filesystem::remove(entry.path(), ec);
  return true;
}

// On failure the block still belongs to the caller, who may retry or free it.
bool SetClipboardData(unsigned format, GlobalHandle block) {
  std::lock_guard lock(g_mutex);
  if (!RequireOpen()) return false;
  if (!block || format == 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // Replaced in one step, so a reader never sees half of it.
  const std::string_view bytes(block->bytes.data(), block->bytes.size());
  if (const uint32_t error = ReplaceFileContents(FormatFile(format), bytes)) {
    SetLastError(error);
    return false;
  }
  delete block;  // the clipboard's now; its bytes live in the file
  return true;
}

std::optional<std::string> ClipboardData(unsigned format) {
  std::ifstream in(FormatFile(format), std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A block may be larger than its text: "abc", NUL, "xyz" gives "abc". Without a NUL, find
  // returns npos and the whole data stays.
  if (format == kClipboardText) data = data.substr(0, data.find('\0'));
  return data;
}

}  // namespace platform

// Creation times from statx.
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/win_path.h"

namespace platform {

// Asks statx for birth and modification time in one call on the translated path, following a final
// link because the flags are 0.
std::optional<uint64_t> FileCreationUnixTime(std::u16string_view windows_path) {
  const auto host = ToHostPath(windows_path);
  if (!host) return std::nullopt;
  struct statx st {};
  if (::statx(AT_FDCWD, host->c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
  // stx_mask tells whether the file system really supplied a birth time.
  const int64_t seconds = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
  // A time before 1970 becomes 0.
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

}  // namespace platform

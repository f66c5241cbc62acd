// The one errno -> Win32 error table.
#include "platform/win32_error.h"

#include <cerrno>

namespace platform {
namespace {
// Translates errno values into Win32 numbers and keeps one last-error value per thread, which
// starts at 0. The two parts are independent: a translation does not record its result, so a
// caller that wants it seen through GetLastError must pass it to SetLastError.
thread_local uint32_t t_last_error = 0;
}

uint32_t Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtect;
    case EEXIST: return kErrorFileExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    // A mount in use and a program file being executed both appear to callers as a file somebody
    // else holds open.
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EFBIG: return kErrorFileTooLarge;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBADF: return kErrorInvalidHandle;
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EPIPE: return kErrorBrokenPipe;
    case ENOEXEC: return kErrorBadFormat;
    case ETIMEDOUT: return kErrorTimeout;
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    case ELOOP: return kErrorInvalidName;
    default: return kErrorGenFailure;
  }
}

uint32_t GetLastError() { return t_last_error; }
void SetLastError(uint32_t error) { t_last_error = error; }

}  // namespace platform

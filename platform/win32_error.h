// Win32 error numbers as callers above the platform see them, and the errno that maps to each.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorBadFormat = 11;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorHandleDiskFull = 39;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorDirectory = 267;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorWaitTimeout = 258;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kErrorNoAssociation = 1155;
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorNotAllAssigned = 1300;
inline constexpr uint32_t kErrorNoSuchPrivilege = 1313;
inline constexpr uint32_t kErrorPrivilegeNotHeld = 1314;
inline constexpr uint32_t kErrorCancelled = 1223;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorBadPathname = 161;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorBadDb = 1009;            // the registry store is not readable
inline constexpr uint32_t kErrorRegistryIoFailed = 1016;  // the registry store cannot be opened or written
inline constexpr uint32_t kErrorKeyDeleted = 1018;        // an open key was deleted meanwhile
inline constexpr uint32_t kErrorClipboardNotOpen = 1418;

// The Win32 error for an errno value (ERROR_GEN_FAILURE, 31, for one with no closer match).
uint32_t Win32ErrorFromErrno(int err);

// The calling thread's last error, kept per thread as Windows does.
uint32_t GetLastError();
void SetLastError(uint32_t error);

}  // namespace platform

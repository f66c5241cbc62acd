// The file system in Windows terms: what stands at a Windows path, folders made, listed and
// deleted, files deleted, copied and sized. Code above the platform reaches the machine's files
// through these calls (and reads or writes their contents through the host path they translate to).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class EntryKind { kNone, kFile, kFolder, kLink, kOther };

// What the path itself names: a symbolic link is kLink, never followed. kNone when nothing is
// there or the path has no place on the machine.
EntryKind GetEntryKind(std::u16string_view path);
// What the path leads to, links followed (the way GetFileAttributesW sees a link's target).
EntryKind GetResolvedKind(std::u16string_view path);

// Something is there, links followed (PathFileExistsW): a dangling link is nothing.
bool PathExists(std::u16string_view path);
// The entry itself is there: a link counts, wherever it points.
bool EntryExists(std::u16string_view path);
// A folder, or a regular file, there, links followed.
bool IsFolder(std::u16string_view path);
bool IsFile(std::u16string_view path);

// The length of the regular file at the path, links followed.
std::optional<uint64_t> GetFileSize(std::u16string_view path);

// Deletes the file, the link itself (never what it points to) or an empty folder: 0, 2 when
// nothing was there, else the Win32 error.
uint32_t DeleteFile(std::u16string_view path);
// Deletes the folder with everything in it (links inside are deleted, not followed), or the single
// entry at the path: 0 when nothing is left there (also when nothing was), else the Win32 error.
uint32_t DeleteTree(std::u16string_view path);

// CreateDirectoryW: one folder level. 0 when made; ERROR_ALREADY_EXISTS (183) when something of
// that name is there (a folder or not), ERROR_PATH_NOT_FOUND (3) when the folder above is missing,
// else the mapped error of the host (ERROR_ACCESS_DENIED, 5, for one).
uint32_t CreateDirectory(std::u16string_view path);
// Creates the folder and every missing one above it as SHCreateDirectoryEx does, links on the
// way followed: 0 when a folder is there at the end, else the Win32 error (also when a file
// stands in its place or on the way).
uint32_t EnsureFolder(std::u16string_view path);
// The same, but on the machine's own drives each folder on the way is entered without following
// links: a link there gives ERROR_ACCESS_DENIED, a file ERROR_DIRECTORY. On Z:, the host's own
// file system, the host's links are followed. For folders whose contents are later loaded or run.
uint32_t CreateFolders(std::u16string_view path);
// A new folder in the parent, named the prefix and six random characters, that only this user
// may enter (mode 0700); its Windows path.
std::optional<std::u16string> CreateUniqueFolder(std::u16string_view parent, std::u16string_view prefix);
// Narrows the folder to its owner (mode 0700): 0, or the Win32 error.
uint32_t RestrictToOwner(std::u16string_view path);

struct FolderEntry {
  std::u16string name;
  EntryKind kind = EntryKind::kNone;  // of the entry itself, as GetEntryKind sees it
};
// The entries of the folder (without "." and ".."), in the order the host gives them; nothing
// when it cannot be read. A link to a folder is listed, never entered.
std::optional<std::vector<FolderEntry>> ListFolder(std::u16string_view path);

// Copies the regular file `from` (never through a link at either end) to the new file `to` when it
// holds at most `limit` bytes: 0 with the bytes copied in *bytes; 223 (ERROR_FILE_TOO_LARGE) with
// its size in *bytes when it is larger; 80 when something is at `to` already; else the Win32 error,
// with what was copied before it in *bytes (that part stays).
uint32_t CopyFileWithin(std::u16string_view from, std::u16string_view to, uint64_t limit, uint64_t* bytes);

}  // namespace platform

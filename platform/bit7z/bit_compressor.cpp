// Compression through the library's IOutArchive, with our own update callback, input streams
// and a seekable output stream on a temporary file.
#include "platform/bit7z/bit_compressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bit7z/bit_exception.h"
#include "platform/bit7z/com_object.h"
#include "platform/file_replace.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace bit7z {
namespace {

using abi::HRESULT;
using detail::ComObject;
using detail::ComRef;
using detail::FileInStream;
using detail::FileOutStream;
using detail::HresultFromErrno;

// Packs a list of files into a new archive through the library's IOutArchive. ReadList notes each
// file's size and time, compress creates the writer and a replacement file, and UpdateItems calls
// back into UpdateCallback, which describes the items and opens each file when asked. The callback
// keeps its first failure, which compress reports ahead of the plain HRESULT. The replacement is
// committed only after both the update and the output stream have ended well. Fail throws a
// BitException of the hresult category.
[[noreturn]] void Fail(const std::string& what, HRESULT hr) {
  throw BitException(what, std::error_code(hr, hresult_category()));
}

// What was known of a file when the list was read. The file itself is opened through host later,
// when the library asks for its data, and name is the path stored in the archive.
struct Item {
  std::filesystem::path host;
  std::string name;  // UTF-8 file name
  uint64_t size = 0;
  timespec mtime{};
};

// Counts 100 ns ticks since 1601 and splits them into two halves of 32 bits; one second after 1970
// is 116444736010000000. A negative tv_sec wraps in the unsigned product, but the sum wraps back,
// so one second before 1970 gives 116444735990000000.
abi::FILETIME FileTimeOf(const timespec& t) {
  constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 -> 1970 in 100 ns ticks
  const uint64_t ticks = kEpochDelta + static_cast<uint64_t>(t.tv_sec) * 10'000'000 + t.tv_nsec / 100;
  return {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// The index the library passes is the position in items. The library and the list are held by
// reference, so both must outlive the callback.
class UpdateCallback final : public ComObject<abi::IArchiveUpdateCallback> {
 public:
  UpdateCallback(const Bit7zLibrary& library, const std::vector<Item>& items) : library_(library), items_(items) {}

  HRESULT SetTotal(uint64_t) override { return abi::S_OK; }
  HRESULT SetCompleted(const uint64_t*) override { return abi::S_OK; }

  // Each item is new in data and properties, and UINT32_MAX says that it has no counterpart in an
  // existing archive to copy from.
  HRESULT GetUpdateItemInfo(uint32_t index, int32_t* new_data, int32_t* new_props,
                            uint32_t* index_in_archive) override {
    if (index >= items_.size()) return abi::E_INVALIDARG;
    if (new_data) *new_data = 1;
    if (new_props) *new_props = 1;
    if (index_in_archive) *index_in_archive = UINT32_MAX;
    return abi::S_OK;
  }

  HRESULT GetProperty(uint32_t index, abi::PROPID prop, abi::PROPVARIANT* value) override {
    if (index >= items_.size() || !value) return abi::E_INVALIDARG;
    const Item& item = items_[index];
    *value = abi::PROPVARIANT{};
    switch (prop) {
      case abi::kpidPath:
        // The type is set only after the allocation has succeeded, so a failure leaves the value
        // empty instead of a VT_BSTR with a null pointer.
        value->bstrVal = library_.AllocString(item.name);
        if (!value->bstrVal) return abi::HresultFromWin32(platform::kErrorNotEnoughMemory);
        value->vt = abi::VT_BSTR;
        break;
      // ReadList lets only regular files through, so neither question is ever true for an item.
      case abi::kpidIsDir:
      case abi::kpidIsAnti:
        value->vt = abi::VT_BOOL;
        value->boolVal = 0;
        break;
      case abi::kpidSize:
        value->vt = abi::VT_UI8;
        // The size from the list, which GetStream also hands to the input stream, so the size
        // announced and the stream's limit agree.
        value->uhVal = item.size;
        break;
      case abi::kpidAttrib:
        value->vt = abi::VT_UI4;
        value->ulVal = abi::kAttributeArchive;
        break;
      case abi::kpidMTime:
        value->vt = abi::VT_FILETIME;
        value->filetime = FileTimeOf(item.mtime);
        break;
      default:
        break;  // VT_EMPTY: the property is not given
    }
    return abi::S_OK;
  }

  // The path may have changed since ReadList looked at it, so the file is tested again as it is
  // opened: O_NOFOLLOW refuses a link in the last component, and fstat works on the open
  // descriptor, not on the name. An opened file that is refused is closed here and reported as
  // EINVAL.
  HRESULT GetStream(uint32_t index, abi::ISequentialInStream** stream) override {
    *stream = nullptr;
    if (index >= items_.size()) return abi::E_INVALIDARG;
    const Item& item = items_[index];
    const int fd = ::open(item.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int err = fd < 0 ? errno : EINVAL;
      if (fd >= 0) ::close(fd);
      return Record("cannot read " + item.name, HresultFromErrno(err));
    }
    *stream = new FileInStream(fd, item.size);
    return abi::S_OK;
  }

  // A bad result is noted but answered with S_OK, so the library is not told to stop; compress
  // finds the failure through failed() after UpdateItems.
  HRESULT SetOperationResult(int32_t result) override {
    if (result != abi::kOK && !failed_) {
      failed_ = true;
      message_ = "cannot pack an item";
      code_ = std::error_code(result, operation_result_category());
    }
    return abi::S_OK;
  }

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  const std::error_code& code() const { return code_; }

 private:
  bool Answers(const abi::GUID& iid) const override {
    return iid == abi::IID_IArchiveUpdateCallback || iid == abi::IID_IProgress;
  }
  // Keeps only the first failure, and returns the code so that a callback method can note the
  // error and hand it to the library in one statement.
  HRESULT Record(std::string message, HRESULT hr) {
    if (!failed_) {
      failed_ = true;
      message_ = std::move(message);
      code_ = std::error_code(hr, hresult_category());
    }
    return hr;
  }

  const Bit7zLibrary& library_;
  const std::vector<Item>& items_;
  bool failed_ = false;
  std::string message_;
  std::error_code code_;
};

// Uses lstat so that a link is seen as a link and not as the file it points to. Entries that do
// not qualify are skipped without an error, so the result can be shorter than the list, or empty.
std::vector<Item> ReadList(const std::vector<std::u16string>& files) {
  std::vector<Item> items;
  for (const std::u16string& file : files) {
    const auto host = platform::ToHostPath(file);
    struct stat st {};
    if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    items.push_back({*host, host->filename().string(), static_cast<uint64_t>(st.st_size), st.st_mtim});
  }
  return items;
}

}  // namespace

void BitCompressor::compress(const std::vector<std::u16string>& files, std::u16string_view archive) const {
  const std::string archive_name = platform::Utf16ToUtf8(archive);
  const auto archive_host = platform::ToHostPath(archive);
  if (!archive_host || archive_host->filename().empty())
    Fail("invalid archive path " + archive_name, abi::HresultFromWin32(platform::kErrorInvalidName));
  const std::vector<Item> items = ReadList(files);

  abi::IOutArchive* raw = nullptr;
  HRESULT hr = library_.CreateObject(format_.clsid, abi::IID_IOutArchive, reinterpret_cast<void**>(&raw));
  // A call that reports success but gives no object has no error code of its own, so E_FAIL stands
  // in for it.
  if (hr != abi::S_OK || !raw) Fail(std::string("no writer for the ") + format_.name + " format", hr ? hr : abi::E_FAIL);
  ComRef<abi::IOutArchive> out_archive(raw);

  uint32_t error = platform::kErrorSuccess;
  std::optional<platform::ReplacementFile> replacement = platform::ReplacementFile::Create(*archive_host, &error);
  if (!replacement) Fail("cannot create " + archive_name, abi::HresultFromWin32(error));
  // The stream closes its own descriptor; the replacement syncs and renames the file.
  const int fd = ::dup(replacement->descriptor());
  if (fd < 0) Fail("cannot create " + archive_name, HresultFromErrno(errno));
  ComRef<FileOutStream> stream(new FileOutStream(fd, /*seekable=*/true));

  ComRef<UpdateCallback> callback(new UpdateCallback(library_, items));
  hr = out_archive->UpdateItems(stream.p, static_cast<uint32_t>(items.size()), callback.p);
  // Looked at before hr because the record can name the file at fault, and because a bad operation
  // result was answered with S_OK and need not show in hr.
  if (callback->failed()) throw BitException(callback->message(), callback->code());
  if (hr != abi::S_OK) Fail("cannot write " + archive_name, hr);
  // Must come before the commit: a write error found here would otherwise let an incomplete
  // archive replace the old one.
  if (!stream->Finish()) Fail("cannot write " + archive_name, HresultFromErrno(stream->error()));
  if ((error = replacement->Commit()) != platform::kErrorSuccess)
    Fail("cannot put " + archive_name + " in place", abi::HresultFromWin32(error));
}

}  // namespace bit7z

// Extraction through the library's IInArchive, with our own input stream, output streams and
// extract callback.
#include "platform/bit7z/bit_file_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bit7z/bit_exception.h"
#include "platform/bit7z/com_object.h"
#include "platform/file_system.h"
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

// Unpacks a whole archive into a folder through the library's IInArchive. After Open, for which
// OpenCallback takes the progress calls and ignores them, Extract drives ExtractCallback item by
// item: GetStream checks the entry's path, makes its folders and hands out a file stream, and
// SetOperationResult sets the file's mode and time and finishes it. Folder modes and times wait
// for FinishDirectories. The callback keeps its first failure, and extract throws it once the
// library has returned.
class OpenCallback final : public ComObject<abi::IArchiveOpenCallback> {
 public:
  HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return abi::S_OK; }
  HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return abi::S_OK; }

 private:
  bool Answers(const abi::GUID& iid) const override { return iid == abi::IID_IArchiveOpenCallback; }
};

// Takes each wide character as a code point and goes through UTF-16: 0x1F600 less 0x10000 is
// 0xF600, which splits into D83D and DE00. A null pointer gives an empty text.
std::string WideToUtf8(const wchar_t* text) {
  std::u16string utf16;
  for (; text && *text; ++text) {
    uint32_t cp = static_cast<uint32_t>(*text);
    // Surrogates and values above the Unicode range are no characters, so each becomes the
    // replacement character and the UTF-16 stays well formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      utf16.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      utf16.push_back(static_cast<char16_t>(cp));
    }
  }
  return platform::Utf16ToUtf8(utf16);
}

// The entry's path split into safe components, or empty when it must not be written: an
// absolute or drive path, "..", a colon or a control character anywhere.
std::optional<std::vector<std::string>> SafeComponents(const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty() || path[0] == '/' || path[0] == '\\') return std::nullopt;
  std::string current;
  // Ends one component. Empty ones and "." are dropped, so a//./b gives a and b, while ".." is
  // refused even where the path would stay inside, as in a/../b.
  auto flush = [&]() -> bool {
    if (current == "..") return false;
    if (!current.empty() && current != ".") parts.push_back(current);
    current.clear();
    return true;
  };
  for (char c : path) {
    // A backslash separates too, so that ..\x is recognised as a step upwards and does not become
    // one oddly named file.
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else if (c == ':' || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;
    } else {
      current.push_back(c);
    }
  }
  // The last component has no separator after it and is flushed here. A path of which nothing
  // remains, such as "./", is refused as well.
  if (!flush() || parts.empty()) return std::nullopt;
  return parts;
}

// A folder entry whose attributes are put off: a mode without write permission would block the
// files still to come, and each file created would change the folder's modification time.
struct PendingDirectory {
  std::filesystem::path path;
  mode_t mode;
  std::optional<timespec> mtime;
};

// Handles one open item at a time: GetStream sets current_ and SetOperationResult gives it up. The
// archive pointer is borrowed without a reference, so the archive must outlive the callback.
class ExtractCallback final : public ComObject<abi::IArchiveExtractCallback> {
 public:
  ExtractCallback(const Bit7zLibrary& library, abi::IInArchive* archive, std::filesystem::path out_dir)
      : library_(library), archive_(archive), out_dir_(std::move(out_dir)) {}

  HRESULT SetTotal(uint64_t) override { return abi::S_OK; }
  HRESULT SetCompleted(const uint64_t*) override { return abi::S_OK; }

  HRESULT GetStream(uint32_t index, abi::ISequentialOutStream** out, int32_t ask_mode) override {
    *out = nullptr;
    // In any other mode the stream stays null, and nothing is written for the item.
    if (ask_mode != abi::kExtract) return abi::S_OK;
    const std::string path = StringProperty(index, abi::kpidPath);
    const bool is_dir = BoolProperty(index, abi::kpidIsDir);
    const std::optional<mode_t> posix_mode = PosixMode(index);
    const std::optional<timespec> mtime = MTime(index);
    if (BoolProperty(index, abi::kpidIsAnti)) return abi::S_OK;

    const auto parts = SafeComponents(path);
    if (!parts) return Refuse("entry path leaves the output folder: " + path);
    // Without this test the entry's data would be written out as an ordinary file.
    if (posix_mode && S_ISLNK(*posix_mode)) return Refuse("symbolic link entries are not extracted: " + path);

    // A folder entry needs all its components made, a file all but the last: a/b/c makes a and b
    // for a file, and a, b and c for a folder.
    const std::vector<std::string> parents(parts->begin(), parts->end() - (is_dir ? 0 : 1));
    std::filesystem::path dir;
    if (HRESULT hr = MakeDirectories(parents, dir); hr != abi::S_OK) return hr;
    if (is_dir) {
      directories_.push_back({dir, posix_mode ? (*posix_mode & 0777) : 0755, mtime});
      return abi::S_OK;
    }
    const std::filesystem::path file = dir / parts->back();
    // An existing file is emptied and overwritten, but a link in its place makes the open fail. A
    // new file is open to its owner alone until SetOperationResult gives it its mode.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Record("cannot create " + file.string(), HresultFromErrno(errno));
    current_ = new FileOutStream(fd);
    current_mode_ = posix_mode ? (*posix_mode & 0777) : 0644;  // never setuid bits from an archive
    current_mtime_ = mtime;
    current_name_ = path;
    current_->AddRef();  // one for the library, one kept until the item's result
    *out = current_;
    return abi::S_OK;
  }

  HRESULT PrepareOperation(int32_t) override { return abi::S_OK; }

  HRESULT SetOperationResult(int32_t result) override {
    // Null for folders and anti items, which got no stream. Mode and time are set through the
    // descriptor, so they reach the file that was written even if its name has changed.
    if (current_) {
      ::fchmod(current_->fd(), current_mode_);
      if (current_mtime_) {
        const timespec times[2] = {{0, UTIME_OMIT}, *current_mtime_};
        ::futimens(current_->fd(), times);
      }
      const bool written = current_->Finish();
      // Read before Release, which may destroy the stream.
      const int error = current_->error();
      current_->Release();
      current_ = nullptr;
      if (!written) return Record("cannot write " + current_name_, HresultFromErrno(error));
    }
    // Unlike a write error, a bad result is answered with S_OK, so the library can go on to the
    // items after it; extract still throws in the end.
    if (result != abi::kOK && !failed_) {
      failed_ = true;
      message_ = "cannot extract " + current_name_;
      code_ = std::error_code(result, operation_result_category());
    }
    return abi::S_OK;
  }

  // Applies the folders' own modes and times once everything below them is written.
  void FinishDirectories() {
    // Goes backwards so that, where a folder is listed before its subfolders, the deeper ones come
    // first; a parent that lost its search permission would make them unreachable.
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it) {
      ::chmod(it->path.c_str(), it->mode);
      if (it->mtime) {
        const timespec times[2] = {{0, UTIME_OMIT}, *it->mtime};
        ::utimensat(AT_FDCWD, it->path.c_str(), times, 0);
      }
    }
  }

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  const std::error_code& code() const { return code_; }

 private:
  // Gives up the stream of an item whose result never came, as when the extraction breaks off.
  ~ExtractCallback() override {
    if (current_) current_->Release();
  }
  bool Answers(const abi::GUID& iid) const override {
    return iid == abi::IID_IArchiveExtractCallback || iid == abi::IID_IProgress;
  }

  // Later failures do not replace the first, which is the one extract throws.
  HRESULT Record(std::string message, HRESULT hr) {
    if (!failed_) {
      failed_ = true;
      message_ = std::move(message);
      code_ = std::error_code(hr, hresult_category());
    }
    return hr;
  }
  // Returned from GetStream, this code tells the library to stop, so one refused entry ends the
  // extraction.
  HRESULT Refuse(std::string message) { return Record(std::move(message), abi::HresultFromWin32(platform::kErrorInvalidName)); }

  // Creates the folders below the output folder one by one, refusing to pass through anything
  // that is not a real folder (a link planted there would lead outside).
  HRESULT MakeDirectories(const std::vector<std::string>& parts, std::filesystem::path& dir) {
    // With no parts, as for a file at the archive's top level, dir is the output folder itself.
    dir = out_dir_;
    for (const std::string& part : parts) {
      dir /= part;
      struct stat st {};
      if (::lstat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return Refuse("not a folder: " + dir.string());
        continue;
      }
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return Record("cannot create folder " + dir.string(), HresultFromErrno(errno));
    }
    return abi::S_OK;
  }

  // The text is copied out before ClearVariant frees the library's string. A failed call or a
  // value of another type gives an empty text, which SafeComponents refuses as a path.
  std::string StringProperty(uint32_t index, abi::PROPID prop) {
    abi::PROPVARIANT value{};
    std::string text;
    if (archive_->GetProperty(index, prop, &value) == abi::S_OK && value.vt == abi::VT_BSTR)
      text = WideToUtf8(value.bstrVal);
    library_.ClearVariant(value);
    return text;
  }
  bool BoolProperty(uint32_t index, abi::PROPID prop) {
    abi::PROPVARIANT value{};
    const bool yes = archive_->GetProperty(index, prop, &value) == abi::S_OK && value.vt == abi::VT_BOOL &&
                     value.boolVal != 0;
    library_.ClearVariant(value);
    return yes;
  }
  // Prefers the POSIX attribute. Failing that, it takes the upper 16 bits of the Windows
  // attributes if the flag marks them as a Unix mode: 0x81A4 there is octal 100644, a regular file
  // with mode 0644. Without either there is no mode, and GetStream uses its defaults.
  std::optional<mode_t> PosixMode(uint32_t index) {
    abi::PROPVARIANT value{};
    std::optional<mode_t> mode;
    if (archive_->GetProperty(index, abi::kpidPosixAttrib, &value) == abi::S_OK && value.vt == abi::VT_UI4) {
      mode = static_cast<mode_t>(value.ulVal);
    } else {
      // Cleared before it is used again, so that whatever the first call left in it is not leaked.
      library_.ClearVariant(value);
      value = {};
      if (archive_->GetProperty(index, abi::kpidAttrib, &value) == abi::S_OK && value.vt == abi::VT_UI4 &&
          (value.ulVal & abi::kAttributeUnixExtension))
        mode = static_cast<mode_t>(value.ulVal >> 16);
    }
    library_.ClearVariant(value);
    return mode;
  }
  std::optional<timespec> MTime(uint32_t index) {
    abi::PROPVARIANT value{};
    std::optional<timespec> t;
    if (archive_->GetProperty(index, abi::kpidMTime, &value) == abi::S_OK && value.vt == abi::VT_FILETIME) {
      const uint64_t ticks = (static_cast<uint64_t>(value.filetime.high) << 32) | value.filetime.low;
      constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 -> 1970 in 100 ns ticks
      // An earlier time would wrap in the unsigned subtraction, so the entry is treated as having
      // none.
      if (ticks >= kEpochDelta) {
        const uint64_t since = ticks - kEpochDelta;
        // The remainder is in ticks of 100 ns: 15000000 ticks are 1 s and 500000000 ns.
        t = timespec{static_cast<time_t>(since / 10'000'000), static_cast<long>((since % 10'000'000) * 100)};
      }
    }
    library_.ClearVariant(value);
    return t;
  }

  const Bit7zLibrary& library_;
  abi::IInArchive* archive_;
  std::filesystem::path out_dir_;
  // Holds a reference of its own next to the library's, so the descriptor can still be used when
  // the item's result arrives.
  FileOutStream* current_ = nullptr;
  mode_t current_mode_ = 0644;
  std::optional<timespec> current_mtime_;
  std::string current_name_;
  std::vector<PendingDirectory> directories_;
  bool failed_ = false;
  std::string message_;
  std::error_code code_;
};

[[noreturn]] void Fail(const std::string& what, HRESULT hr) {
  throw BitException(what, std::error_code(hr, hresult_category()));
}

}  // namespace

void BitFileExtractor::extract(std::u16string_view archive, std::u16string_view out_dir) const {
  const std::string archive_name = platform::Utf16ToUtf8(archive);
  const auto archive_host = platform::ToHostPath(archive);
  const auto out_host = platform::ToHostPath(out_dir);
  if (!archive_host || !out_host) Fail("invalid path", abi::HresultFromWin32(platform::kErrorInvalidName));

  const int fd = ::open(archive_host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open archive " + archive_name, HresultFromErrno(errno));
  ComRef<FileInStream> stream(new FileInStream(fd));

  // No link on the way to the output folder is followed: the tree lands where the path says.
  if (const uint32_t error = platform::CreateFolders(out_dir); error != 0)
    Fail("cannot create output folder", abi::HresultFromWin32(error));

  abi::IInArchive* raw = nullptr;
  HRESULT hr = library_.CreateObject(format_.clsid, abi::IID_IInArchive, reinterpret_cast<void**>(&raw));
  if (hr != abi::S_OK || !raw) Fail(std::string("no handler for the ") + format_.name + " format", hr ? hr : abi::E_FAIL);
  ComRef<abi::IInArchive> in_archive(raw);

  ComRef<OpenCallback> open_callback(new OpenCallback());
  // Lets the library look for the start of the archive within the first 4 MiB, so data in front of
  // it, such as a self-extractor's program, is accepted.
  const uint64_t max_check_start = 1 << 22;
  hr = in_archive->Open(stream.p, &max_check_start, open_callback.p);
  if (hr != abi::S_OK) {
    // S_FALSE says that the file is not an archive of this format. It counts as a success code, so
    // it is turned into an error before it is thrown.
    Fail("cannot open archive " + archive_name,
         hr == abi::S_FALSE ? abi::HresultFromWin32(platform::kErrorBadFormat) : hr);
  }

  // Declared after in_archive and so destroyed before it, which keeps the callback's borrowed
  // pointer valid.
  ComRef<ExtractCallback> callback(new ExtractCallback(library_, in_archive.p, *out_host));
  // A null list with UINT32_MAX asks for all items, and the 0 asks for extraction and not for a
  // test.
  hr = in_archive->Extract(nullptr, UINT32_MAX, 0, callback.p);
  in_archive->Close();
  // Runs before the errors are looked at, so folders already made get their modes and times after
  // a failure too.
  callback->FinishDirectories();
  if (callback->failed()) throw BitException(callback->message(), callback->code());
  if (hr != abi::S_OK) Fail("cannot extract " + archive_name, hr);
}

}  // namespace bit7z

// Loading the 7-Zip library with dlopen and checking that its objects fit our declarations.
#include "platform/bit7z/bit7z_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "platform/bit7z/bit_exception.h"
#include "platform/ascii_case.h"
#include "platform/digest.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace bit7z {
namespace {

// Loads the 7-Zip library from a file and gives the archive classes its object factory, variant
// clearing and string allocator. The constructor opens the file, compares its hash when one is
// expected, loads it through the same descriptor, and then looks up the exports and asks for the
// interface type. It throws at the first step that fails, so a finished object has its function
// pointers set and the methods call them without a test.
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorBadExeFormat = 193;
constexpr uint32_t kErrorInvalidImageHash = 577;

// Wraps the Win32 code as an HRESULT, so 126 (0x7E) becomes 0x8007007E, for which hresult_category
// has a text.
[[noreturn]] void Fail(const std::string& what, uint32_t win32_error) {
  throw BitException(what, std::error_code(abi::HresultFromWin32(win32_error), hresult_category()));
}

std::string Sha256OfFd(int fd) {
  return platform::FileDigestHex(platform::DigestKind::kSha256, fd, platform::HexCase::kLower).value_or("");
}

}  // namespace

Bit7zLibrary::Bit7zLibrary(std::u16string_view library_path, std::string_view expected_sha256) {
  const auto host = platform::ToHostPath(library_path);
  const std::string name = platform::Utf16ToUtf8(library_path);
  if (!host) Fail("invalid library path " + name, platform::kErrorInvalidName);

  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + name, platform::Win32ErrorFromErrno(errno));
  if (!expected_sha256.empty() && !platform::EqualsIgnoringAsciiCase(Sha256OfFd(fd), expected_sha256)) {
    ::close(fd);
    Fail("the library " + name + " is not the one this program carries", kErrorInvalidImageHash);
  }
  // Loading through the descriptor loads exactly the bytes that were checked.
  handle_ = ::dlopen(fmt::format("/proc/self/fd/{}", fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (!handle_) Fail(fmt::format("cannot load {}: {}", name, ::dlerror()), kErrorModNotFound);

  create_object_ = reinterpret_cast<abi::CreateObjectFn>(::dlsym(handle_, "CreateObject"));
  variant_clear_ = reinterpret_cast<abi::VariantClearFn>(::dlsym(handle_, "VariantClear"));
  sys_alloc_string_ = reinterpret_cast<abi::SysAllocStringFn>(::dlsym(handle_, "SysAllocString"));
  auto get_module_prop = reinterpret_cast<abi::GetModulePropFn>(::dlsym(handle_, "GetModuleProp"));
  // Stays false when an export is absent as well as when the property has another type or value,
  // so these cases end in the same error.
  bool layout_ok = false;
  if (create_object_ && variant_clear_ && sys_alloc_string_ && get_module_prop) {
    abi::PROPVARIANT value{};
    if (get_module_prop(abi::kModulePropInterfaceType, &value) == abi::S_OK) {
      layout_ok = value.vt == abi::VT_UI4 && value.ulVal == abi::kInterfaceTypeNoVirtualDestructor;
    }
    variant_clear_(&value);
  }
  // A constructor that throws gets no destructor call, so the library has to be unloaded here.
  if (!layout_ok) {
    ::dlclose(handle_);
    handle_ = nullptr;
    Fail("the library " + name + " has an object layout this program does not speak", kErrorBadExeFormat);
  }
}

// Objects made by CreateObject run code inside the library, so they must be released before this
// unloads it.
Bit7zLibrary::~Bit7zLibrary() {
  if (handle_) ::dlclose(handle_);
}

abi::HRESULT Bit7zLibrary::CreateObject(const abi::GUID& clsid, const abi::GUID& iid, void** object) const {
  return create_object_(&clsid, &iid, object);
}

void Bit7zLibrary::ClearVariant(abi::PROPVARIANT& value) const { variant_clear_(&value); }

abi::BSTR Bit7zLibrary::AllocString(std::string_view utf8) const {
  // The library's wide characters are code points (wchar_t is 32 bits here).
  std::wstring wide;
  const std::u16string utf16 = platform::Utf8ToUtf16(utf8);
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A surrogate without its partner fails the test and is passed on as it stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    wide.push_back(static_cast<wchar_t>(cp));
  }
  return sys_alloc_string_(wide.c_str());
}

}  // namespace bit7z

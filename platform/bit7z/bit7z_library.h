// The 7-Zip library, loaded from the file the installer wrote out ("7za.dll"), as the archive
// kit's library object: loaded on construction, released on destruction.
#pragma once

#include <string>
#include <string_view>

#include "platform/bit7z/seven_zip_abi.h"

namespace bit7z {

class Bit7zLibrary {
 public:
  // Loads the library at a Windows path. With an expected SHA-256 (hex), the file is hashed
  // first and the very file that was hashed is the one loaded. Throws BitException when the
  // file is missing, differs from its hash, cannot be loaded or has an object layout other
  // than the one our declarations describe.
  explicit Bit7zLibrary(std::u16string_view library_path, std::string_view expected_sha256 = {});
  ~Bit7zLibrary();

  Bit7zLibrary(const Bit7zLibrary&) = delete;
  Bit7zLibrary& operator=(const Bit7zLibrary&) = delete;

  abi::HRESULT CreateObject(const abi::GUID& clsid, const abi::GUID& iid, void** object) const;
  void ClearVariant(abi::PROPVARIANT& value) const;
  // A string of the library's own allocator (the library frees it), from UTF-8.
  abi::BSTR AllocString(std::string_view utf8) const;

 private:
  void* handle_ = nullptr;
  abi::CreateObjectFn create_object_ = nullptr;
  abi::VariantClearFn variant_clear_ = nullptr;
  abi::SysAllocStringFn sys_alloc_string_ = nullptr;
};

}  // namespace bit7z

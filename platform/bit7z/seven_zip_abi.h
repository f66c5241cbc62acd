// Our declarations of the 7-Zip library's binary interface (COM-style objects, property
// variants, interface ids), written from its documented layout; nothing of its headers is used.
#pragma once

#include <cstdint>

namespace bit7z::abi {

using HRESULT = int32_t;  // the library's HRESULT is 32 bits on every platform
using ULONG = uint32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;  // on this platform the library's strings are wchar_t (UTF-32)

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr HRESULT HresultFromWin32(uint32_t error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// Interface ids follow one pattern: 23170F69-40C1-278A-0000-00gg00ii0000.
constexpr GUID InterfaceId(uint8_t group, uint8_t id) {
  return GUID{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, 0, 0}};
}

inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
inline constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
inline constexpr GUID IID_IOutStream = InterfaceId(0x03, 0x04);
inline constexpr GUID IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
inline constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);
inline constexpr GUID IID_IArchiveUpdateCallback = InterfaceId(0x06, 0x80);
inline constexpr GUID IID_IOutArchive = InterfaceId(0x06, 0xA0);

// The 7z format handler: 23170F69-40C1-278A-1000-000110070000.
inline constexpr GUID CLSID_Format7z{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

// Item properties.
inline constexpr PROPID kpidPath = 3;
inline constexpr PROPID kpidIsDir = 6;
inline constexpr PROPID kpidSize = 7;
inline constexpr PROPID kpidAttrib = 9;
inline constexpr PROPID kpidCTime = 10;
inline constexpr PROPID kpidATime = 11;
inline constexpr PROPID kpidMTime = 12;
inline constexpr PROPID kpidIsAnti = 21;
inline constexpr PROPID kpidPosixAttrib = 53;
inline constexpr PROPID kpidSymLink = 54;

// Module properties (GetModuleProp).
inline constexpr PROPID kModulePropInterfaceType = 0;
inline constexpr uint32_t kInterfaceTypeNoVirtualDestructor = 0;

// The high 16 bits of a Windows attribute word hold a POSIX mode when this bit is set.
inline constexpr uint32_t kAttributeUnixExtension = 0x8000;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;

enum AskMode : int32_t { kExtract = 0, kTest = 1, kSkip = 2 };
enum OperationResult : int32_t { kOK = 0 };

enum VarType : VARTYPE { VT_EMPTY = 0, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19, VT_UI8 = 21, VT_FILETIME = 64 };

struct FILETIME {
  uint32_t low;
  uint32_t high;
};

struct PROPVARIANT {
  VARTYPE vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    int16_t boolVal;  // VARIANT_BOOL: -1 true, 0 false
    uint32_t ulVal;
    uint64_t uhVal;
    BSTR bstrVal;
    FILETIME filetime;
  };
};

// The layout the library uses for IUnknown when it reports no virtual destructor.
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

struct IOutStream : ISequentialOutStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(uint64_t total) = 0;
  virtual HRESULT SetCompleted(const uint64_t* complete) = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t ask_mode) = 0;
  virtual HRESULT PrepareOperation(int32_t ask_mode) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;
};

struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const uint64_t* max_check_start, IArchiveOpenCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID prop, PROPVARIANT* value) = 0;
  virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t test_mode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(PROPID prop, PROPVARIANT* value) = 0;
  virtual HRESULT GetNumberOfProperties(uint32_t* count) = 0;
  virtual HRESULT GetPropertyInfo(uint32_t index, BSTR* name, PROPID* prop, VARTYPE* type) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(uint32_t* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(uint32_t index, BSTR* name, PROPID* prop, VARTYPE* type) = 0;
};

// What the library asks of the caller while it writes an archive: per item whether its data
// and properties are new (index_in_archive UINT32_MAX for an item of no earlier archive), the
// item's properties, its data, and the item's result.
struct IArchiveUpdateCallback : IProgress {
  virtual HRESULT GetUpdateItemInfo(uint32_t index, int32_t* new_data, int32_t* new_props,
                                    uint32_t* index_in_archive) = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID prop, PROPVARIANT* value) = 0;
  virtual HRESULT GetStream(uint32_t index, ISequentialInStream** stream) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;
};

struct IOutArchive : IUnknown {
  virtual HRESULT UpdateItems(ISequentialOutStream* out, uint32_t count, IArchiveUpdateCallback* callback) = 0;
  virtual HRESULT GetFileTimeType(uint32_t* type) = 0;
};

// Exported functions.
using CreateObjectFn = HRESULT (*)(const GUID* clsid, const GUID* iid, void** object);
using GetModulePropFn = HRESULT (*)(PROPID prop, PROPVARIANT* value);
using VariantClearFn = HRESULT (*)(PROPVARIANT* value);
// The library frees the strings of the properties we hand it, so they come from its allocator.
using SysAllocStringFn = BSTR (*)(const wchar_t* text);

}  // namespace bit7z::abi

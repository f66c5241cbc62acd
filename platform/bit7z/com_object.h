// The COM-style objects the archive kit hands the 7-Zip library: reference counting as the
// library expects it, a scope-bound reference, and file streams over host descriptors.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/bit7z/seven_zip_abi.h"
#include "platform/win32_error.h"

namespace bit7z::detail {

inline abi::HRESULT HresultFromErrno(int err) { return abi::HresultFromWin32(platform::Win32ErrorFromErrno(err)); }

// The streams' Seek: origin 0 start, 1 current, 2 end.
inline abi::HRESULT SeekFile(int fd, int64_t offset, uint32_t origin, uint64_t* new_position) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin > 2) return abi::E_INVALIDARG;
  const off_t pos = ::lseek(fd, offset, kWhence[origin]);
  if (pos < 0) return HresultFromErrno(errno);
  if (new_position) *new_position = static_cast<uint64_t>(pos);
  return abi::S_OK;
}

// Each object deletes itself when the last reference goes; the library may hold references
// from its own coder threads, hence the atomic count.
template <typename Interface>
class ComObject : public Interface {
 public:
  abi::HRESULT QueryInterface(const abi::GUID& iid, void** object) override {
    if (iid == abi::IID_IUnknown || Answers(iid)) {
      *object = this;
      this->AddRef();
      return abi::S_OK;
    }
    *object = nullptr;
    return abi::E_NOINTERFACE;
  }
  abi::ULONG AddRef() override { return ++refs_; }
  abi::ULONG Release() override {
    const abi::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;
  virtual bool Answers(const abi::GUID& iid) const = 0;

 private:
  std::atomic<abi::ULONG> refs_{1};
};

// Releases one reference at scope end.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  explicit ComRef(T* object) : p(object) {}
  ~ComRef() {
    if (p) p->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return p; }
};

// Reads a file from an open descriptor, which it owns. With a limit, reads stop after that many
// bytes, so a file that grows while it is read gives the size it was announced with.
class FileInStream final : public ComObject<abi::IInStream> {
 public:
  explicit FileInStream(int fd, uint64_t limit = UINT64_MAX) : fd_(fd), limit_(limit) {}
  abi::HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    if (processed) *processed = 0;
    if (position_ >= limit_) return abi::S_OK;
    if (size > limit_ - position_) size = static_cast<uint32_t>(limit_ - position_);
    ssize_t n;
    do n = ::read(fd_, data, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) return HresultFromErrno(errno);
    position_ += static_cast<uint64_t>(n);
    if (processed) *processed = static_cast<uint32_t>(n);
    return abi::S_OK;
  }
  abi::HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override {
    const abi::HRESULT hr = SeekFile(fd_, offset, origin, &position_);
    if (hr == abi::S_OK && new_position) *new_position = position_;
    return hr;
  }

 private:
  ~FileInStream() override { ::close(fd_); }
  bool Answers(const abi::GUID& iid) const override {
    return iid == abi::IID_IInStream || iid == abi::IID_ISequentialInStream;
  }
  int fd_;
  uint64_t limit_;
  uint64_t position_ = 0;
};

// Writes a file through an open descriptor, which it owns. A seekable stream (the archive being
// written) also answers IOutStream; the extracted files are written front to back only.
class FileOutStream final : public ComObject<abi::IOutStream> {
 public:
  explicit FileOutStream(int fd, bool seekable = false) : fd_(fd), seekable_(seekable) {}
  abi::HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    if (processed) *processed = 0;
    const char* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, p + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return HresultFromErrno(error_);
      }
      done += static_cast<uint32_t>(n);
    }
    if (processed) *processed = done;
    return abi::S_OK;
  }
  abi::HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override {
    return SeekFile(fd_, offset, origin, new_position);
  }
  abi::HRESULT SetSize(uint64_t size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? abi::S_OK : HresultFromErrno(errno);
  }
  int fd() const { return fd_; }
  int error() const { return error_; }
  // Closes the file; false when a write or the close failed.
  bool Finish() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && error_ == 0) error_ = errno;
    return error_ == 0;
  }

 private:
  ~FileOutStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Answers(const abi::GUID& iid) const override {
    return iid == abi::IID_ISequentialOutStream || (seekable_ && iid == abi::IID_IOutStream);
  }
  int fd_;
  bool seekable_;
  int error_ = 0;
};

}  // namespace bit7z::detail

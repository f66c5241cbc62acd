// MD5 digests as 32 upper-case hex digits: of a buffer (the install JSON) and of a file (the
// component archives), the file streamed in 64 KiB blocks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Streaming MD5; Final gives the 16 digest bytes and leaves the context reset.
class Md5Context {
 public:
  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  void Update(const void* data, size_t size);
  std::string Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Md5Hex(std::string_view bytes);

// "null" when the file cannot be opened or read to its end (a folder, a read error).
std::string Md5FileHex(std::u16string_view path);

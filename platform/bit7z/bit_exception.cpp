// Error categories of the archive kit.
#include "platform/bit7z/bit_exception.h"

#include <fmt/format.h>

namespace bit7z {
namespace {

// Turns the two kinds of library codes into the texts that BitException appends to its message.
// Each category is one static object handed out by reference, because std::error_code compares
// categories by address, so the same number in the two categories is two different errors. Codes
// without a text of their own are printed as numbers.
class HresultCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "hresult"; }
  std::string message(int value) const override {
    // Failing HRESULTs are negative as an int, so the value is compared as unsigned: -2147024784
    // is 0x80070070, disk full.
    switch (static_cast<uint32_t>(value)) {
      case 0x80004001: return "not implemented";
      case 0x80004002: return "no such interface";
      case 0x80004004: return "operation aborted";
      case 0x80004005: return "unspecified failure";
      case 0x80070057: return "invalid argument";
      case 0x8007000E: return "out of memory";
      case 0x8007007B: return "entry name not allowed";
      case 0x8007007E: return "library not found or not loadable";
      case 0x800700C1: return "library of an unsupported kind";
      case 0x80070241: return "library does not match its expected hash";
      case 0x80070002: return "file not found";
      case 0x80070005: return "access denied";
      case 0x80070070: return "disk full";
      default: return fmt::format("HRESULT 0x{:08X}", static_cast<uint32_t>(value));
    }
  }
};

class OperationResultCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "7z operation"; }
  std::string message(int value) const override {
    switch (value) {
      case 1: return "unsupported method";
      case 2: return "data error";
      case 3: return "CRC error";
      case 4: return "data unavailable";
      case 5: return "unexpected end of data";
      case 6: return "data after the end";
      case 7: return "not an archive";
      case 8: return "headers error";
      case 9: return "wrong password";
      default: return fmt::format("operation result {}", value);
    }
  }
};

}  // namespace

// The object is built on the first call, which the language makes thread-safe, so initialisers of
// other files can use it too.
const std::error_category& hresult_category() noexcept {
  static const HresultCategory category;
  return category;
}

const std::error_category& operation_result_category() noexcept {
  static const OperationResultCategory category;
  return category;
}

}  // namespace bit7z

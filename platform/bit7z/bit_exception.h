// The archive kit's one error type: an error code (value and category) and a text.
// Library failures carry the library's HRESULT; per-item failures its operation result.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bit7z {

// HRESULTs of the 7-Zip library, or Win32 errors wrapped as HRESULTs for our own file work.
const std::error_category& hresult_category() noexcept;
// The library's per-item operation results (data error, CRC error, unexpected end, ...).
const std::error_category& operation_result_category() noexcept;

class BitException : public std::runtime_error {
 public:
  BitException(const std::string& message, std::error_code code)
      : std::runtime_error(message + " (" + code.message() + ")"), code_(code) {}

  const std::error_code& code() const noexcept { return code_; }

 private:
  std::error_code code_;
};

}  // namespace bit7z

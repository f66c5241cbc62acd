// The clipboard code's error and clean-up types: a failed step throws ClipboardException, and
// the guard closes the clipboard and frees the memory block on every way out.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/clipboard.h"

namespace base::clipboard {

class ClipboardException : public std::exception {
 public:
  ClipboardException(std::string message, int32_t error_code)
      : message_(std::move(message)), error_code_(error_code) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int32_t error_code() const { return error_code_; }

 private:
  std::string message_;
  int32_t error_code_;
};

}  // namespace base::clipboard

// Set `opened` once the clipboard is open; clear `memory` once SetClipboardData has taken it.
struct ClipboardGuard {
  bool opened = false;
  platform::GlobalHandle memory = nullptr;

  ClipboardGuard() = default;
  ClipboardGuard(const ClipboardGuard&) = delete;
  ClipboardGuard& operator=(const ClipboardGuard&) = delete;
  ~ClipboardGuard() {
    if (opened) platform::CloseClipboard();
    if (memory) platform::GlobalFree(memory);
  }
};

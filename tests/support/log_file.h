// The installer's log file as a test sees it: started once per test process, read while it
// grows, so a test can wait for the line a failure path writes.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/logger.h"
#include "platform/win_path.h"

namespace testing_support {

inline void StartInstallerLog() { Logger::Instance().Start("velmora_install", std::ios::app); }

inline std::string LogText() {
  const auto file = platform::ToHostPath(Logger::Instance().LogFilePath());
  if (!file) return {};
  std::ifstream in(*file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log's text once it holds `needle` (the writer thread flushes each line), or what it holds
// after the time-out.
inline std::string WaitForLog(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text = LogText();
  while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = LogText();
  }
  return text;
}

}  // namespace testing_support

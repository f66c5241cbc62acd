// A velmora-ipc peer that listens as a client type of the product family in another process and
// hands the test each packet that reaches it (one JSON text a line) as it arrives.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/test_root.h"

namespace testing_support {

class IpcListener {
 public:
  // Starts the peer and returns once its type shows itself online. The peer ends after `quiet`
  // without a packet, or after `count` packets (0: any number).
  IpcListener(const std::string& type, std::chrono::milliseconds quiet, int count = 0) {
    pipe_ = popen((Tool() + " listen --as " + type + " --count " + std::to_string(count) + " --timeout " +
                   std::to_string(quiet.count()) + " 2>/dev/null")
                      .c_str(),
                  "r");
    for (int i = 0; i < 200 && std::system((Tool() + " online " + type + " >/dev/null 2>&1").c_str()) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~IpcListener() {
    if (pipe_) pclose(pipe_);
  }
  IpcListener(const IpcListener&) = delete;
  IpcListener& operator=(const IpcListener&) = delete;

  // Reads packets until one holds the text; false when the peer ended first.
  bool WaitFor(std::string_view needle) {
    for (std::string line; ReadLine(line);)
      if (line.find(needle) != std::string::npos) return true;
    return false;
  }

  // Every packet printed from the start up to the peer's end (waits for that end).
  std::string Output() {
    for (std::string line; ReadLine(line);) {
    }
    return seen_;
  }

 private:
  static std::string Tool() { return (BuildDir() / "bin" / "velmora-ipc").string(); }

  bool ReadLine(std::string& line) {
    line.clear();
    char buffer[4096];
    while (pipe_ && std::fgets(buffer, sizeof buffer, pipe_)) {
      line += buffer;
      if (!line.empty() && line.back() == '\n') break;
    }
    seen_ += line;
    return !line.empty();
  }

  FILE* pipe_ = nullptr;
  std::string seen_;
};

}  // namespace testing_support

// Raw channel commands of velmora-ipc: send one message, print the messages that arrive.
#pragma once

#include <string>
#include <vector>

namespace velmora_ipc {

// "send [--global] [--hex] CHANNEL DATA" and "recv [--global] [--hex] [--timeout MS] [--count N] CHANNEL".
// The exit code: 0 done, 1 failed (nothing sent, nothing received), 2 bad usage.
int RunSend(const std::vector<std::string>& args);
int RunRecv(const std::vector<std::string>& args);

}  // namespace velmora_ipc

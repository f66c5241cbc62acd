// Packet commands of velmora-ipc: whether a client type is online, send a packet to a type,
// listen as a type and print what arrives, ask a query and print the answer.
#pragma once

#include <string>
#include <vector>

namespace velmora_ipc {

// Exit codes: 0 done, 1 failed (offline, not sent, no answer), 2 bad usage.
int RunOnline(const std::vector<std::string>& args);
int RunPacket(const std::vector<std::string>& args);
int RunListen(const std::vector<std::string>& args);
int RunQuery(const std::vector<std::string>& args);

}  // namespace velmora_ipc

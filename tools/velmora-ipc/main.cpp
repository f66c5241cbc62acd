// velmora-ipc: talk to the product's processes over their shared-memory channels.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/velmora-ipc/raw_commands.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: velmora-ipc COMMAND ...\n"
               "  send [--global] [--hex] CHANNEL DATA          send one raw message\n"
               "  recv [--global] [--hex] [--timeout MS] [--count N] CHANNEL\n"
               "                                                print raw messages as they arrive (N 0: all)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "send") return velmora_ipc::RunSend(args);
  if (command == "recv") return velmora_ipc::RunRecv(args);
  Usage();
  return 2;
}

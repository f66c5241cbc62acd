// velmora-ipc: talk to the product's processes over their shared-memory channels.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/velmora-ipc/packet_commands.h"
#include "tools/velmora-ipc/raw_commands.h"

namespace {

// Passes the arguments after the command word to one of six velmora_ipc functions, whose return
// value becomes the exit code. With no command or an unknown one, the usage text goes to standard
// error and the exit code is 2.
void Usage() {
  std::fprintf(stderr,
               "usage: velmora-ipc COMMAND ...\n"
               "  send [--global] [--hex] CHANNEL DATA          send one raw message\n"
               "  recv [--global] [--hex] [--timeout MS] [--count N] CHANNEL\n"
               "                                                print raw messages as they arrive (N 0: all)\n"
               "  online TYPE                                   whether a client type shows itself online\n"
               "  packet --to TYPE --msg ID [--data JSON] [--from TYPE] [--global|--local] [--self]\n"
               "                                                send one packet to a client type\n"
               "  listen --as TYPE [--count N] [--timeout MS]   listen as a client type, print each packet\n"
               "  query --to TYPE --id QUERY_ID [--data JSON] [--timeout MS] [--global|--local]\n"
               "                                                ask a query, print its status and answer\n"
               "TYPE is a client-type number (10008) or name (Installer).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string command = argv[1];
  // For "send --hex C 00" this holds "--hex", "C" and "00"; each command parses its own options.
  // The check above guarantees an argc of at least 2, without which argv + 2 would lie past the
  // end.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "send") return velmora_ipc::RunSend(args);
  if (command == "recv") return velmora_ipc::RunRecv(args);
  if (command == "online") return velmora_ipc::RunOnline(args);
  if (command == "packet") return velmora_ipc::RunPacket(args);
  if (command == "listen") return velmora_ipc::RunListen(args);
  if (command == "query") return velmora_ipc::RunQuery(args);
  // Names must match exactly, so "Send" ends up here too.
  Usage();
  return 2;
}

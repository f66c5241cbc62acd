// velmora_crash_child CASE: starts the installer's log, installs the crash handler as start-up
// does, and crashes in the named way ("null-write", "stack-overflow", "bus-error",
// "illegal-instruction", "divide-by-zero", "abort"), without leaving a core file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnosis/crash_handler.h"
#include "foundation/logger.h"

namespace {

volatile int g_sink;
volatile int g_forever = 1;

// Recursion that the compiler cannot turn into a loop, and that ends only by running out of stack.
int Overflow(int depth) {
  volatile char frame[4096];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  if (!g_forever) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

void BusError(const char* file) {
  const int fd = ::open(file, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) std::_Exit(2);
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::_Exit(2);
  g_sink = page[0];  // the page no longer has a file behind it
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string how = argv[1];
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  Logger::Instance().Start("velmora_install", std::ios::app);
  InstallCrashHandler();
  if (how == "null-write") *static_cast<volatile int*>(nullptr) = 1;
  if (how == "stack-overflow") g_sink = Overflow(0);
  if (how == "bus-error") BusError(argc > 2 ? argv[2] : "mapped");
  if (how == "illegal-instruction") __builtin_trap();
  if (how == "divide-by-zero") {
    volatile int zero = 0, numerator = 7;  // both read at run time, so the division is done
    g_sink = numerator / zero;
  }
  if (how == "abort") std::abort();
  return 3;
}

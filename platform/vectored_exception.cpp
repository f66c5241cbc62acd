// Fatal signals turned into the exception records Windows gives its vectored handlers.
#include "platform/vectored_exception.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

constexpr int kMaxHandlers = 16;
std::atomic<VectoredExceptionHandler> g_handlers[kMaxHandlers];
std::mutex g_register_mutex;

uint32_t CodeOf(int signal_number, int code) {
  switch (signal_number) {
    case SIGILL: return kExceptionIllegalInstruction;
    case SIGFPE: return code == FPE_INTDIV ? kExceptionIntDivideByZero : kExceptionFloatInvalidOperation;
    case SIGBUS: return kExceptionInPageError;
    case SIGABRT: return kExceptionStackBufferOverrun;
    default: return kExceptionAccessViolation;
  }
}

void OnFatalSignal(int signal_number, siginfo_t* info, void* context) {
  // The default action comes back first: a fault inside a handler then ends the process at once
  // instead of calling the handlers again.
  ::signal(signal_number, SIG_DFL);
  ExceptionRecord record{CodeOf(signal_number, info->si_code), info->si_addr};
#if defined(__x86_64__)
  record.exception_address = reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
  ExceptionPointers pointers{&record, context};
  for (auto& slot : g_handlers) {
    const VectoredExceptionHandler handler = slot.load();
    if (handler && handler(&pointers) != kExceptionContinueSearch) break;
  }
  // Continue the search: the signal's default action ends the process.
  ::raise(signal_number);
}

}  // namespace

void AddVectoredExceptionHandler(uint32_t first, VectoredExceptionHandler handler) {
  std::lock_guard lock(g_register_mutex);
  int count = 0;
  while (count < kMaxHandlers && g_handlers[count].load()) ++count;
  if (count == kMaxHandlers) return;
  if (first) {
    for (int i = count; i > 0; --i) g_handlers[i] = g_handlers[i - 1].load();
    g_handlers[0] = handler;
  } else {
    g_handlers[count] = handler;
  }
  if (count == 0) {
    // The stack lives as long as the process: the thread may fault at any time until it ends.
    constexpr size_t kStackSize = 256 * 1024;
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack != MAP_FAILED) {
      stack_t alternate{};
      alternate.ss_sp = stack;
      alternate.ss_size = kStackSize;
      ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(s, &action, nullptr);
  }
}

}  // namespace platform

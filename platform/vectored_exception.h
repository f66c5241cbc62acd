// Vectored exception handlers: called, in order, when the process meets a fatal fault (a bad
// memory access, an illegal instruction, an arithmetic fault, an abort), before the fault ends it.
// They run inside a signal handler: a handler may make async-signal-safe calls only.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionInPageError = 0xC0000006;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094;
inline constexpr uint32_t kExceptionFloatInvalidOperation = 0xC0000090;
inline constexpr uint32_t kExceptionStackBufferOverrun = 0xC0000409;  // what an abort raises

struct ExceptionRecord {
  uint32_t exception_code = 0;
  const void* exception_address = nullptr;  // the faulting instruction
};

struct ExceptionPointers {
  ExceptionRecord* exception_record = nullptr;
  void* context_record = nullptr;
};

inline constexpr long kExceptionContinueSearch = 0;

using VectoredExceptionHandler = long (*)(ExceptionPointers*);

// first != 0 puts the handler before those registered earlier, else after them. Handlers are
// never removed; once every handler has answered "continue search" the signal's default action
// is restored and the signal raised again, so the process ends by it as it would without them
// (with a core where the system keeps them). The first registration also gives the calling
// thread an alternate signal stack, so a stack overflow there still reaches the handlers.
void AddVectoredExceptionHandler(uint32_t first, VectoredExceptionHandler handler);

}  // namespace platform

// The crash line, formatted into a stack buffer by hand: no allocation, no lock, no stream.
#include "diagnosis/crash_handler.h"

#include <cstddef>
#include <cstdint>

#include "foundation/logger.h"
#include "platform/fault_log.h"
#include "platform/thread_ids.h"
#include "platform/win_path.h"

namespace {

// A fixed buffer that drops what does not fit.
struct LineBuffer {
  char text[256];
  size_t size = 0;

  void Put(char c) {
    // The bound holds size at 256 or less, so a long line loses its end instead of writing past
    // the array. No NUL is stored; WriteFaultLog gets the length beside the text.
    if (size < sizeof text) text[size++] = c;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  // Digits come out lowest first, so they are stored and then put in reverse, after any zeros
  // needed to reach min_digits: 7 with two digits gives "07". Twenty places hold the largest
  // 64-bit value.
  void Decimal(uint64_t value, int min_digits = 1) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < min_digits; ++i) Put('0');
    while (n > 0) Put(digits[--n]);
  }
  void Hex(uintptr_t value) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    Put("0x");
    while (n > 0) Put(digits[--n]);
  }
};

// Filled by InstallCrashHandler before it registers the handler, so the handler only reads a
// stored number during a fault.
uint32_t g_process_id = 0;

}  // namespace

long ExceptionHandler(platform::ExceptionPointers* pointers) {
  // Without pointers or a record the line is still written, with code 0 and address 0x0.
  const platform::ExceptionRecord* record = pointers ? pointers->exception_record : nullptr;
  // The log's prefix "[MM-DD hh:mm:ss.mmm] [pid.tid][function]: ".
  const platform::FaultTime t = platform::FaultTimeNow();
  LineBuffer line;
  line.Put('[');
  line.Decimal(t.month, 2);
  line.Put('-');
  line.Decimal(t.day, 2);
  line.Put(' ');
  line.Decimal(t.hour, 2);
  line.Put(':');
  line.Decimal(t.minute, 2);
  line.Put(':');
  line.Decimal(t.second, 2);
  line.Put('.');
  line.Decimal(t.millisecond, 3);
  line.Put("] [");
  line.Decimal(g_process_id);
  line.Put('.');
  line.Decimal(platform::CurrentThreadId());
  line.Put("][ExceptionHandler]: Crash!!!, exception code: ");
  line.Decimal(record ? record->exception_code : 0);
  line.Put(", exception address: ");
  line.Hex(reinterpret_cast<uintptr_t>(record ? record->exception_address : nullptr));
  line.Put('\n');
  platform::WriteFaultLog(line.text, line.size);
  return platform::kExceptionContinueSearch;
}

void InstallCrashHandler() {
  g_process_id = platform::CurrentProcessId();
  // The file is opened before the handler is registered, so an early fault finds it ready. If the
  // path has no host form, the handler is registered all the same.
  if (const auto host = platform::ToHostPath(Logger::Instance().LogFilePath())) platform::OpenFaultLog(*host);
  platform::AddVectoredExceptionHandler(0, ExceptionHandler);
}

// The crash line in the log; the crash report itself comes with the diagnosis.
#include "diagnosis/crash_handler.h"

#include <fmt/format.h>

#include "foundation/logger.h"

long ExceptionHandler(platform::ExceptionPointers* pointers) {
  const platform::ExceptionRecord* record = pointers ? pointers->exception_record : nullptr;
  VLOG("Crash!!!, exception code: {}, exception address: {}", record ? record->exception_code : 0,
       fmt::ptr(record ? record->exception_address : nullptr));
  return platform::kExceptionContinueSearch;
}

// Vectored handlers see a fault in their order, and the fault still ends the process.
#include "platform/vectored_exception.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

long First(platform::ExceptionPointers* p) {
  if (p->exception_record->exception_code == platform::kExceptionAccessViolation) (void)!write(2, "first ", 6);
  return platform::kExceptionContinueSearch;
}

long Last(platform::ExceptionPointers*) {
  (void)!write(2, "last", 4);
  return platform::kExceptionContinueSearch;
}

void Fault() {
  platform::AddVectoredExceptionHandler(0, Last);
  platform::AddVectoredExceptionHandler(1, First);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(VectoredExceptionDeathTest, HandlersRunInOrderThenTheFaultEndsTheProcess) {
  EXPECT_EXIT(Fault(), ::testing::KilledBySignal(SIGSEGV), "first last");
}

}  // namespace

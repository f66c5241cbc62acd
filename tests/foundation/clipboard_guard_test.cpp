// A clipboard write in the way the diagnosis note is put there: every failed step throws, and the
// guard leaves the clipboard closed and no block behind, whatever step failed.
#include "foundation/clipboard_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/win32_error.h"
#include "tests/support/test_root.h"

namespace {

using base::clipboard::ClipboardException;

void Fail(const char* what) { throw ClipboardException(what, static_cast<int32_t>(platform::GetLastError())); }

void CopyText(const std::string& text, unsigned format = platform::kClipboardText) {
  ClipboardGuard guard;
  if (!platform::OpenClipboard()) Fail("OpenClipboard fail");
  guard.opened = true;
  if (!platform::EmptyClipboard()) Fail("EmptyClipboard fail");
  guard.memory = platform::GlobalAlloc(text.size() + 1);
  if (!guard.memory) Fail("GlobalAlloc fail");
  std::memcpy(platform::GlobalLock(guard.memory), text.c_str(), text.size() + 1);
  platform::GlobalUnlock(guard.memory);
  if (!platform::SetClipboardData(format, guard.memory)) Fail("SetClipboardData fail");
  guard.memory = nullptr;
}

// Whether another process can open the clipboard now.
bool OthersCanOpen() {
  const pid_t pid = fork();
  if (pid == 0) std::_Exit(platform::OpenClipboard() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process holding the clipboard open until the object ends.
class OtherHolder {
 public:
  OtherHolder() {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(release[1]);
      const char opened = platform::OpenClipboard() ? 1 : 0;
      (void)!write(ready[1], &opened, 1);
      char c;
      (void)!read(release[0], &c, 1);  // until the parent closes its end
      std::_Exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char opened = 0;
    EXPECT_EQ(read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, 1);
    close(ready[0]);
  }
  ~OtherHolder() {
    close(release_);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(ClipboardGuard, PutsTheTextAndClosesTheClipboard) {
  CopyText("Diagnosis Path: logs/1/x.7z\nChannel Id: 7\n0");
  EXPECT_EQ(platform::ClipboardData(platform::kClipboardText), "Diagnosis Path: logs/1/x.7z\nChannel Id: 7\n0");
  EXPECT_TRUE(OthersCanOpen());
  CopyText("second");
  EXPECT_EQ(platform::ClipboardData(platform::kClipboardText), "second");
}

TEST(ClipboardGuard, ThrowsWithTheErrorWhenAnotherProcessHoldsIt) {
  CopyText("before");
  {
    OtherHolder holder;
    try {
      CopyText("lost");
      FAIL() << "the clipboard opened while another process held it";
    } catch (const ClipboardException& e) {
      EXPECT_STREQ(e.what(), "OpenClipboard fail");
      EXPECT_EQ(e.error_code(), static_cast<int32_t>(platform::kErrorAccessDenied));
      const ClipboardException copy = e;
      EXPECT_STREQ(copy.what(), "OpenClipboard fail");
      EXPECT_EQ(copy.error_code(), e.error_code());
    }
  }
  EXPECT_EQ(platform::ClipboardData(platform::kClipboardText), "before");
  EXPECT_TRUE(OthersCanOpen());
}

TEST(ClipboardGuard, ClosesAndFreesWhenALaterStepFails) {
  // Format 0 is refused after the block was made: the guard must close and free it.
  EXPECT_THROW(CopyText("x", 0), ClipboardException);
  EXPECT_TRUE(OthersCanOpen());
  EXPECT_FALSE(platform::EmptyClipboard());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorClipboardNotOpen);
}

}  // namespace

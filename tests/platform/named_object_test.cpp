// Named objects under kobj/: lifetime, namespaces, file modes, names that try to escape, the
// elevation rule for Global sections, abandoned mutexes and cross-process semaphores.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/file_mapping.h"
#include "platform/machine_root.h"
#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"
#include "platform/win32_error.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ForkChild;
using testing_support::Signal;
using testing_support::WaitChild;

// Counts regular files only, so the namespace folders that stay behind do not matter. Before the
// first object there may be no kobj folder, which counts as zero.
size_t CountObjectFiles() {
  const fs::path kobj = platform::MachineRoot() / "kobj";
  if (!fs::exists(kobj)) return 0;
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(kobj))
    if (e.is_regular_file()) ++n;
  return n;
}

class NamedObjects : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the root is set up anew each time and the
  // tests can expect exact file counts.
  testing_support::ScopedMachineRoot root_;
};

TEST_F(NamedObjects, SectionIsSharedAndDiesWithItsLastHolder) {
  // The 100 bytes are rounded up to one page. The second caller asks for three pages but gets the
  // existing section with its one page, so callers must go by view_size and not by what they asked
  // for.
  auto a = platform::FileMapping::Create(u"Local\\seg", 100);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->already_existed());
  EXPECT_EQ(a->view_size(), platform::PageSize());
  auto b = platform::FileMapping::Create(u"seg", 3 * platform::PageSize());  // no prefix: Local
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->already_existed());
  EXPECT_EQ(b->view_size(), platform::PageSize());  // the first creator's size
  // Seven bytes: the six letters and the closing NUL that the string comparison needs.
  std::memcpy(a->view(), "shared", 7);
  EXPECT_STREQ(static_cast<const char*>(b->view()), "shared");
  EXPECT_EQ(CountObjectFiles(), 1u);
  // The file stays while b holds the section and goes with the last holder. The next creation
  // under the name then starts with zeroed memory instead of the old text.
  a.reset();
  EXPECT_EQ(CountObjectFiles(), 1u);
  b.reset();
  EXPECT_EQ(CountObjectFiles(), 0u);
  auto c = platform::FileMapping::Create(u"seg", 100);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->already_existed());
  EXPECT_EQ(static_cast<const char*>(c->view())[0], 0);
}

TEST_F(NamedObjects, ClosingTogetherInTwoProcessesLeavesNoFile) {
  // The overlap depends on timing, so it is tried 20 times with a new child each.
  for (int round = 0; round < 20; ++round) {
    auto mine = platform::NamedMutex::Create(u"race");
    ASSERT_TRUE(mine);
    Signal ready;
    const pid_t child = ForkChild([&] {
      auto theirs = platform::NamedMutex::Create(u"race");
      // Sent even when the creation failed, so that the parent does not wait for it in vain; the
      // failure travels in the exit code.
      ready.Notify();
      return theirs ? 0 : 1;  // closes as it exits, while the parent closes too
    });
    // From here both processes hold the mutex. The parent lets go while the child exits, and
    // whichever is last has to remove the file.
    ready.Wait();
    mine.reset();
    ASSERT_EQ(WaitChild(child), 0);
    ASSERT_EQ(CountObjectFiles(), 0u) << "round " << round;
  }
}

// SIGKILL runs no destructors, so the child cannot clean up. Whoever comes next has to see that
// nobody holds the section any more.
TEST_F(NamedObjects, CrashedLastHolderLeavesNoStaleState) {
  const pid_t child = ForkChild([] {
    auto m = platform::FileMapping::Create(u"Local\\stale", 64);
    std::memcpy(m->view(), "old", 4);
    ::raise(SIGKILL);
    return 0;
  });
  // WaitChild reports a death by signal as 128 plus the signal's number.
  EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
  EXPECT_FALSE(platform::FileMapping::OpenExisting(u"Local\\stale"));  // no holder: no object
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
  auto fresh = platform::FileMapping::Create(u"Local\\stale", 64);
  ASSERT_TRUE(fresh);
  // The name is free again: the section counts as new and the child's "old" is not in it.
  EXPECT_FALSE(fresh->already_existed());
  EXPECT_EQ(static_cast<const char*>(fresh->view())[0], 0);
}

TEST_F(NamedObjects, NamesStayInTheirNamespaceFolderWithPrivateModes) {
  // Dots, both kinds of slash, percent signs and letters beyond ASCII, with and without a
  // namespace prefix. Each name must become one file directly in its namespace folder.
  const std::u16string names[] = {u"..", u"../../escape", u"a/b", u"a\\b", u"100%", u"%2e%2e", u"\u00e9t\u00e9\u4e2d",
                                  u"Global\\..\\..\\x", u"Local\\/etc/passwd"};
  // Keeps the sections open until the end; a released one would take its file along before it is
  // looked at.
  std::vector<std::unique_ptr<platform::FileMapping>> held;
  for (const auto& n : names) {
    held.push_back(platform::FileMapping::Create(n, 16));
    ASSERT_TRUE(held.back());
  }
  auto global = platform::NamedMutex::Create(u"Global\\g");
  ASSERT_TRUE(global);
  const fs::path kobj = platform::MachineRoot() / "kobj";
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kobj)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const fs::path folder = e.path().parent_path();
    // Exactly one folder lies between kobj and the file, so no separator in a name made a deeper
    // level or led out.
    EXPECT_EQ(folder.parent_path(), kobj) << e.path();
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << e.path();
    // Objects in global can be used by the owner's group, those of the session by the owner alone.
    // Others get nothing in either.
    EXPECT_EQ(st.st_mode & 0777, folder.filename() == "global" ? 0660u : 0600u) << e.path();
  }
  // Nine sections and the mutex make ten files, so no two names fell onto the same file, not even
  // a/b and a\b.
  EXPECT_EQ(files, std::size(names) + 1);
  EXPECT_TRUE(fs::exists(kobj / "session-1" / "shm.%C3%A9t%C3%A9%E4%B8%AD"));
  EXPECT_TRUE(fs::exists(kobj / "session-1" / "shm.100%25"));
  EXPECT_TRUE(fs::exists(kobj / "session-1" / "shm.%2Fetc%2Fpasswd"));
  EXPECT_TRUE(fs::exists(kobj / "global" / "shm...%5C..%5Cx"));
}

TEST_F(NamedObjects, OnlyElevatedProcessesMakeGlobalSections) {
  // The profile is rewritten while the test runs, and the next call must go by the new setting.
  std::ofstream(root_.path() / "machine.json") << R"({"elevated": false})";
  EXPECT_FALSE(platform::FileMapping::Create(u"Global\\g", 64));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
  EXPECT_TRUE(platform::FileMapping::Create(u"Local\\l", 64));
  EXPECT_TRUE(platform::NamedMutex::Create(u"Global\\m"));  // mutexes need no privilege

  std::ofstream(root_.path() / "machine.json") << R"({"elevated": true})";
  // Has to stay open: the last step, no longer elevated, succeeds only because the section exists.
  // Making one needs elevation, opening one does not.
  auto made = platform::FileMapping::Create(u"Global\\g", 64);
  ASSERT_TRUE(made);
  std::ofstream(root_.path() / "machine.json") << R"({"elevated": false})";
  auto opened = platform::FileMapping::Create(u"Global\\g", 64);  // a peer made it already
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->already_existed());
}

TEST_F(NamedObjects, MutexOfAKilledHolderIsAbandonedOnce) {
  Signal locked;
  const pid_t child = ForkChild([&] {
    auto m = platform::NamedMutex::Create(u"held");
    if (!m || m->Wait(platform::kInfinite) != platform::WaitResult::kSignaled) return 1;
    // Sent only once the mutex is held; the child then sleeps until it is killed and never
    // releases it.
    locked.Notify();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(locked.Wait());
  auto m = platform::NamedMutex::Create(u"held");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Wait(0), platform::WaitResult::kTimeout);
  ::kill(child, SIGKILL);
  EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
  // Abandoned still hands over ownership, which is why the release works. It is reported once: the
  // next wait is an ordinary success.
  EXPECT_EQ(m->Wait(platform::kInfinite), platform::WaitResult::kAbandoned);
  EXPECT_TRUE(m->Release());
  EXPECT_EQ(m->Wait(platform::kInfinite), platform::WaitResult::kSignaled);
  EXPECT_EQ(m->Wait(platform::kInfinite), platform::WaitResult::kSignaled);  // recursive, as on Windows
  // Two waits by the owner need two releases. A third has nothing to give back and fails.
  EXPECT_TRUE(m->Release());
  EXPECT_TRUE(m->Release());
#if !defined(__SANITIZE_THREAD__)  // the thread sanitizer rightly reports the stray release itself
  EXPECT_FALSE(m->Release());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorNotOwner);
#endif
}

TEST_F(NamedObjects, OpenExistingMutexFindsOnlyLiveOnes) {
  EXPECT_FALSE(platform::NamedMutex::OpenExisting(u"Global\\ready"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
  auto m = platform::NamedMutex::Create(u"Global\\ready");
  // The object opened here is closed at the end of the statement, so m is the only holder again
  // when it is reset.
  EXPECT_TRUE(platform::NamedMutex::OpenExisting(u"Global\\ready"));
  EXPECT_FALSE(platform::NamedMutex::OpenExisting(u"ready"));  // another namespace
  m.reset();
  EXPECT_FALSE(platform::NamedMutex::OpenExisting(u"Global\\ready"));
}

TEST_F(NamedObjects, SemaphoreWakesAnotherProcessAndKeepsItsMaximum) {
  // Starts at 0 with a maximum of 2, so nothing can be taken before a release.
  auto s = platform::NamedSemaphore::Create(u"sem", 0, 2);
  ASSERT_TRUE(s);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s->Wait(30), platform::WaitResult::kTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  EXPECT_EQ(s->Wait(0), platform::WaitResult::kTimeout);

  // The pause after the fork gives the child time to be inside its wait. A release that came first
  // would stay counted, so the result does not hang on it.
  const pid_t child = ForkChild([] {
    auto theirs = platform::NamedSemaphore::Create(u"sem", 0, 2);
    return theirs && theirs->Wait(10000) == platform::WaitResult::kSignaled ? 0 : 1;
  });
  ::usleep(20000);
  EXPECT_TRUE(s->Release(1));
  EXPECT_EQ(WaitChild(child), 0);
  // The child took the one released before, so the count is 0 and goes to the maximum of 2. One
  // more would make 3: the release fails and adds nothing.
  EXPECT_TRUE(s->Release(2));
  EXPECT_FALSE(s->Release(1));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorTooManyPosts);
}

}  // namespace

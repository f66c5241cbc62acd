// Held files: the open file is what starts even when its name is taken over, only private
// programs are made runnable, and private folders refuse what others own or link.
#include "platform/held_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;

namespace {

// Takes the mode of the entry itself; a link is not followed to its target.
fs::perms Mode(const fs::path& p) { return fs::symlink_status(p).permissions(); }

TEST(HeldFileTest, TheHeldFileStartsEvenWhenItsNameIsTakenOver) {
  const fs::path dir = testing_support::MakeTempDir("held");
  const fs::path program = dir / "velmora_installer_1.exe";
  // The test works on its own copy, because MakePrivateProgram changes the mode of the file and
  // the name is replaced later.
  fs::copy_file(testing_support::BuildDir() / "bin" / "velmora-store" / "VelmoraStore.exe", program);
  auto held = platform::HeldFile::Open(program);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->MakePrivateProgram());
  // Mode 0500: the owner can read and run the program, and the write permission is gone too.
  EXPECT_EQ(Mode(program), fs::perms::owner_read | fs::perms::owner_exec);

  // Another program put under the same name after the check never runs.
  const fs::path marker = dir / "swapped-in-ran";
  // A script that leaves a marker file if it is ever run. The rename puts it under the program's
  // name in one step, while held still has the first file open.
  const fs::path other = dir / "other";
  std::ofstream(other) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  fs::permissions(other, fs::perms::owner_all);
  fs::rename(other, program);

  // The spawn has to go by the open file, since the path now leads to the script.
  platform::SpawnResult started = held->Spawn({"--disable-self-update", "1"});
  ASSERT_EQ(started.error, 0u);
  ASSERT_TRUE(started.process->Wait(std::chrono::seconds(10)));
  EXPECT_EQ(started.process->ExitCode(), 0u);
  EXPECT_FALSE(fs::exists(marker));
  // Read only after the process has ended. The missing marker shows that the script did not run;
  // the arguments in the first record show that the held program did.
  std::ifstream record(platform::MachineFile("velmora-store") / "record.jsonl");
  std::string first;
  std::getline(record, first);
  EXPECT_NE(first.find(R"("argv":["--disable-self-update","1"])"), std::string::npos) << first;
}

TEST(HeldFileTest, OnlyARegularFileWithOneNameBecomesAPrivateProgram) {
  const fs::path dir = testing_support::MakeTempDir("held");
  std::ofstream(dir / "linked") << "x";
  fs::create_hard_link(dir / "linked", dir / "second-name");
  // Opening a file with two names works. Only the step to a private program refuses it, as the
  // file could still be reached by its second name.
  auto linked = platform::HeldFile::Open(dir / "linked");
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->MakePrivateProgram());

  fs::create_symlink(dir / "linked", dir / "symlink");
  // Win32 codes: 5 is access denied, for a link or a folder. A missing last name gives 2, file not
  // found, and a missing folder on the way gives 3, path not found.
  uint32_t error = 0;
  EXPECT_FALSE(platform::HeldFile::Open(dir / "symlink", &error));
  EXPECT_EQ(error, 5u);
  EXPECT_FALSE(platform::HeldFile::Open(dir, &error));
  EXPECT_EQ(error, 5u);
  EXPECT_FALSE(platform::HeldFile::Open(dir / "missing", &error));
  EXPECT_EQ(error, 2u);
  EXPECT_FALSE(platform::HeldFile::Open(dir / "no" / "missing", &error));
  EXPECT_EQ(error, 3u);
}

TEST(HeldFileTest, ReadsExactRanges) {
  const fs::path file = testing_support::MakeTempDir("held") / "f";
  std::ofstream(file) << "0123456789";
  auto held = platform::HeldFile::Open(file);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->size(), 10u);
  uint8_t buf[4];
  // The array gives the length: four bytes from 6 end exactly at the size, 10. From 7 they would
  // end at 11, and the read fails as a whole instead of returning three bytes.
  ASSERT_TRUE(held->ReadAt(6, buf));
  EXPECT_EQ(std::string(buf, buf + 4), "6789");
  EXPECT_FALSE(held->ReadAt(7, buf));
}

TEST(PrivateFolderTest, NarrowsOwnFoldersAndRefusesLinks) {
  const fs::path dir = testing_support::MakeTempDir("private");
  // Both levels are missing, so the call also makes the parents.
  EXPECT_EQ(platform::MakePrivateFolder(dir / "new" / "deep"), 0u);
  EXPECT_EQ(Mode(dir / "new" / "deep"), fs::perms::owner_all);

  fs::create_directory(dir / "open");
  // A folder open to everyone, mode 0777, which the call must narrow to 0700 rather than accept or
  // refuse.
  fs::permissions(dir / "open", fs::perms::all);
  EXPECT_EQ(platform::MakePrivateFolder(dir / "open"), 0u);
  EXPECT_EQ(Mode(dir / "open"), fs::perms::owner_all);

  // The target was made private just above, so the refusal can only come from the link itself.
  fs::create_directory_symlink(dir / "open", dir / "link");
  EXPECT_EQ(platform::MakePrivateFolder(dir / "link"), 5u);
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(platform::MakePrivateFolder(dir / "file"), 5u);
}

}  // namespace

// Finding processes by name, elevation and privileges, and the program's own file.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/elevation.h"
#include "foundation/module_info.h"
#include "foundation/process_finder.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "tests/support/test_child.h"

namespace {

namespace fs = std::filesystem;

TEST(ProcessFinder, FindsTheStoreClientInAnyCase) {
  const fs::path dir = testing_support::MakeTempDir("finder");
  std::vector<platform::Process> started;
  // Two folders hold a program of the same name, so the search has to go by file name and find
  // both.
  for (const char* sub : {"a", "b"}) {
    testing_support::PlaceTestChild(dir / sub / "VelmoraStore.exe", {{"sleep_ms", -1}});
    started.push_back(std::move(*platform::SpawnProcess({dir / sub / "VelmoraStore.exe", {}, std::nullopt}).process));
  }
  // With several matches the lowest id is expected. Ids can wrap around, so the process started
  // first need not have it.
  const uint32_t first = std::min(started[0].id(), started[1].id());
  EXPECT_EQ(FindProcessIdByName(u"velmorastore.exe"), first);
  std::vector<platform::Process> handles = OpenProcessesByName(u"VELMORASTORE.EXE");
  ASSERT_EQ(handles.size(), 2u);
  for (platform::Process& h : handles) EXPECT_TRUE(h.Terminate());
  // A terminated process can stay listed until it has been waited for, and the searches below
  // expect none.
  for (platform::Process& p : started) ASSERT_TRUE(p.Wait());
  EXPECT_EQ(FindProcessIdByName(u"VelmoraStore.exe"), 0u);
  EXPECT_TRUE(OpenProcessesByName(u"VelmoraStore.exe").empty());
}

TEST(Elevation, FollowsTheMachineProfile) {
  // The profile is rewritten between the rounds within one process, so an answer remembered from
  // the first round would fail the second.
  for (bool elevated : {true, false}) {
    std::ofstream(platform::MachineFile("machine.json")) << nlohmann::json{{"elevated", elevated}}.dump();
    EXPECT_EQ(IsElevated(), elevated);
    EXPECT_EQ(SetPrivilege(true, u"SeDebugPrivilege"), elevated);  // an administrator's privilege
    EXPECT_TRUE(DisablePrivilege(u"SeShutdownPrivilege"));           // every user holds this one
    // An unknown privilege name fails for an elevated process too.
    EXPECT_FALSE(SetPrivilege(true, u"SeNoSuchPrivilege"));
  }
}

TEST(ModuleInfo, NamesTheProgramsOwnFile) {
  // The name comes without a folder or extension.
  EXPECT_EQ(GetOwnExeName(), u"foundation_tests");
  const std::u16string dir = GetCurrentModuleDir();
  EXPECT_TRUE(platform::SameWindowsPath(dir, platform::ToWindowsPath(fs::read_symlink("/proc/self/exe").parent_path())));
  // Without a trailing backslash, a caller must add one before a file name.
  EXPECT_EQ(dir.back() == u'\\', false);
}

TEST(ModuleInfo, EnsureDirectoryMakesMissingParentsAndAcceptsAFile) {
  EXPECT_TRUE(EnsureDirectory(u"C:\\a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(*platform::ToHostPath(u"C:\\a\\b\\c")));
  std::ofstream(*platform::ToHostPath(u"C:\\a\\file")) << "x";
  // True means that something exists at the path, not that it is a folder. Only a path that leads
  // through a file fails, as the last check shows.
  EXPECT_TRUE(EnsureDirectory(u"C:\\a\\file"));
  EXPECT_TRUE(fs::is_regular_file(*platform::ToHostPath(u"C:\\a\\file")));
  EXPECT_FALSE(EnsureDirectory(u"C:\\a\\file\\below"));
}

}  // namespace

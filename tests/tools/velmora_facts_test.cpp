// velmora-facts in a fresh machine root: the graphics facts the host's own OpenGL tool shows
// under a virtual X server, and the machine profile's facts in their place.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/test_root.h"

namespace {

using testing_support::BuildDir;

// Standard output of a shell command line.
std::string Output(const std::string& command) {
  // A pipe that won't open gives the same empty string as a command that printed nothing, and the
  // exit status from pclose is dropped, so callers judge by the text alone.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// "name: value" lines (the value after the first ": ").
std::map<std::string, std::string> Fields(const std::string& text) {
  // The split is at the first ": ", so "a: b: c" is stored as "a" with "b: c". Lines without the
  // separator are skipped, and a repeated name keeps its last value.
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find(": "); at != std::string::npos) fields[line.substr(0, at)] = line.substr(at + 2);
  return fields;
}

// The machine root goes in as an environment assignment for this one run, so the test process
// keeps its own. `fact` is put in unquoted and must be a single plain word.
std::string Facts(const std::filesystem::path& root, const std::string& fact) {
  return Output("VELMORA_MACHINE_ROOT='" + root.string() + "' '" + (BuildDir() / "bin/velmora-facts").string() + "' " +
                fact + " 2>/dev/null");
}

TEST(VelmoraFacts, GraphicsMatchTheHostsOpenglUnderAVirtualDisplay) {
  const std::string glxinfo = Output("xvfb-run -a glxinfo -B 2>/dev/null");
  const auto host = Fields(glxinfo);
  // Fatal, because the `at` calls below would throw on a host without a working glxinfo and hide
  // what it printed.
  ASSERT_TRUE(host.count("OpenGL renderer string")) << "glxinfo under xvfb-run printed:\n" << glxinfo;
  const std::string version = host.at("OpenGL version string");

  const auto facts = Fields(Facts(testing_support::MakeTempDir("facts-host") / "machine", "graphics"));
  EXPECT_EQ(facts.at("vendor"), host.at("OpenGL vendor string"));
  EXPECT_EQ(facts.at("renderer"), host.at("OpenGL renderer string"));
  // The host's version is cut at its first blank, so "4.5 (Compatibility Profile) Mesa" would
  // leave "4.5". Without a blank, find gives npos and the whole string is compared.
  EXPECT_EQ(facts.at("version"), version.substr(0, version.find(' ')));
}

TEST(VelmoraFacts, ScreenOfTheXDisplayAndNoneWithout) {
  const auto root = testing_support::MakeTempDir("facts-screen") / "machine";
  // Built by hand rather than with Facts, since the same command runs once inside xvfb-run's `sh
  // -c "..."` and once behind `env`, which takes the leading assignment as its own argument.
  const std::string facts = "VELMORA_MACHINE_ROOT='" + root.string() + "' '" +
                            (BuildDir() / "bin/velmora-facts").string() + "' screen";
  // xvfb-run's display has its default screen of 1280x1024 and no scaling resource.
  const auto shown = Fields(Output("xvfb-run -a -s '-screen 0 1280x1024x24' sh -c \"" + facts + "\" 2>/dev/null"));
  EXPECT_EQ(shown.at("resolution"), "1280x1024");
  EXPECT_EQ(shown.at("dpi"), "96");
  // `-u DISPLAY` matters on a desktop, where the tool would otherwise inherit the tester's
  // display.
  EXPECT_EQ(Fields(Output("env -u DISPLAY " + facts)).at("screen"), "no screen device context");
}

TEST(VelmoraFacts, TheProfilesFactsWin) {
  const auto root = testing_support::MakeTempDir("facts-profile") / "machine";
  std::filesystem::create_directories(root);
  // The stream is a temporary, closed at the end of the statement, so the profile is complete on
  // disk before the tool starts. The folder has to exist first, as ofstream doesn't make one.
  std::ofstream(root / "machine.json") << nlohmann::json{
      {"opengl",
       {{"vendor", "NVIDIA Corporation"}, {"renderer", "NVIDIA GeForce RTX 3060/PCIe/SSE2"},
        {"version", "4.6.0 NVIDIA 531.79"}, {"core_profile", "4.6"}}},
      {"screen", {{"width", 2560}, {"height", 1440}, {"dpi", 120}}},
      {"antivirus_products", {"火绒安全软件"}}}.dump();
  const auto graphics = Fields(Facts(root, "graphics"));
  EXPECT_EQ(graphics.at("vendor"), "NVIDIA Corporation");
  EXPECT_EQ(graphics.at("renderer"), "NVIDIA GeForce RTX 3060/PCIe/SSE2");
  // The profile's "4.6.0 NVIDIA 531.79" comes out cut at the first blank, as the host's version
  // does.
  EXPECT_EQ(graphics.at("version"), "4.6.0");
  EXPECT_EQ(graphics.at("core_profile"), "4.6");
  // The profile holds no such field, so the tool has to derive it.
  EXPECT_EQ(graphics.at("vendor_class"), "NVIDIA");
  const auto screen = Fields(Facts(root, "screen"));
  EXPECT_EQ(screen.at("resolution"), "2560x1440");
  EXPECT_EQ(screen.at("dpi"), "120");
  EXPECT_EQ(Fields(Facts(root, "security")).at("detected_type"), "10000");
}

TEST(VelmoraFacts, UnknownFactIsAUsageError) {
  EXPECT_NE(std::system(("'" + (BuildDir() / "bin/velmora-facts").string() + "' nonsense 2>/dev/null").c_str()), 0);
}

}  // namespace

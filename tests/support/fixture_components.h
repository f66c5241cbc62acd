// The component list of the test archives (tests/fixtures) as the update service announces
// them: a reply file for "/v3/velmora_client_update" naming each archive at the local service.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace testing_support {

inline std::filesystem::path FixtureComponentsDir() { return BuildDir() / "fixtures" / "components"; }

// Writes replies/v3/velmora_client_update.json for the named archives, served as /files/<name>.7z.
inline void WriteComponentListReply(const DevServer& server, const std::filesystem::path& replies,
                                    std::initializer_list<const char*> names) {
  nlohmann::json list = nlohmann::json::array();
  for (const char* name : names) {
    std::ifstream in(FixtureComponentsDir() / (std::string(name) + ".json"));
    nlohmann::json record = nlohmann::json::parse(in);
    record["url"] = server.HttpsUrl("/files/" + std::string(name) + ".7z");
    list.push_back(record);
  }
  std::filesystem::create_directories(replies / "v3");
  std::ofstream(replies / "v3" / "velmora_client_update.json")
      << nlohmann::json{{"code", 0}, {"data", {{"version", "5.1.0.7"}, {"exp_id", "e"}, {"components", list}}}}.dump();
}

}  // namespace testing_support

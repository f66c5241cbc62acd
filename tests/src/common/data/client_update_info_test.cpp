// Reading and filtering the component list as the update service sends it.
#include "src/common/data/client_update_info.h"

#include <gtest/gtest.h>

namespace {

using data::Component;
using data::ComponentType;
using nlohmann::json;

// These tests turn JSON into Component and ClientUpdateInfo records and then run FilterComponents
// over a list of them. ComponentJson supplies an otherwise valid component, so when a conversion
// throws, the one varied field is the cause. A bad field raises a json::exception instead of
// yielding a partly filled record.
json ComponentJson(json size, json name = "velmora_store", json type = 1) {
  return {{"size", size}, {"type", type}, {"name", name}, {"url", "https://h/x.7z"}, {"md5", "ABC"}, {"version", "1.0"}};
}

TEST(ComponentList, ReadsNumbersOfEveryKindButRefusesOthers) {
  // The literal is held as a floating-point JSON number and is accepted because its value is
  // whole.
  EXPECT_EQ(ComponentJson(1.5e6).get<Component>().size, 1'500'000u);
  EXPECT_EQ(ComponentJson(42).get<Component>().size, 42u);
  EXPECT_EQ(ComponentJson(json::number_unsigned_t{1} << 40).get<Component>().size, 1ull << 40);
  for (const json& bad : {json(true), json("12"), json(nullptr), json::array()}) {
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand; ADD_FAILURE is
    // reached when nothing was thrown.
    try {
      ComponentJson(bad).get<Component>();
      ADD_FAILURE() << bad.dump();
    } catch (const json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find("type must be number, but is "), std::string::npos);
    }
  }
  json missing = ComponentJson(1);
  missing.erase("md5");
  EXPECT_THROW(missing.get<Component>(), json::exception);
}

TEST(ComponentList, NumbersOutOfRangeOrNotWholeMakeTheComponentInvalid) {
  // This is the largest double below 2^64: doubles there lie 2048 apart, and 2^64 - 2048 =
  // 18446744073709549568.
  EXPECT_EQ(ComponentJson(1.8446744073709550e19).get<Component>().size, 18446744073709549568u);
  EXPECT_EQ(ComponentJson(1, "c", -2147483648.0).get<Component>().type, static_cast<ComponentType>(INT32_MIN));
  // The values are chosen so that a plain cast would hide the error. For example, 2^40 + 1 cut to
  // 32 bits is 1, a valid type, and 2^64 as a float is the first double past the range of size.
  const struct {
    const char* what;
    json size;
    json type;
  } cases[] = {
      {"a size of 1e300", 1e300, 1},
      {"a size of -1.5", -1.5, 1},
      {"a size of -1", -1, 1},
      {"a size of 1.5", 1.5, 1},
      {"a size of 2^64 as a float", 18446744073709551616.0, 1},
      {"a type of 1e10", 1, 1e10},
      {"a type of 2^40 + 1", 1, (json::number_unsigned_t{1} << 40) + 1},
      {"a type below int32", 1, json::number_integer_t{INT32_MIN} - 1},
      {"a type of 1.5", 1, 1.5},
  };
  for (const auto& c : cases) EXPECT_THROW(ComponentJson(c.size, "c", c.type).get<Component>(), json::exception) << c.what;
}

TEST(ComponentList, RefusesNamesThatAreNotPlainFileNames) {
  // Windows device names are refused in either case and with extensions, as in "nul", "aux.7z" and
  // "con.tar.gz".
  for (const char* bad : {"", ".", "..", "...", "name.", "../x", "a/b", "a\\b", "C:", "name with blank", "ü", "CON",
                          "nul", "Com1", "lpt9", "aux.7z", "con.tar.gz"})
    EXPECT_THROW(ComponentJson(1, bad).get<Component>(), json::exception) << bad;
  // The limit is 64 characters: 65 are refused and 64 pass.
  EXPECT_THROW(ComponentJson(1, std::string(65, 'a')).get<Component>(), json::exception);
  EXPECT_NO_THROW(ComponentJson(1, std::string(64, 'a')).get<Component>());
  EXPECT_NO_THROW(ComponentJson(1, "Velmora-Engine_2.1").get<Component>());
  // A device name counts when it is the whole part before the first dot, so "nul_x" and "com10"
  // pass, as does "lpt" without its digit.
  for (const char* fine : {"console", "com10", "lpt", "nul_x", ".hidden", "a.b"})
    EXPECT_NO_THROW(ComponentJson(1, fine).get<Component>()) << fine;
}

TEST(ComponentList, ExperimentIdIsOptionalButNotNull) {
  json reply = {{"version", "5.1.0"}, {"components", json::array({ComponentJson(1)})}};
  auto info = reply.get<data::ClientUpdateInfo>();
  EXPECT_FALSE(info.exp_id.has_value());
  EXPECT_EQ(info.components.size(), 1u);
  reply["exp_id"] = "exp-7";
  EXPECT_EQ(reply.get<data::ClientUpdateInfo>().exp_id, "exp-7");
  // An absent key leaves exp_id empty, but a key that is present must hold text.
  reply["exp_id"] = nullptr;
  EXPECT_THROW(reply.get<data::ClientUpdateInfo>(), json::exception);
  reply.erase("exp_id");
  reply["components"] = json::object();
  EXPECT_THROW(reply.get<data::ClientUpdateInfo>(), json::exception);

  info.exp_id = "e";
  EXPECT_EQ(json(info).get<data::ClientUpdateInfo>().components[0].name, "velmora_store");
}

TEST(ComponentList, FilterKeepsWhatTheEngineAndClientNeedInOrder) {
  std::vector<Component> all;
  // Names follow position, so type 4 is c0, the two components of type 1 are c1 and c7, and type
  // 99 is c8.
  for (int type : {4, 1, 2, 0, 3, 5, 6, 1, 99}) {
    Component c;
    c.type = static_cast<ComponentType>(type);
    c.name = "c" + std::to_string(all.size());
    all.push_back(c);
  }
  // Type 1 is kept in each case. Engine 1 adds types 2 and 3 (c2 and c4), while engine 2 or client
  // 4 adds type 4 (c0).
  const struct {
    int engine, client;
    std::vector<std::string> kept;
  } cases[] = {
      {0, -1, {"c1", "c7"}},
      {1, -1, {"c1", "c2", "c4", "c7"}},
      {0, 4, {"c0", "c1", "c7"}},
      {2, -1, {"c0", "c1", "c7"}},
  };
  for (const auto& c : cases) {
    // The filter edits the list in place and returns how many it removed, so each case needs its
    // own copy. The first case keeps 2 of 9 and returns 7.
    auto list = all;
    EXPECT_EQ(data::FilterComponents(list, c.engine, c.client), all.size() - c.kept.size());
    std::vector<std::string> names;
    for (const auto& comp : list) names.push_back(comp.name);
    EXPECT_EQ(names, c.kept) << c.engine << "/" << c.client;
  }
  // A value outside the known types gets the text of Store.
  EXPECT_EQ(data::ComponentTypeText(static_cast<ComponentType>(42)), data::ComponentTypeText(ComponentType::Store));
}

}  // namespace

// Packets and client types: names, the sending constructor, the JSON form with its range checks,
// the wire text, and the bounds on received text (with a bounded mutational run of the parser).
#include "ipc/ipc_packet.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "ipc/client_type.h"

namespace {

using ipc::ClientType;
using nlohmann::json;

TEST(ClientTypes, NamesChannelsAndReadyMutexes) {
  // 10007 and 10012 are gaps between valid ids, and -5 and 99999 lie outside them. The lookup
  // therefore has to match single ids, as a range check would let the gaps through.
  const struct {
    int32_t id;
    const char* name;
  } cases[] = {{0, "UNKNOWN"},        {10001, "AppStore"},    {10007, "UNKNOWN"},         {10008, "Installer"},
               {10011, "InstallerDownloader"}, {10012, "UNKNOWN"}, {10015, "kAiAssistant"}, {20001, "VelmoraSdk"},
               {70001, "Vovuza"},     {-5, "UNKNOWN"},        {99999, "UNKNOWN"}};
  for (const auto& c : cases) EXPECT_EQ(ipc::GetClientTypeName(static_cast<ClientType>(c.id)), c.name) << c.id;
  EXPECT_EQ(ipc::GetReadyMutexName(ClientType::AppStore, false), "velmora_ipc_inited_AppStore");
  EXPECT_EQ(ipc::GetReadyMutexName(ClientType::AppStore, true), "Global\\velmora_ipc_inited_AppStore");
  const std::string reply = ipc::MakeResponseChannelName();
  // Some prefix, a hyphen, then an upper-case GUID in groups of 8, 4, 4, 4 and 12 digits. A new
  // one per call keeps the replies to two queries apart.
  EXPECT_TRUE(std::regex_match(reply, std::regex(R"(.+-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})")))
      << reply;
  EXPECT_NE(reply, ipc::MakeResponseChannelName());
}

TEST(Packet, SendingConstructorWritesTenKeys) {
  const ipc::IpcPacket p(ClientType::Installer, ClientType::VelmoraSdk, 80001, {{"a", 1}}, false);
  const json j = p;
  // The ten are data, from, from_process_id, handle_self_ipc, msg_id, send_time_us, to,
  // to_process_id, uac and unique_id. An unset response_channel is left out altogether and not
  // written as null.
  EXPECT_EQ(j.size(), 10u);
  EXPECT_FALSE(j.contains("response_channel"));
  EXPECT_EQ(j["to_process_id"], 0);
  EXPECT_EQ(j["from_process_id"], ipc::CurrentProcessId());
  EXPECT_EQ(j["handle_self_ipc"], false);
  // 32 hex digits and 4 hyphens.
  EXPECT_EQ(j["unique_id"].get<std::string>().size(), 36u);
  const std::string text = ipc::PacketText(p);
  // rfind with position 0 can match only at the start, so this is a prefix test. The order is
  // alphabetical because the JSON object keeps its keys sorted.
  EXPECT_EQ(text.rfind(R"({"data":{"a":1},"from":10008,"from_process_id":)", 0), 0u) << text;
  EXPECT_EQ(text.find(' '), std::string::npos);
  const size_t to = text.find(R"("to":20001,"to_process_id":0,"uac":)");
  EXPECT_NE(to, std::string::npos) << text;
}

TEST(Packet, ReadingKeepsDefaultsAndChecksTypesAndRanges) {
  // Only the four required keys are given; the checks below show which of the others get a default
  // and which stay unset.
  ipc::IpcPacket p = json::parse(R"({"from":1,"to":10008,"msg_id":50002,"data":null})");
  EXPECT_EQ(p.uac, std::optional<bool>(true));
  EXPECT_EQ(p.handle_self_ipc, std::optional<bool>(false));
  EXPECT_EQ(p.from_process_id, std::optional<uint64_t>(0));
  EXPECT_EQ(p.to_process_id, std::optional<uint64_t>(0));
  EXPECT_FALSE(p.send_time_us || p.unique_id || p.response_channel);
  // A fraction is cut off, neither rounded to 50003 nor refused.
  EXPECT_EQ(json::parse(R"({"from":1,"to":2,"msg_id":50002.9,"data":1})").get<ipc::IpcPacket>().msg_id, 50002);

  // 4294967296 is 2^32 and would become 0 in a plain cast to int32, and -2147483649 is one below
  // the smallest int32. The JSON library would turn true into 1 by itself, so booleans need a
  // check of their own. 1e30 is past any 64-bit integer.
  const char* bad[] = {
      R"({"from":1,"to":2,"msg_id":3,"data":null,"uac":1})",           // not a boolean
      R"({"from":1,"to":2,"msg_id":3})",                                // no data
      R"({"from":true,"to":2,"msg_id":3,"data":null})",                 // not a number
      R"({"from":1,"to":2,"msg_id":4294967296,"data":null})",           // outside int32
      R"({"from":-2147483649,"to":2,"msg_id":3,"data":null})",          // outside int32
      R"({"from":1,"to":2,"msg_id":3e12,"data":null})",                 // outside int32
      R"({"from":1,"to":2,"msg_id":3,"data":null,"to_process_id":-1})", // negative id
      R"({"from":1,"to":2,"msg_id":3,"data":null,"send_time_us":1e30})",
      R"({"from":1,"to":2,"msg_id":3,"data":null,"unique_id":7})",
      R"([1,2,3])",
  };
  for (const char* text : bad) {
    std::string why;
    EXPECT_FALSE(ipc::ParsePacket(text, std::strlen(text) + 1, &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

TEST(Packet, ReceivedTextIsBoundedBeforeParsing) {
  std::string why;
  const std::string good = R"({"from":1,"to":2,"msg_id":3,"data":null})";
  // The 22 extra bytes are the NUL and the 21 characters behind it. The text counts as ending at
  // the first NUL, so the rest is never parsed.
  ASSERT_TRUE(ipc::ParsePacket((good + '\0' + "garbage after the NUL").c_str(), good.size() + 22, &why));
  for (const std::string text : {"null", "[]", "{} {}", R"({"from":1,"to":2,"msg_id":3,"data":null} x)", ""}) {
    EXPECT_FALSE(ipc::ParsePacket(text.c_str(), text.size() + 1, &why)) << text;
  }
  // The packet object is itself one level, so depth - 1 brackets make up the total: nested(3) has
  // [[]] as its data. The limit itself is still accepted and one more level is not.
  auto nested = [](int depth) {
    return R"({"from":1,"to":2,"msg_id":3,"data":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(ipc::ParsePacket(nested(ipc::kMaxJsonDepth).c_str(), nested(ipc::kMaxJsonDepth).size(), &why));
  EXPECT_FALSE(ipc::ParsePacket(nested(ipc::kMaxJsonDepth + 1).c_str(), nested(ipc::kMaxJsonDepth + 1).size(), &why));
  EXPECT_NE(why.find("deeper"), std::string::npos);
  // Brackets inside a string open no level, so the depth count has to follow quotes.
  const std::string brackets_in_strings = R"({"from":1,"to":2,"msg_id":3,"data":")" + std::string(500, '[') + R"("})";
  EXPECT_TRUE(ipc::ParsePacket(brackets_in_strings.c_str(), brackets_in_strings.size(), &why));
  // The letters alone fill the limit and the text around them exceeds it, whatever value the
  // constant has.
  const std::string huge = R"({"from":1,"to":2,"msg_id":3,"data":")" + std::string(ipc::kMaxPacketBytes, 'x') + R"("})";
  EXPECT_FALSE(ipc::ParsePacket(huge.c_str(), huge.size(), &why));
  EXPECT_NE(why.find("over the limit"), std::string::npos);
}

TEST(Packet, WireTextCarriesOneNulAndMendsBrokenUtf8) {
  const ipc::IpcPacket p(ClientType::Installer, ClientType::AppStore, 10003, {{"content", "velmora://x"}}, true);
  const std::string text = ipc::PacketText(p);
  const std::string wire(text.c_str(), text.size() + 1);
  EXPECT_EQ(wire.back(), '\0');
  // The first NUL is the closing one. An earlier one would cut the text short at the receiver.
  EXPECT_EQ(wire.find('\0'), text.size());
  // A text from outside that is not UTF-8 must not stop the sender.
  const ipc::IpcPacket broken(ClientType::Installer, ClientType::AppStore, 1, std::string("a\xff\xfe"), false);
  const json sent = json::parse(ipc::PacketText(broken));
  // Each of the two broken bytes becomes U+FFFD, which is EF BF BD in UTF-8, so three bytes go out
  // as seven.
  EXPECT_EQ(sent["data"], "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A mutational run of the parser, a fixed number of runs from a fixed seed: mutated packets never crash it, and whatever it
// accepts writes back to a text that reads back the same.
TEST(PacketFuzz, MutatedTextsNeverCrashTheParser) {
  // Between them the seeds cover a packet as the sender writes it, a query with a reply channel,
  // and escapes with nested arrays and a negative id.
  const std::vector<std::string> seeds = {
      ipc::PacketText(ipc::IpcPacket(ClientType::Installer, ClientType::VelmoraSdk, 80001, {{"k", {1, 2.5, "s"}}}, false)),
      R"({"from":1,"to":10008,"msg_id":9999,"data":{"query_id":50001,"data":{"channel_id":7}},"response_channel":"r"})",
      R"({"data":[[[{"a":"\u00e9\"\\"}]]],"from":-1,"msg_id":0,"to":0,"uac":false})",
  };
  // JSON punctuation, number characters and the letters of true, false and null make edits that
  // often stay near valid JSON. The last bytes add a control character, a byte that UTF-8 never
  // uses, and the two halves of a two-byte character.
  const std::string alphabet = "{}[]\":,0123456789.-+eE\\ntrufalsx \x01\xff\xc3\xa9";
  std::mt19937 rng(20261221);
  size_t accepted = 0;
  for (int run = 0; run < 20000; ++run) {
    std::string t = seeds[rng() % seeds.size()];
    // One to four edits. The loop stops on an empty text, since rng() % 0 would be undefined.
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0 && !t.empty(); --edits) {
      const size_t at = rng() % t.size();
      switch (rng() % 4) {
        case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 2: t.erase(at, 1 + rng() % 3); break;
        // Copies up to 15 bytes from elsewhere in the text, which doubles keys, brackets or parts
        // of numbers. substr stops at the end of the text by itself.
        case 3: t.insert(at, t.substr(rng() % t.size(), rng() % 16)); break;
      }
    }
    std::string why;
    auto p = ipc::ParsePacket(t.data(), t.size(), &why);
    if (!p) continue;
    ++accepted;
    std::string again;
    try {
      again = ipc::PacketText(*p);
    } catch (const json::type_error&) {
      continue;  // a string that is not UTF-8 is refused on the way out
    }
    auto back = ipc::ParsePacket(again.data(), again.size(), &why);
    ASSERT_TRUE(back) << again;
    // Compared with the first rewrite and not with the mutated text, which may differ in spacing,
    // key order or omitted defaults and still be a valid packet.
    ASSERT_EQ(ipc::PacketText(*back), again);
  }
  // If every mutation were refused, the round trip above would never have been tested.
  EXPECT_GT(accepted, 0u);
}

}  // namespace

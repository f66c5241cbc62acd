// The feedback-group configuration through the recall request.
#include "src/common/data/feedback_config_fetcher.h"

#include <nlohmann/json.hpp>

#include "foundation/deployment_settings.h"
#include "foundation/logger.h"
#include "platform/ascii_case.h"
#include "src/common/data/velmora_recall_fetcher.h"

ZVGroupCfg::ZVGroupCfg()
    : zv_number(deployment::Get(deployment::kFeedbackGroupNumber)),
      zv_group_link(deployment::Get(deployment::kFeedbackGroupLink)) {}

bool IsWebLink(std::string_view link) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (link.size() <= scheme.size() || !platform::EqualsIgnoringAsciiCase(link.substr(0, scheme.size()), scheme))
      continue;
    const char first = link[scheme.size()];
    // A host must follow; no blank or control byte anywhere (a handler could split on it).
    if (first == '/' || first == '?' || first == '#') return false;
    for (const char c : link)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
  }
  return false;
}

ZVGroupCfg FetchZVGroupCfg(const std::string& scene) {
  ZVGroupCfg cfg;
  const nlohmann::json list{{"scene", {{"repStr", {scene.empty() ? "unkown" : scene}}}},
                            {"error_code", {{"repStr", {"0"}}}}};
  std::optional<nlohmann::json> value = FetchVelmoraRecall("RecallBbsFeedbackCfg", "rizozedovud", list);
  if (!value) return cfg;
  try {
    // Writing access, as the service's readers do: a missing key reads as null, and fails.
    const std::string content = (*value)["content"].get<std::string>();
    nlohmann::json groups = nlohmann::json::parse(content);
    nlohmann::json& group = groups[0];
    cfg.zv_number = std::to_string(group["zv_number"].get<uint64_t>());
    const std::string link = group["zv_group_link"].get<std::string>();
    if (IsWebLink(link))
      cfg.zv_group_link = link;
    else
      VLOG("FetchZVGroupCfg link refused, not an http or https URL: {}", link);
  } catch (const nlohmann::json::exception& e) {
    VLOG("FetchZVGroupCfg json parse error, {}", e.what());
  }
  return cfg;
}

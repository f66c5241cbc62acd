// The generic "recall" request of the maker's API service: a command, a business id and a list
// of conditions in; the configured item (queue[0].items[0].fieldS of the reply) out.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// {"condition":{"bid":...,"listS":...},"reqHead":{"cmd":...,"requestId":new GUID}}, compact.
std::string MakeRecallRequestBody(const std::string& cmd, const std::string& bid, const nlohmann::json& list);

// The fieldS value (null when the reply lacks the path); empty when the request failed or the
// reply is not JSON or has a value of the wrong kind on the path. One attempt, no fallback.
std::optional<nlohmann::json> FetchVelmoraRecall(const std::string& cmd, const std::string& bid,
                                                 const nlohmann::json& list);

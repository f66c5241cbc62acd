// Names of the ".invalid" domain are known not to resolve without asking a resolver.
#include "platform/special_host.h"

#include <gtest/gtest.h>

namespace {

TEST(SpecialHostTest, OnlyTheInvalidDomainNeverResolves) {
  for (const char* host : {"invalid", "api.velmora.invalid", "API.VELMORA.INVALID", "a.invalid."})
    EXPECT_TRUE(platform::IsNeverResolvingHost(host)) << host;
  for (const char* host : {"", "127.0.0.1", "localhost", "notinvalid", "invalid.example", "a.invalidx", "a-invalid"})
    EXPECT_FALSE(platform::IsNeverResolvingHost(host)) << host;
}

}  // namespace

// What every reporting-client test process starts from: the client configured once with a
// test app key (its own log off, no event store, the transport stopped again), so requests
// pack as they do in the installer and tests run their outcomes by hand.
#pragma once

#include <string_view>

namespace testing_support {

inline constexpr std::string_view kTestAppKey = "TESTAPPKEY000001";

// Configures the client once per process; later calls do nothing.
void ConfigureReportClient();

}  // namespace testing_support

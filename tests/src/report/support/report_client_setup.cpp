// The reporting client's one-time configuration for tests.
#include "tests/src/report/support/report_client_setup.h"

#include <mutex>
#include <string>

#include "src/report/pharil_client.h"

namespace testing_support {

void ConfigureReportClient() {
  static std::once_flag once;
  std::call_once(once, [] {
    PharilConfig config;
    config.app_key = std::string(kTestAppKey);
    config.use_storage = 0;
    PharilClient::InitSDK(config);
    // Tests that drive requests and outcomes by hand need no transport thread beside them.
    PharilClient::UninitSDK();
  });
}

}  // namespace testing_support

// COM initialisation counts per thread and refuses a change of apartment model.
#include "platform/com.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Com, ApartmentPerThread) {
  EXPECT_EQ(platform::CoInitializeEx(nullptr, platform::kCoinitApartmentThreaded), platform::kSOk);
  EXPECT_EQ(platform::CoInitializeEx(nullptr, platform::kCoinitApartmentThreaded), platform::kSFalse);
  EXPECT_EQ(platform::CoInitializeEx(nullptr, platform::kCoinitMultithreaded), platform::kRpcEChangedMode);
  std::thread([] { EXPECT_EQ(platform::CoInitializeEx(nullptr, platform::kCoinitMultithreaded), platform::kSOk); }).join();
  platform::CoUninitialize();
  platform::CoUninitialize();
  platform::CoUninitialize();  // one too many: nothing happens
  EXPECT_EQ(platform::CoInitializeEx(nullptr, platform::kCoinitMultithreaded), platform::kSOk);
  platform::CoUninitialize();
}

}  // namespace

// How the slice manager cuts a file into slices under each policy.
#include "slicedl/slice_manager.h"

#include <gtest/gtest.h>

#include "slicedl/slice.h"
#include "tests/support/test_root.h"

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Runs the slice manager on a file of a given size and turns the slices it made into first/last
// byte pairs, so that each policy's cut can be compared with a table. Each call builds its own
// options and manager, so no plan depends on an earlier one. Both ends of a pair are inclusive.
Ranges Plan(slicedl::SlicePolicy policy, int64_t value, int64_t size, bool accept_ranges = true) {
  slicedl::Options options;
  options.slice_policy = policy;
  options.slice_policy_value = value;
  options.target_file_path = "C:\\plan\\f.bin";
  auto manager = std::make_shared<slicedl::SliceManager>(&options, "");
  manager->setFileSize(size);
  EXPECT_EQ(manager->makeSlices(accept_ranges), slicedl::SUCCESSED);
  Ranges out;
  for (const auto& s : manager->slices()) out.emplace_back(s->begin(), s->end());
  manager->clearSlices();
  return out;
}

// For 3 slices of 10 bytes, each gets 10 / 3 = 3 bytes and the last also takes the remainder, 6 to
// 9.
TEST(SlicePlan, CutsByPolicy) {
  const int64_t mib15 = 15728640;
  const struct {
    slicedl::SlicePolicy policy;
    int64_t value, size;
    Ranges expected;
  } cases[] = {
      {slicedl::AUTO, 0, mib15, {{0, mib15 - 1}}},
      {slicedl::AUTO, 0, mib15 + 1, {{0, 10485759}, {10485760, mib15}}},
      {slicedl::FIXED_NUM, 3, 10, {{0, 2}, {3, 5}, {6, 9}}},
      {slicedl::FIXED_NUM, 11, 10, {}},  // more slices than bytes: none
      {slicedl::FIXED_NUM, 0, 10, {}},
      {slicedl::FIXED_SIZE, 4, 10, {{0, 3}, {4, 7}, {8, 9}}},
      {static_cast<slicedl::SlicePolicy>(7), 4, 10, {}},
      {slicedl::AUTO, 0, -1, {{0, -1}}},  // size unknown: one open-ended slice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.policy << "/" << c.value << " of " << c.size);
    EXPECT_EQ(Plan(c.policy, c.value, c.size), c.expected);
  }
  // 50 MiB is well above the size AUTO starts to cut at.
  EXPECT_EQ(Plan(slicedl::AUTO, 0, 50 << 20, /*accept_ranges=*/false), (Ranges{{0, -1}}));
}

}  // namespace

// The never-destroyed holder: the object it makes outlives the holder itself, as a static that
// detached threads still use at exit must.
#include "platform/never_destroyed.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

struct Counted {
  Counted(int* destroyed, std::string text) : destroyed_(destroyed), text_(std::move(text)) {}
  ~Counted() { ++*destroyed_; }
  int* destroyed_;
  std::string text_;
};

static_assert(std::is_trivially_destructible_v<platform::NeverDestroyed<std::string>>,
              "no destructor of the holder may be registered to run at exit");

TEST(NeverDestroyed, BuildsInPlaceAndNeverRunsTheDestructor) {
  int destroyed = 0;
  {
    platform::NeverDestroyed<Counted> holder(&destroyed, "kept");
    EXPECT_EQ(holder->text_, "kept");
    holder->text_ += " alive";
    EXPECT_EQ((*holder).text_, "kept alive");
  }
  EXPECT_EQ(destroyed, 0);
}

}  // namespace

/*
 * Checks the system clocks and their replacements, which are process-wide and so are dropped after
 * each test.
 */
#include <gtest/gtest.h>

#include "platform/os/Clock.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { os::RestoreSystemClocks(); }
};

TEST_F(ClockTest, SystemCounterIsMonotonic) {
  int64_t a = 0, b = 0;
  ASSERT_TRUE(os::QueryMonotonicCounter(a));
  ASSERT_TRUE(os::QueryMonotonicCounter(b));
  // Equal readings are allowed, since two calls may fall within one step of the clock.
  EXPECT_LE(a, b);
  EXPECT_GT(os::MonotonicFrequency(), 0);
  std::tm tm{};
  EXPECT_TRUE(os::LocalCalendarTime(tm));
}

TEST_F(ClockTest, OverridesReplaceEverySourceUntilRestored) {
  int64_t counter = 42;
  // Captured by reference, so the counter reads the local variable and must not be called once the
  // test has returned.
  os::OverrideMonotonicCounter([&] { return counter; }, 1000);
  os::OverrideMillisecondTick([] { return 0xFFFFFFFFu; });
  os::OverrideLocalCalendarTime([](std::tm&) { return false; });
  int64_t read = 0;
  ASSERT_TRUE(os::QueryMonotonicCounter(read));
  EXPECT_EQ(read, 42);
  EXPECT_EQ(os::MonotonicFrequency(), 1000);
  EXPECT_EQ(os::MillisecondTick(), 0xFFFFFFFFu);
  std::tm tm{};
  EXPECT_FALSE(os::LocalCalendarTime(tm));

  // An empty function is fine here: frequency 0 makes the query return false before calling it.
  os::OverrideMonotonicCounter(nullptr, 0);
  EXPECT_FALSE(os::QueryMonotonicCounter(read));
  EXPECT_EQ(os::MonotonicFrequency(), 0);

  os::RestoreSystemClocks();
  EXPECT_TRUE(os::QueryMonotonicCounter(read));
  EXPECT_TRUE(os::LocalCalendarTime(tm));
}

}  // namespace

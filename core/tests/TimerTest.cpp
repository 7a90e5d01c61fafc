#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/Timer.h"
#include "platform/os/Clock.h"

namespace {

// The program clock on a counter of 1000 counts per second that the test moves.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::OverrideMonotonicCounter([this] { return counter_; }, 1000);
    XJTimer_ResetForTest();
  }
  void TearDown() override {
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  int64_t counter_ = 5000;
};

TEST_F(TimerTest, ProgramClockCountsFromItsSetUp) {
  EXPECT_EQ(XJTimer_GetMSec(), 0u);
  counter_ += 1234;
  EXPECT_EQ(XJTimer_GetMSec(), 1234u);
  int64_t counts = 0;
  double seconds = 0;
  XJTimer_GetElapsedSeconds(counts, seconds);
  EXPECT_EQ(counts, 1234);
  EXPECT_DOUBLE_EQ(seconds, 1.234);
}

TEST_F(TimerTest, NanosecondCounterDoesNotOverflowAndWrapsAt32Bits) {
  int64_t ns = 0;
  os::OverrideMonotonicCounter([&] { return ns; }, 1000000000);
  XJTimer_ResetForTest();
  XJTimer_StartClock();
  const uint64_t msec = (uint64_t{1} << 32) + 7;  // 49.7 days: the product msec * 1000 * 1e6 would overflow
  ns = static_cast<int64_t>(msec) * 1000000 + 999999;
  EXPECT_EQ(XJTimer_GetMSec(), 7u);
}

TEST_F(TimerTest, WithoutCounterTheMillisecondTickServesAndWraps) {
  uint32_t tick = 0xFFFFFF00u;
  os::OverrideMonotonicCounter(nullptr, 0);
  os::OverrideMillisecondTick([&] { return tick; });
  XJTimer_ResetForTest();
  const uint32_t start = XJTimer_GetMSec();
  EXPECT_EQ(start, 0u);
  tick += 0x200;  // wraps past 2^32
  EXPECT_EQ(XJTimer_GetMSec(), 0x200u);
  EXPECT_EQ(XJTimer_GetMSec() - start, 0x200u);
  int64_t counts = 0;
  double seconds = 0;
  XJTimer_GetElapsedSeconds(counts, seconds);
  EXPECT_EQ(counts, 0x200);
  EXPECT_DOUBLE_EQ(seconds, 0.512);
}

TEST_F(TimerTest, ServerTimeFollowsTheLastSyncAndWraps) {
  XJTimer_StartClock();
  counter_ += 100;
  XJTimer_SyncServer(0);  // ignored
  EXPECT_EQ(XJTimer_GetServerNow(), 100u);
  XJTimer_SyncServer(0xFFFFFFF0u);
  counter_ += 50;
  EXPECT_EQ(XJTimer_GetServerNow(), 0x22u);  // 0xFFFFFFF0 + 50, wrapped
  XJTimer_MarkFrame();
  EXPECT_EQ(XJTimer_GetFrameMark(), 150u);
  counter_ += 1000;
  EXPECT_EQ(XJTimer_GetServerFrameMark(), 0x22u);
  EXPECT_EQ(XJTimer_GetServerNow(), 0x22u + 1000u);
}

TEST_F(TimerTest, FixedStepsAlternate17And16WhateverTheRealTime) {
  CTimer timer;
  EXPECT_EQ(CTimer::InstancePtr(), &timer);
  timer.SetFixedStep();
  std::vector<uint32_t> steps;
  for (int i = 0; i < 10; ++i) {
    counter_ += (i % 3) * 400;  // real time jumps about
    timer.StepFrame();
    steps.push_back(timer.GetFrameStepMSec());
  }
  EXPECT_EQ(steps, (std::vector<uint32_t>{17, 16, 17, 16, 17, 16, 17, 16, 17, 16}));
  EXPECT_EQ(timer.GetCurrentMSec(), 165u);
  EXPECT_FLOAT_EQ(timer.GetCurrentSec(), 0.165f);
  EXPECT_FLOAT_EQ(timer.GetFrameStepSec(), 0.016f);
  timer.AdvanceMSec(-65);
  EXPECT_EQ(timer.GetCurrentMSec(), 100u);
  EXPECT_FLOAT_EQ(timer.GetCurrentSec(), 0.1f);
  timer.ResetCounters();
  EXPECT_EQ(timer.GetCurrentMSec(), 0u);
  timer.StepFrame();  // the toggle survives the reset
  EXPECT_EQ(timer.GetFrameStepMSec(), 17u);
}

TEST_F(TimerTest, RealTimeStepIsClampedAndTheDeltaIsNot) {
  CTimer timer;
  counter_ += 1000;
  timer.StepFrame();
  EXPECT_FLOAT_EQ(timer.GetRealDeltaSec(), 0.0f);  // the first step has nothing to measure against
  counter_ += 16;
  timer.StepFrame();
  EXPECT_EQ(timer.GetFrameStepMSec(), 16u);
  counter_ += 3000;  // a three-second stall
  timer.StepFrame();
  EXPECT_EQ(timer.GetFrameStepMSec(), 100u);
  EXPECT_FLOAT_EQ(timer.GetFrameStepSec(), 0.1f);
  EXPECT_FLOAT_EQ(timer.GetRealDeltaSec(), 3.0f);
  EXPECT_FLOAT_EQ(timer.GetClampedDeltaSec(), 0.25f);
  EXPECT_EQ(timer.GetCurrentMSec(), 4016u);
  counter_ += int64_t{1} << 32;  // 49.7 days later the millisecond reading wraps like the program clock
  timer.StepFrame();
  EXPECT_EQ(timer.GetCurrentMSec(), 4016u);
}

TEST_F(TimerTest, SetRealTimeZeroesEverythingButTheToggle) {
  CTimer timer;
  counter_ += 1000;
  timer.StepFrame();
  counter_ += 20;
  timer.StepFrame();
  ASSERT_EQ(timer.GetFrameStepMSec(), 20u);
  timer.SetFixedStep();
  timer.StepFrame();  // 17 ms; the next fixed step is 16
  timer.SetRealTime();
  EXPECT_TRUE(timer.IsRealTime());
  EXPECT_EQ(timer.GetFrameStepMSec(), 0u);
  EXPECT_FLOAT_EQ(timer.GetFrameStepSec(), 0.0f);
  EXPECT_EQ(timer.GetCurrentMSec(), 1020u);  // nothing stored: the clock itself
  counter_ += 500;
  timer.StepFrame();
  EXPECT_FLOAT_EQ(timer.GetRealDeltaSec(), 0.0f);  // no earlier sample to measure against
  timer.SetFixedStep();
  timer.StepFrame();
  EXPECT_EQ(timer.GetFrameStepMSec(), 16u);
}

TEST_F(TimerTest, SingletonPointerIsClearedWithTheObject) {
  {
    CTimer timer;
    EXPECT_EQ(&CTimer::Instance(), &timer);
  }
  EXPECT_EQ(CTimer::InstancePtr(), nullptr);
}

}  // namespace

// Sound times to frames: single precision over a divisor just above 1/60, so whole sixtieths fall one
// frame short; broken times clamp instead of overflowing.
TEST(SoundTimeToFrame, TruncatesTheSinglePrecisionQuotient) {
  struct Case {
    float seconds;
    int32_t frame;
  } cases[] = {
      {0.0f, 0},     {0.0166f, 0},   {0.1f, 6},           {0.3f, 18},
      {0.5f, 29},    {1.0f, 59},     {-0.5f, -29},        {1e30f, INT32_MAX},
      {-1e30f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundTimeToFrame(c.seconds), c.frame) << c.seconds;
}


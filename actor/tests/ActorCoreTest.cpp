// The actor as a whole: reset state, flags, the alpha fade and render modes, notifications to the owner,
// the frame update (root offset, mount, shake) and the projectile-target side.
#include <gtest/gtest.h>

#include "actor/ActorInstance.h"
#include "actor/tests/ActorFixture.h"

using actor_test::CActorFixture;
using actor_test::CRecordingHandler;

namespace {

class ActorCore : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override { MakeDefaultRace(); }
};

}  // namespace

TEST_F(ActorCore, FreshActorIsAResetPlayerWithAHandler) {
  CActorInstance actor;
  EXPECT_EQ(actor.GetActorType(), CActorInstance::INSTANCE_TYPE_PLAYER);
  EXPECT_EQ(actor.GetType(), 0x29A76C24u);
  EXPECT_EQ(actor.GetMotionMode(), MOTION_MODE_GENERAL);
  EXPECT_EQ(actor.GetAlphaValue(), 0.0f);
  EXPECT_EQ(actor.GetRenderMode(), CActorInstance::RENDER_MODE_NORMAL);
  EXPECT_EQ(actor.GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(actor.GetAddColor().w, 1.0f);
  EXPECT_EQ(actor.GetMovingSpeed(), 1.0f);
  EXPECT_EQ(actor.GetAttackSpeed(), 1.0f);
  EXPECT_EQ(actor.GetReachFactor(), 1.0f);
  EXPECT_TRUE(actor.CanAct());
  // Notifications before the owner installs its handler reach the do-nothing handler.
  EXPECT_EQ(actor.GetEventHandler(), CActorInstance::IEventHandler::GetEmptyPtr());
  actor.NotifyStop();
  actor.NotifyHit(0, nullptr, 0);
}

TEST_F(ActorCore, DressedActorPlaysItsRaceMotions) {
  auto actor = MakeActor();
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT, 0.0f));
  EXPECT_EQ(actor->GetCurrentMotionKey(), Key(MOTION_WAIT));
  ASSERT_NE(actor->GetCurrentMotionData(), nullptr);
  EXPECT_EQ(actor->GetCurrentMotionNode().frameCount, 60u);
  Advance(*actor, 0.5f);
  EXPECT_NEAR(actor->GetLocalTime(), 0.5f, 1e-4f);
}

// Emoticons on an injected clock, paired emotions between two races, and finding water to fish in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "character/tests/CharacterTestSupport.h"

using character_test::CCharacterFixture;

namespace {

// A map with water where the test says.
class CWaterMap : public character_test::CFlatMap {
 public:
  // A query that includes bit 2 is answered by the water function first, even when it asks for
  // other bits too. Anything that leaves undecided falls back to the flat map's attributes.
  bool IsAttrOn(float x, float y, uint8_t bits) override {
    if ((bits & 2) && water && water(x, y)) return true;
    return CFlatMap::IsAttrOn(x, y, bits);
  }
  // Where there is no water the height is left untouched, so callers must look at the result
  // first.
  bool GetWaterHeight(float x, float y, float* height) override {
    if (!water || !water(x, y)) return false;
    *height = waterHeight;
    return true;
  }
  // Empty means a dry map. A test may set or clear it between calls, as both queries look at it
  // each time.
  std::function<bool(float, float)> water;
  float waterHeight = 0.0f;
};

class Emotion : public testing::Test, public CCharacterFixture {
 protected:
  // Runs after the fixture's constructor, which installed the plain flat map, and puts the map
  // with water in its place.
  void SetUp() override { ICharacterMap::Set(&waterMap); }

  void RegisterEmoticons() {
    const std::string path = "d:/drel work/effect/emoticon.mse";
    files.Add(path, actor_test::kPlainEffect);
    uint32_t crc = 0;
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(path.c_str(), &crc));
    // All the emoticons share one effect. The tests count attached effects and do not look at
    // which one it is, so a single file is enough.
    for (uint32_t n = 0; n < CInstanceBase::kEmoticonCount; ++n)
      CInstanceBase::RegisterEffect(CInstanceBase::EFFECT_EMOTICON + n, "", crc);
  }

  // The motions a race plays, made from one registered motion's file.
  void AddMotions(uint32_t race, std::initializer_list<uint16_t> motions) {
    CRaceData* data = nullptr;
    ASSERT_TRUE(races->GetRaceDataPointer(race, &data));
    // Motion 37 is in the fixture's list with a length of 0.6 s, so every motion added here lasts
    // 0.6 s too. Its name follows the pattern ShareRace uses, with variant 0.
    const std::string file = std::string(kFolder) + "m" + std::to_string(MOTION_MODE_GENERAL) + "_37_0.msa";
    for (uint16_t motion : motions)
      ASSERT_NE(data->RegisterMotionData(MOTION_MODE_GENERAL, motion, file.c_str(), 100), nullptr);
    files.Settle();
  }

  static size_t Attached(CInstanceBase& instance) {
    return instance.GetActorInstance().GetAttachedEffects().size();
  }

  CWaterMap waterMap;
};

TEST_F(Emotion, EmoticonsWaitASecondBetweenThem) {
  RegisterEmoticons();
  CInstanceBase* self = Create(1);
  ASSERT_NE(self, nullptr);
  const size_t before = Attached(*self);

  // The first emoticon sets the time stamp from which all the cases below are measured.
  serverClock.frameMark = 50000;
  self->SetEmoticon(3);
  EXPECT_EQ(Attached(*self), before + 1);
  EXPECT_EQ(self->GetEmoticonTime(), 50000u);

  // The order matters. A refused emoticon must leave the stamp at 50000: the second case moves the
  // clock to 55000, and the third goes back to 51000 and is accepted only because the stamp has
  // not moved. Emoticon 127 is the last valid one and 128 the first invalid one.
  struct SCase {
    const char* label;
    uint32_t emoticon;
    uint32_t after;  // milliseconds after the first
    bool shown;
    const char* errorLine;
  } cases[] = {
      {"999 ms later", 4, 999, false, "XJTimer_GetMSec() - m_dwEmoticonTime"},
      {"past the last emoticon", 128, 5000, false, "SetEmoticon(eEmoticon:128<EMOTICON_NUM:128"},
      {"1000 ms later", 127, 1000, true, nullptr},
  };
  for (const SCase& c : cases) {
    const size_t count = Attached(*self);
    const uint32_t stamp = self->GetEmoticonTime();
    serverClock.frameMark = 50000 + c.after;
    // Captured afresh for each case, so an error line is blamed on the call that wrote it.
    testing::internal::CaptureStderr();
    self->SetEmoticon(c.emoticon);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Attached(*self), count + (c.shown ? 1 : 0)) << c.label;
    // A shown emoticon takes the current clock as its stamp, and a refused one keeps the old
    // stamp.
    EXPECT_EQ(self->GetEmoticonTime(), c.shown ? serverClock.frameMark : stamp) << c.label;
    if (c.errorLine)
      EXPECT_NE(log.find(c.errorLine), std::string::npos) << c.label << ": " << log;
    else
      EXPECT_TRUE(log.empty()) << c.label << ": " << log;
  }
}

// The waiting time has to come from an unsigned 32-bit difference: 0x300 - 0xFFFFFF00 wraps to
// 0x400. Comparing the two readings directly would make the clock seem to have run backwards.
TEST_F(Emotion, EmoticonsSurviveTheClockWrap) {
  RegisterEmoticons();
  CInstanceBase* self = Create(1);
  ASSERT_NE(self, nullptr);
  serverClock.frameMark = 0xFFFFFF00u;
  self->SetEmoticon(0);
  serverClock.frameMark = 0x300u;  // 1024 ms later, past the wrap
  const size_t count = Attached(*self);
  self->SetEmoticon(1);
  EXPECT_EQ(Attached(*self), count + 1);
}

TEST_F(Emotion, PairedEmotionsPlayTheMotionOfThePartnersRace) {
  // A character of race 1 and a partner of race 6: 317 + 6 % 4 and 321 + 1 % 4.
  ShareRace(1);
  ShareRace(6);
  // Each race gets only the motion its side should play, 317 + 2 = 319 for the initiator and 321 +
  // 1 = 322 for the partner.
  AddMotions(1, {319});
  AddMotions(6, {322});
  auto own = Record(1, CInstanceBase::TYPE_PC, 1, 1000, 1000);
  auto partnerData = Record(2, CInstanceBase::TYPE_PC, 6, 1100, 1000);
  CInstanceBase* self = manager->CreateInstance(own);
  CInstanceBase* partner = manager->CreateInstance(partnerData);
  ASSERT_TRUE(self && partner);

  // The partner's base motion comes first and the initiator's own second. They stand 100 units
  // apart, so no walk comes before the emotion.
  self->ActDualEmotion(*partner, 321, 317);
  // Both gates close at the set-up, before either side has started to move.
  EXPECT_FALSE(self->IsCommandGateOpen());
  EXPECT_FALSE(partner->IsCommandGateOpen());
  // One second is past the start of the emotion but short of the end of its 0.6 s motions, so the
  // motions checked below are still the current ones.
  Frames(1.0f);
  EXPECT_TRUE(self->IsCommandGateOpen());
  EXPECT_TRUE(partner->IsCommandGateOpen());
  EXPECT_EQ(self->GetActorInstance().GetCurrentMotionIndex(), 319);
  EXPECT_EQ(partner->GetActorInstance().GetCurrentMotionIndex(), 322);
  EXPECT_FALSE(self->IsActingEmotion());  // slaps are not among the kisses
}

TEST_F(Emotion, EveryWayOutOfAPairedEmotionOpensBothGatesAndLetsThePlayerGo) {
  // Character 1 sets up a slap with character 2 (both of race 0: motions 317 and 321); one of the two is
  // the player's. It falls due 0.6 s after the set-up; the initiator walks first when it stands more
  // than 200 units from its partner.
  AddMotions(kPlayerRace, {317, 321});
  // This is 200 units a second. From 600 units away the initiator covers at most about 140 in 0.7
  // s, so the two cases that interrupt the walk do so while it is still under way.
  MakeWalkingMotions(160.0f);
  // Declared outside the loop because the cases capture them by reference; each round assigns new
  // instances before its step runs.
  CInstanceBase* self = nullptr;
  CInstanceBase* partner = nullptr;
  struct SCase {
    const char* label;
    // Which of the two is the player's character. Where the initiator is the one that fails, it is
    // mostly the partner, so the player has to be released through the other side.
    uint32_t mainVid;
    float gap;
    float at;  // seconds after the set-up
    std::function<void()> happen;
    bool plays;
  } cases[] = {
      {"nothing happens: it plays", 1, 150.0f, 0.3f, [] {}, true},
      {"the partner leaves", 1, 150.0f, 0.3f, [&] { manager->DeleteCharacterInstance(2); }, false},
      {"the partner fades out", 1, 150.0f, 0.3f, [&] { manager->DeleteInstanceByFade(2); }, false},
      {"the partner dies", 1, 150.0f, 0.3f, [&] { partner->Die(); }, false},
      {"the partner is stunned", 1, 150.0f, 0.3f, [&] { partner->Stun(); }, false},
      {"the initiator dies", 2, 150.0f, 0.3f, [&] { self->Die(); }, false},
      {"the initiator is stunned", 2, 150.0f, 0.3f, [&] { self->Stun(); }, false},
      {"the initiator leaves", 2, 150.0f, 0.3f, [&] { manager->DeleteCharacterInstance(1); }, false},
      {"the player's own character leaves", 1, 150.0f, 0.3f, [&] { manager->DeleteCharacterInstance(1); },
       false},
      {"a warp takes every character", 1, 150.0f, 0.3f, [&] { manager->DeleteAllInstances(); }, false},
      {"the walk to it ends in death", 2, 600.0f, 0.7f, [&] { self->Die(); }, false},
      {"the walk to it is stopped", 2, 600.0f, 0.7f, [&] { self->EndWalking(); }, false},
      {"a flood of commands pushes it out of the queue", 2, 150.0f, 0.3f,
       [&] {
         // Enough waiting commands to fill the queue, so the older emotion command is dropped
         // without ever being carried out.
         for (size_t i = 0; i < CInstanceBase::kMaxCommands; ++i)
           self->PushTCPState(serverClock.server, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
       },
       false},
  };
  for (const SCase& c : cases) {
    self = Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000);
    partner = Create(2, CInstanceBase::TYPE_PC, kPlayerRace, 1000 + int32_t(c.gap), 1000);
    ASSERT_TRUE(self && partner) << c.label;
    // Has to come before the set-up, since the player is told of an emotion only when its own
    // character takes part.
    manager->SetMainInstance(c.mainVid);
    // Removes the calls recorded while the previous case was cleared away.
    player.calls.clear();

    self->ActDualEmotion(*partner, 321, 317);
    // Each side remembers the other's VID, which is how one side's end can reach the other.
    EXPECT_EQ(self->GetDualEmotionPartner(), 2u) << c.label;
    EXPECT_EQ(partner->GetDualEmotionPartner(), 1u) << c.label;
    Frames(c.at);
    c.happen();
    // Just after it fell due the initiator plays its side, or not.
    if (c.at < 0.65f) Frames(0.65f - c.at);
    // In some cases the initiator is already gone, and then there is no motion to check.
    if (CInstanceBase* initiator = manager->GetInstancePtr(1)) {
      EXPECT_EQ(initiator->GetActorInstance().GetCurrentMotionIndex() == 317, c.plays) << c.label;
    }
    // Long enough for a started motion to finish and for anything left in the queues to run out.
    Frames(2.0f);

    // Whichever of the two still exists must accept commands again and must have forgotten its
    // partner.
    for (uint32_t vid : {1u, 2u}) {
      if (CInstanceBase* left = manager->GetInstancePtr(vid)) {
        EXPECT_TRUE(left->IsCommandGateOpen()) << c.label << ": " << vid;
        EXPECT_EQ(left->GetDualEmotionPartner(), 0u) << c.label << ": " << vid;
      }
    }
    const auto count = [&](const char* call) {
      return std::count(player.calls.begin(), player.calls.end(), call);
    };
    // Exactly one of each: a missing finish would leave the player locked, and a second one would
    // mean that two ways out both reported it.
    EXPECT_EQ(count("begin emotion"), 1) << c.label;
    EXPECT_EQ(count("finish emotion"), 1) << c.label;
    // The next case uses VIDs 1 and 2 again, so both the living instances and the dead list are
    // emptied.
    manager->DeleteAllInstances();
    manager->DestroyDeadInstanceList();
  }
}

TEST_F(Emotion, SingleEmotionsPlayAfterTheCurrentMotion) {
  AddMotions(kMonsterRace, {MOTION_SKILL + 260});
  CInstanceBase* self = Create(1);
  ASSERT_NE(self, nullptr);
  self->ActEmotion(MOTION_SKILL + 260);
  const auto& queue = self->GetActorInstance().GetMotionQueue();
  // The emotion waits in the queue and does not replace the motion being played.
  ASSERT_EQ(queue.size(), 1u);
  // The queue's key holds the motion number in bits 8 to 23, so the low byte is shifted away and
  // the rest masked off.
  EXPECT_EQ((queue.front().key >> 8) & 0xFFFF, MOTION_SKILL + 260u);
  EXPECT_EQ(queue.front().loopType, CActorInstance::MOTION_LOOP_ONCE);
}

TEST_F(Emotion, FishingRotationLooksBothWaysFromTheFacing) {
  // The character stands at the map origin; water lies in one direction, 600 units away.
  struct SCase {
    const char* label;
    float facing;
    float waterAt;  // degrees, on a narrow strip 600 units out
    bool found;
    // The direction as the search reports it: the facing plus the turn, not wrapped. From a facing
    // of 90, water right behind gives 90 + 180 = 270.
    float expected;
  } cases[] = {
      {"straight ahead", 0.0f, 0.0f, true, 0.0f},
      {"to the right", 0.0f, 30.0f, true, 30.0f},
      {"to the left is not brought into 0-360", 0.0f, -10.0f, true, -10.0f},
      {"behind", 90.0f, 270.0f, true, 270.0f},
      {"no water anywhere", 0.0f, 0.0f, false, 0.0f},
  };
  for (const SCase& c : cases) {
    CInstanceBase* self = Create(1);
    ASSERT_NE(self, nullptr);
    self->SetRotation(c.facing);
    const float radians = c.waterAt * 3.141592f / 180.0f;
    // Sine goes to x and cosine to y, so 0 degrees points along y and 90 along x. At 30 degrees
    // the water lies at (300, 519.6).
    const float wx = 600.0f * std::sin(radians), wy = 600.0f * std::cos(radians);
    // A disc of radius 20 at 600 units spans about 1.9 degrees to either side, so a direction 10
    // degrees off cannot hit it. The function refers to variables of this round and must be
    // cleared before the round ends.
    if (c.found) waterMap.water = [&](float x, float y) { return std::hypot(x - wx, y - wy) < 20.0f; };
    // A marker value: when no water is found, the output must stay as it was.
    float rotation = 12345.0f;
    EXPECT_EQ(self->FindFishingRotation(&rotation), c.found) << c.label;
    EXPECT_FLOAT_EQ(rotation, c.found ? c.expected : 12345.0f) << c.label;
    waterMap.water = nullptr;
    manager->DeleteAllInstances();
  }
}

TEST_F(Emotion, FishingSequence) {
  const uint16_t throwMotion = MOTION_FISHING_THROW;
  // Without these the race would have no fishing motions to play or queue.
  AddMotions(kMonsterRace, {throwMotion, 27, 28, 29, 30, MOTION_FISHING_FAIL});
  CInstanceBase* self = Create(1, CInstanceBase::TYPE_ENEMY, kMonsterRace, 0, 0);
  ASSERT_NE(self, nullptr);
  // Water begins 500 units out along y, which is straight ahead for the rotation 0 used below.
  waterMap.water = [](float, float y) { return y > 500.0f; };
  waterMap.waterHeight = 35.0f;

  // Reduces the queue to pairs of motion number and loop type, so that order and looping are
  // checked together.
  auto queued = [&] {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const auto& node : self->GetActorInstance().GetMotionQueue())
      out.push_back({(node.key >> 8) & 0xFFFF, node.loopType});
    return out;
  };
  using Q = std::vector<std::pair<uint32_t, int32_t>>;
  constexpr int32_t once = CActorInstance::MOTION_LOOP_ONCE, loop = CActorInstance::MOTION_LOOP_LOOP;

  // The throw plays once, and motion 27 then loops for as long as the character waits.
  self->StartFishing(0.0f);
  EXPECT_EQ(queued(), (Q{{throwMotion, once}, {27, loop}}));

  // Emptied so that the next check sees only what the reaction adds: motion 29 once, then back to
  // the waiting loop.
  self->GetActorInstance().ClearMotionQueue();
  self->FishingReact();
  EXPECT_EQ(queued(), (Q{{29, once}, {27, loop}}));

  // The three ways fishing can end, each with its own closing motion.
  struct SEnd {
    const char* label;
    std::function<void()> step;
    uint16_t motion;
  } ends[] = {{"stop", [&] { self->StopFishing(); }, 28},
              {"catch", [&] { self->FishingSuccess(); }, 30},
              {"miss", [&] { self->FishingFail(); }, MOTION_FISHING_FAIL}};
  for (const SEnd& e : ends) {
    self->GetActorInstance().ClearMotionQueue();
    e.step();
    // The closing motion is current at once, without a frame in between, unlike the throw and the
    // reaction, which were checked in the queue. Only the looping wait is queued behind it, so the
    // character returns to standing.
    EXPECT_EQ(self->GetActorInstance().GetCurrentMotionIndex(), e.motion) << e.label;
    EXPECT_EQ(queued(), (Q{{MOTION_WAIT, loop}})) << e.label;
  }
}

}  // namespace

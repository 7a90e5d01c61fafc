// Placed thing instances: slots and their messages, parts following another part's skeleton, motions by
// key, the clock with its hit-stop delay, part matrices, bounds, bridges, picking preconditions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "actor/ThingInstance.h"
#include "actor/tests/ModelTestSupport.h"
#include "animation/Control.h"
#include "render/Camera.h"

namespace {

// Builds things out of fixture model files, drives them through slot, motion, clock and draw
// calls, and reads the outcome back from the LOD controllers, the recorded draws or the captured
// error log. A file is first registered in a model slot and a part is then made from that slot, so
// the tests reserve, register and set instances in that order. The files belong to the fixture or
// to a test while the thing holds counted references to them, so the thing is cleared before a
// file goes. Draws land in the fixture's renderer, which the tests empty before a count that must
// not include earlier draws.
class Things : public testing::Test {
 protected:
  void SetUp() override {
    character = LoadThing(model_fixture::CharacterFile(), "character.gr2");
    motion = LoadThing(model_fixture::CharacterMotionFile(), "motion.gr2");
    prop = LoadThing(model_fixture::PropFile(100.0f), "prop.gr2");
  }
  // Drops the references while the fixture's files still exist. A file local to a test is gone by
  // now, which is why tests with their own files clear the thing themselves.
  void TearDown() override { thing.Clear(); }

  // A thing of `parts` parts, every one built from its own slot holding `file`.
  void Build(CGraphicThing* file, int parts) {
    // Slots and parts are two separate tables. Both need their size first, because an index beyond
    // the reserved count is refused.
    thing.ReserveModelThing(parts);
    thing.ReserveModelInstance(parts);
    for (int i = 0; i < parts; ++i) {
      thing.RegisterModelThing(i, file);
      // The arguments are the destination part, the source slot and the model's index within the
      // file. A failed assertion here leaves Build only; the calling test goes on.
      ASSERT_TRUE(thing.SetModelInstance(i, i, 0));
    }
  }

  // Runs the action with stderr redirected and returns what was written. googletest allows one
  // stderr capture at a time, so calls must not be nested.
  static std::string Captured(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
  }

  CRecordingModelRenderer renderer;
  std::unique_ptr<CGraphicThing> character, motion, prop;
  CGraphicThingInstance thing;
};

}  // namespace

TEST_F(Things, InvalidSlotsAreReportedAndChangeNothing) {
  Build(character.get(), 2);
  // Two slots are reserved, 0 and 1, so index 3 lies outside.
  std::string log = Captured([&] { thing.RegisterModelThing(3, prop.get()); });
  EXPECT_NE(log.find("CGraphicThingInstance::RegisterModelThing(iModelThing=3, pModelThing=prop.gr2)"),
            std::string::npos)
      << log;
  // Still zero: the refused registration took no reference to the file.
  EXPECT_EQ(prop->GetReferenceCount(), 0);

  // Kept to compare by address, so that a part released and made anew by the failing call would
  // not pass as unchanged.
  CGrannyModelInstance* before = thing.GetLODController(1)->GetModelIntance();
  // The fourth argument names the part whose skeleton is to be followed. Destination and slot are
  // valid here, so the missing part 7 alone causes the refusal.
  log = Captured([&] { EXPECT_FALSE(thing.SetModelInstance(1, 1, 0, 7)); });
  EXPECT_NE(log.find("CGraphicThingInstance::SetModelInstanceByOtherSkeletonInstance(iSkelInstance=7, "
                     "iDstModelInstance=1, pModelThing=1, iSrcModel=0)"),
            std::string::npos)
      << log;
  EXPECT_EQ(thing.GetLODController(1)->GetModelIntance(), before) << "part 1 as it was";
  // Part 2 is one past the last of two parts, the nearest index that must fail.
  log = Captured([&] { EXPECT_FALSE(thing.SetModelInstance(2, 0, 0)); });
  EXPECT_NE(log.find("CGraphicThingInstance::SetModelInstance(iDstModelInstance=2, pModelThing=0, iSrcModel=0)"),
            std::string::npos);
  // The part number is unsigned, so -1 arrives as 4294967295.
  log = Captured([&] { thing.SetMaterialImagePointer(static_cast<uint32_t>(-1), "a.png", nullptr); });
  EXPECT_NE(log.find("ePart OUT OF RANGE"), std::string::npos) << "a negative part is out of range";
  log = Captured([&] { thing.AttachModelInstance(0, "Bip01 R Hand", 5); });
  EXPECT_NE(log.find("CGraphicThingInstance::AttachModelInstance(iDstModelInstance=0, c_szBoneName=Bip01 R Hand, "
                     "iSrcModelInstance=5)"),
            std::string::npos);
}

TEST_F(Things, PartOnAnotherPartsSkeletonFollowsIt) {
  Build(character.get(), 2);
  // Build gave part 1 a skeleton of its own; this makes the part again on that of part 0, which
  // must already have its instance.
  ASSERT_TRUE(thing.SetModelInstance(1, 1, 0, 0));
  CGrannyModelInstance* hair = thing.GetLODController(1)->GetModelIntance();
  ASSERT_NE(hair, nullptr);
  EXPECT_TRUE(hair->IsSkeletonFollower());
  EXPECT_FALSE(thing.GetLODController(0)->GetModelIntance()->IsSkeletonFollower());
}

TEST_F(Things, MotionsPlayByKeyOnlyFromFilesWithAnimations) {
  Build(character.get(), 1);
  thing.RegisterMotionThing(0x01000100, motion.get());
  // Registering a file without animations is accepted; the refusal comes when its key is played.
  thing.RegisterMotionThing(0x01000200, prop.get());
  thing.RegisterMotionThing(0x01000100, prop.get());  // an existing key keeps its entry
  EXPECT_TRUE(thing.HasRegisteredMotion());
  CGraphicThing* found = nullptr;
  ASSERT_TRUE(thing.GetMotionThingPointer(0x01000100, &found));
  EXPECT_EQ(found, motion.get());
  EXPECT_FALSE(thing.SetMotion(0x01000200, 0.1f, 0, 1.0f)) << "a file of models only";
  EXPECT_FALSE(thing.SetMotion(0x09999999, 0.1f, 0, 1.0f));
  // Neither failed call may leave a control behind, so the one found after the next call comes
  // from the valid key.
  EXPECT_EQ(thing.GetLODController(0)->GetModelIntance()->GetCurrentControl(), nullptr);
  EXPECT_TRUE(thing.SetMotion(0x01000100, 0.1f, 0, 1.0f));
  EXPECT_NE(thing.GetLODController(0)->GetModelIntance()->GetCurrentControl(), nullptr);
  EXPECT_TRUE(thing.ChangeMotion(0x01000100, 0, 1.0f));
}

// The delay of 0.1 is used up before the clock moves. Three frames of 0.03 take 0.09 and leave
// 0.01; the fourth pays that and passes 0.02 on; the fifth passes its full 0.03, giving 0.05.
TEST_F(Things, MotionDelaySwallowsFrameTimeFirst) {
  Build(character.get(), 1);
  thing.SetMotionDelay(0.1f);
  for (int frame = 0; frame < 3; ++frame) {
    thing.UpdateTime(0.03f);
    EXPECT_EQ(thing.GetLocalTime(), 0.0f) << "frame " << frame;
    // The elapsed time is zero as well, so whatever steps by it stands still during the delay.
    EXPECT_EQ(thing.GetSecondElapsed(), 0.0f);
  }
  thing.UpdateTime(0.03f);
  EXPECT_NEAR(thing.GetLocalTime(), 0.02f, 1e-6f);
  // The part's model instance receives the same remainder as the thing, not the whole frame.
  EXPECT_NEAR(thing.GetLODController(0)->GetModelIntance()->GetLocalTime(), 0.02f, 1e-6f);
  thing.UpdateTime(0.03f);
  EXPECT_NEAR(thing.GetLocalTime(), 0.05f, 1e-6f);
}

TEST_F(Things, PartsArePosedWithTheScaledMatrixWhenAloneOrInSlotFive) {
  // One part covers the lone case. Six parts are the fewest that include index 5, and parts 0 to 4
  // then show the unscaled matrix.
  for (int parts : {1, 6}) {
    thing.Clear();
    Build(prop.get(), parts);
    thing.SetPosition(100, 0, 0);
    thing.SetScale(2, 2, 2, true);
    // Position and scale go into the thing's matrices here, so this comes before the pose that
    // builds the mesh matrices from them.
    thing.Transform();
    thing.UpdatePoseOnly();
    for (int i = 0; i < parts; ++i) {
      const Matrix4* m = thing.GetLODController(i)->GetModelIntance()->GetMeshMatrix(0);
      const bool scaled = parts == 1 || i == 5;
      // Element [0][0] carries the x scale and [3][0] the x translation. The scale differs between
      // parts, while the position of 100 reaches each of them.
      EXPECT_FLOAT_EQ(m->m[0][0], scaled ? 2.0f : 1.0f) << parts << " parts, part " << i;
      EXPECT_FLOAT_EQ(m->m[3][0], 100.0f);
    }
  }
}

TEST_F(Things, BoundsOfPartZero) {
  Build(prop.get(), 1);
  thing.UpdatePoseOnly();
  Vector3 centre;
  float radius = 0;
  thing.GetBoundingSphere(centre, radius);
  // The expected box is 100 on each side, so its diagonal is sqrt(3 * 100 * 100) = sqrt(30000),
  // about 173.2. Half of that plus a margin of 50 gives about 136.6.
  EXPECT_NEAR(radius, std::sqrt(30000.0f) / 2 + 50.0f, 1e-3f);
  // The box stands on the ground, from z 0 to 100, so its middle is at 50 and not at the origin.
  EXPECT_NEAR(centre.z, 50.0f, 1e-4f);
  EXPECT_FLOAT_EQ(thing.GetHeight(), 100.0f);
  Vector3 low, high;
  EXPECT_TRUE(thing.GetBoundingAABB(&low, &high));
  EXPECT_FLOAT_EQ(low.x, -50.0f);
  EXPECT_FLOAT_EQ(high.z, 100.0f);
  // Only x changes, and the centre is read after Transform has carried the new position over.
  thing.SetPosition(10, 0, 0);
  thing.Transform();
  thing.GetBoundingSphere(centre, radius);
  EXPECT_NEAR(centre.x, 10.0f, 1e-4f) << "the sphere's centre follows the object";

  // A reserved part without a model has no bounds to report: the height is zero and the box query
  // returns false.
  CGraphicThingInstance bare;
  bare.ReserveModelInstance(1);
  EXPECT_EQ(bare.GetHeight(), 0.0f);
  EXPECT_FALSE(bare.GetModelBoundBox(0, &low, &high));
}

TEST_F(Things, BridgesDrawWithoutFaceCulling) {
  // The word counts anywhere in the name, after a path or a prefix, and with a capital or small
  // first letter; a name all in capitals does not match.
  for (auto [name, off] : {std::pair{"d:/world/Bridge_01.gr2", true}, std::pair{"stone bridge.gr2", true},
                           std::pair{"BRIDGE.gr2", false}}) {
    auto file = LoadThing(model_fixture::PropFile(), name);
    thing.Clear();
    renderer.draws.clear();
    Build(file.get(), 1);
    thing.OnRender();
    // Drawing before the first pose must add nothing, so the single draw counted below comes from
    // the second OnRender.
    EXPECT_TRUE(renderer.draws.empty()) << "never posed: nothing drawn";
    thing.UpdatePoseAndMatrices();
    thing.OnRender();
    ASSERT_EQ(renderer.draws.size(), 1u) << name;
    EXPECT_EQ(renderer.draws[0].cullingOff, off) << name;
    // Culling is switched off for the draw alone; left off, it would affect whatever is drawn
    // next.
    EXPECT_TRUE(renderer.state.cullClockwise) << "the state is restored";
    // The file is local to the loop body and is destroyed at the end of this round, while the
    // thing lives on.
    thing.Clear();
  }
}

TEST_F(Things, ABaseThingReplacedInPlaceDecidesTheCullingAtTheNextDraw) {
  auto bridge = LoadThing(model_fixture::PropFile(), "bridge.gr2");
  Build(bridge.get(), 1);
  // Poses and draws once, starting from an empty record. The size is tested first so that the
  // element is read only when there is one.
  const auto drawnWithoutCulling = [this] {
    renderer.draws.clear();
    thing.UpdatePoseAndMatrices();
    thing.OnRender();
    return renderer.draws.size() == 1 && renderer.draws[0].cullingOff;
  };
  EXPECT_TRUE(drawnWithoutCulling());
  // Drawn again with nothing changed, so the choice must hold beyond the first draw after the part
  // was made.
  EXPECT_TRUE(drawnWithoutCulling());
  // The same slot takes another model, and back.
  for (auto [file, off] : {std::pair{prop.get(), false}, std::pair{bridge.get(), true}}) {
    // The slot is overwritten without clearing the thing. The part is then set again to show the
    // new file, and a culling choice kept from the earlier file would fail the check.
    thing.RegisterModelThing(0, file);
    ASSERT_TRUE(thing.SetModelInstance(0, 0, 0));
    EXPECT_EQ(drawnWithoutCulling(), off) << file->GetFileNameString();
  }
  thing.Clear();  // before the bridge's file goes
}

TEST_F(Things, PickingNeedsAShownPosedObject) {
  Build(prop.get(), 1);
  EXPECT_FALSE(thing.IntersectRay()) << "never posed";
  thing.UpdatePoseOnly();
  // The object is already posed here, so being hidden is the one reason left for the refusal.
  thing.Hide();
  EXPECT_FALSE(thing.IntersectRay()) << "hidden";
}

TEST_F(Things, ClearReleasesEveryReference) {
  Build(prop.get(), 2);
  thing.RegisterMotionThing(1, motion.get());
  // One file in two slots is counted twice, once for each slot, not once for the thing.
  EXPECT_EQ(prop->GetReferenceCount(), 2);
  EXPECT_EQ(motion->GetReferenceCount(), 1);
  thing.Clear();
  EXPECT_EQ(prop->GetReferenceCount(), 0);
  EXPECT_EQ(motion->GetReferenceCount(), 0);
  EXPECT_EQ(thing.GetModelInstanceCount(), 0u);
  EXPECT_FALSE(thing.HasRegisteredMotion());
}

// Parts made again, fewer or more than before, start empty and unlinked: nothing of the earlier parts is
// drawn, still lists an attached part, or holds a part of another thing that hung on it.
TEST_F(Things, PartsMadeAgainKeepNothingOfTheEarlierOnes) {
  CGraphicThingInstance other;
  other.ReserveModelThing(1);
  other.RegisterModelThing(0, prop.get());
  Build(prop.get(), 3);
  // Starting from three parts, the counts run 3 to 2, 2 to 3, 3 to 6, 6 to 1, 1 to 0 and 0 to 5,
  // which covers shrinking, growing, emptying and starting from nothing.
  for (int parts : {2, 3, 6, 1, 0, 5}) {
    SCOPED_TRACE(testing::Message() << thing.GetModelInstanceCount() << " parts made again as " << parts);
    // Hangs part 1 on part 0 within the same thing, which needs at least two parts; the rounds
    // that begin with one or none skip it.
    if (thing.GetModelInstanceCount() >= 2) thing.AttachModelInstance(0, "Bip01", 1);
    // Makes the other thing's part anew, so that a link found below was set in this round.
    other.ReserveModelInstance(1);
    ASSERT_TRUE(other.SetModelInstance(0, 0, 0));
    if (thing.GetModelInstanceCount() >= 1) {
      thing.AttachModelInstance(0, "Bip01", other, 0);
      // Proves the link exists before the parts are remade; without it, the null parent checked
      // later would prove nothing.
      ASSERT_NE(other.GetLODController(0)->GetParentController(), nullptr);
    }

    thing.ReserveModelInstance(parts);
    ASSERT_EQ(thing.GetModelInstanceCount(), static_cast<size_t>(parts));
    for (int i = 0; i < parts; ++i) {
      const CGrannyLODController* controller = thing.GetLODController(i);
      ASSERT_NE(controller, nullptr);
      EXPECT_FALSE(controller->IsModelInstance()) << "part " << i;
      EXPECT_EQ(controller->GetParentController(), nullptr) << "part " << i;
      EXPECT_TRUE(controller->GetAttachedModelData().empty()) << "part " << i;
    }
    // An index equal to the count is one past the end and gives null, also when earlier there were
    // more parts.
    EXPECT_EQ(thing.GetLODController(parts), nullptr);
    // This part belongs to another thing and outlives its parent. Both its controller and its
    // model instance keep a link to the parent, so both must be cut.
    EXPECT_EQ(other.GetLODController(0)->GetParentController(), nullptr);
    EXPECT_EQ(other.GetLODController(0)->GetModelIntance()->GetParentModelInstance(), nullptr);
    renderer.draws.clear();
    thing.UpdatePoseAndMatrices();
    thing.OnRender();
    EXPECT_TRUE(renderer.draws.empty());

    // Fills the parts for the count below and leaves the next round a thing with models to remake.
    Build(prop.get(), parts);
    renderer.draws.clear();
    thing.UpdatePoseAndMatrices();
    thing.OnRender();
    EXPECT_EQ(renderer.draws.size(), static_cast<size_t>(parts));
  }
  other.Clear();
}

// The clock and the root motion of a one-part thing step only the instance its part shows now, whatever
// replaced, emptied or remade the part before: never one that went back to the pool and that another
// thing has taken since.
TEST_F(Things, TheClockStepsOnlyTheInstanceThePartShowsNow) {
  auto lowDetail = LoadThing(model_fixture::CharacterFile(1), "character_lod_01.gr2");
  CGraphicThingInstance other;
  other.ReserveModelThing(1);
  other.RegisterModelThing(0, character.get());
  // Gives the instance part 0 shows, or null when there is no part 0 or it is empty.
  const auto shown = [](const CGraphicThingInstance& t) {
    const CGrannyLODController* controller = t.GetLODController(0);
    return controller ? controller->GetModelIntance() : nullptr;
  };
  // The changes build on each other: each starts from the state the one before it left, so their
  // order is part of the test.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"made", [&] { Build(character.get(), 1); }},
      {"replaced by another file", [&] { Build(prop.get(), 1); }},
      {"emptied",
       [&] {
         // A null file empties the slot. Setting the part from it still succeeds and leaves the
         // part without an instance.
         thing.RegisterModelThing(0, nullptr);
         ASSERT_TRUE(thing.SetModelInstance(0, 0, 0));
       }},
      {"made again", [&] { Build(character.get(), 1); }},
      {"given a second level",
       [&] {
         // Adds a second file to the same slot; the part is set again so that it takes up both
         // levels.
         thing.AppendModelThing(0, lowDetail.get());
         ASSERT_TRUE(thing.SetModelInstance(0, 0, 0));
       }},
      {"back to one level", [&] { Build(character.get(), 1); }},
      {"switched off by its controller",
       [&] { thing.GetLODController(0)->SetCurrentModelInstance(nullptr); }},
      {"remade without a model", [&] { thing.ReserveModelInstance(1); }},
      {"made again", [&] { Build(character.get(), 1); }},
      {"remade as none", [&] { thing.ReserveModelInstance(0); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    other.ReserveModelInstance(0);                // its instance goes back to the pool first
    CGrannyModelInstance* before = shown(thing);  // pooled instances stay allocated: safe to read later
    change();
    other.ReserveModelInstance(1);  // takes what the change gave back, if anything
    ASSERT_TRUE(other.SetModelInstance(0, 0, 0));
    CGrannyModelInstance* mine = shown(thing);
    // The clocks are read just before the step and compared with that reading, since an instance
    // need not stand at zero.
    const float othersTime = shown(other)->GetLocalTime();
    const float myTime = mine ? mine->GetLocalTime() : 0.0f;
    const float beforeTime = before ? before->GetLocalTime() : 0.0f;
    thing.UpdateTime(0.05f);
    Matrix4 motion = Matrix4Identity();
    // Takes the root motion for the same 0.05. The clock is expected to be 0.05 further in total,
    // so this call must not step it a second time.
    thing.UpdateTransform(&motion, 0.05f, 0);
    EXPECT_EQ(shown(other)->GetLocalTime(), othersTime);
    // When the part still shows the same instance, or got it back from the pool, that instance is
    // meant to move and is checked below instead.
    if (before && before != mine) {
      EXPECT_EQ(before->GetLocalTime(), beforeTime) << "the instance shown before";
    }
    if (mine) {
      EXPECT_NEAR(mine->GetLocalTime(), myTime + 0.05f, 1e-6f);
    }
  }
  other.Clear();
  thing.Clear();
}

// A far part of several levels shows its least detailed one, and its clock is pushed at the lowered rate:
// every fourth of the engine's 120 ticks, so some frames leave the motion's clock where it was. Once the part
// is made again of one level, its clock moves every frame.
TEST_F(Things, APartIsClockedAtItsOwnRate) {
  auto lowDetail = LoadThing(model_fixture::CharacterFile(1), "character_lod_01.gr2");
  // A camera of its own in the process's manager, 6000 units from the thing, until the test ends.
  struct SFarCamera {
    CCameraManager& cameras = CCameraManager::Instance();
    // Initialised before the constructor body runs, so it holds the number of the camera in use
    // before the switch.
    const uint8_t before = cameras.GetCurrentCameraNumber();
    SFarCamera() {
      cameras.AddCamera(CCameraManager::EVENT_CAMERA);
      cameras.SetCurrentCamera(CCameraManager::EVENT_CAMERA);
      cameras.GetCurrentCamera()->SetViewParams({0, -6000, 0}, {0, -5000, 0}, {0, 0, 1});
    }
    ~SFarCamera() {
      // The earlier camera becomes current again before the event camera is removed, so the
      // current one is never the one being removed. As a destructor, this also runs when an
      // assertion ends the test early.
      cameras.SetCurrentCamera(before);
      cameras.RemoveCamera(CCameraManager::EVENT_CAMERA);
    }
  } camera;
  Build(character.get(), 1);
  thing.AppendModelThing(0, lowDetail.get());
  ASSERT_TRUE(thing.SetModelInstance(0, 0, 0));
  thing.RegisterMotionThing(1, motion.get());
  // The controller stays the same when its part is set again, so this pointer also serves after
  // the change to one level.
  const CGrannyLODController* part = thing.GetLODController(0);
  // Plays the motion for 12 frames and counts those whose clock equals the previous one. The first
  // is compared with -1, which keeps it from counting as unmoved.
  const auto framesWithTheClockUnmoved = [&] {
    EXPECT_TRUE(thing.SetMotion(1, 0.0f, 0, 1.0f));
    int unmoved = 0;
    float last = -1.0f;
    for (int frame = 0; frame < 12; ++frame) {
      // The level and its rate are settled before the time is passed on, so each frame is clocked
      // at the rate its distance calls for.
      thing.UpdateLODLevel();
      thing.UpdateTime(0.01f);
      // Fetched anew in each frame, because a change of level can change the instance the part
      // shows.
      const float clock = part->GetModelIntance()->GetCurrentControl()->CurrentClock;
      unmoved += clock == last;
      last = clock;
    }
    return unmoved;
  };
  EXPECT_GT(framesWithTheClockUnmoved(), 0) << "a clock pushed at every frame is pushed at the full rate";
  EXPECT_EQ(part->GetLODLevel(), 0);
  // A quarter of 120 ticks is 30 updates a second, while frames of 0.01 come at 100 a second, so
  // most frames fall between two updates.
  EXPECT_EQ(part->GetUpdateRate(), 30u);

  // Registering into the slot replaces the whole list of levels, so the appended file is dropped
  // and one level remains.
  thing.RegisterModelThing(0, character.get());
  ASSERT_TRUE(thing.SetModelInstance(0, 0, 0));
  ASSERT_EQ(part->GetLevelCount(), 1u);
  // A part made again of one level is never rated again: it runs at the full rate, whatever its levels did.
  EXPECT_EQ(part->GetUpdateRate(), CGrannyLODController::kFullUpdateRate);
  EXPECT_EQ(framesWithTheClockUnmoved(), 0);
  thing.Clear();  // before the second level's file goes
}

// Model instances: the clock on its 120 Hz grid, motion starts with and without blending, immediate changes,
// skeleton followers, mesh matrices of rigid meshes on bones, CPU skinning, bound boxes, attachment to a
// parent's bone, and the draws with their palette fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actor/ModelInstance.h"
#include "actor/tests/ModelTestSupport.h"
#include "actor/tests/VectorChecks.h"
#include "animation/Control.h"
#include "animation/ModelInstance.h"

using actor_test::ExpectNear;
using model_fixture::CModelFileBuilder;
using model_fixture::EVertexKind;
using model_fixture::SMesh;
using model_fixture::SVertex;

namespace {

Vector3 Transform(const Vector3& p, const Matrix4& m) { return Vector3TransformCoord(p, m); }

Vector3 Position(const TPNTVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Gives each test a posed-on-demand character `body` and two motions for it that differ in the
// angle turned: 90 degrees for `turn`, none for `still`.
class ModelInstances : public testing::Test {
 protected:
  void SetUp() override {
    character = LoadThing(model_fixture::CharacterFile(), "character.gr2");
    turn = LoadThing(model_fixture::CharacterMotionFile(90.0f), "turn.gr2");
    still = LoadThing(model_fixture::CharacterMotionFile(0.0f), "still.gr2");
    // A fatal failure in SetUp keeps the test body from running, so no test works on a model that
    // did not load.
    ASSERT_EQ(character->GetModelCount(), 1);
    body = CGrannyModelInstance::New();
    body->SetMainModelPointer(character->GetModelPointer(0));
  }
  // Runs before the fixture's members are destroyed, so the instance goes back while the character
  // it points at still exists.
  void TearDown() override { CGrannyModelInstance::Delete(body); }

  // Sets the local time and pushes it to the runtime clock.
  static void At(CGrannyModelInstance* instance, float seconds) {
    instance->SetLocalTime(seconds);
    // Setting the local time alone does not move the runtime control; this push does. 120 is the
    // full rate of the grid, whereas a lower rate skips ticks and would leave the control behind
    // `seconds`.
    instance->UpdateClockAtRate(120);
  }

  CRecordingModelRenderer renderer;
  std::unique_ptr<CGraphicThing> character, turn, still;
  CGrannyModelInstance* body = nullptr;
};

}  // namespace

TEST_F(ModelInstances, RuntimeClockMovesOnTheGridOfTheRate) {
  body->SetMotionPointer(still->GetMotionPointer(0), 0.0f, 0, 1.0f);
  animation::granny_control* control = body->GetCurrentControl();
  ASSERT_NE(control, nullptr);
  for (int k = 0; k <= 40; ++k) {
    // Times lie in the middle of a tick, so rounding cannot move one into the neighbouring tick.
    const float t = (static_cast<float>(k) + 0.5f) / 120.0f;
    body->SetLocalTime(t);
    body->UpdateClockAtRate(30);
    // Exact comparison works because a push stores the local time unchanged; a skipped push leaves
    // an older value.
    const bool set = control->CurrentClock == t;
    // Rate 30 means one push in 120 / 30 = 4 ticks. Ticks 0 to 4 are all pushed at the start, then
    // 5, 6 and 7 are skipped and 8 is pushed.
    EXPECT_EQ(set, k <= 4 || k % 4 == 0) << "tick " << k;
  }
  // Tick 40 was a pushed one, so this is 40.5 / 120 = 0.3375 s. The loop below moves the local
  // time on to 59 / 120 s, and the control must not follow.
  const float before = control->CurrentClock;
  for (int k = 41; k < 60; ++k) {
    body->SetLocalTime(static_cast<float>(k) / 120.0f);
    body->UpdateClockAtRate(0);
  }
  EXPECT_EQ(control->CurrentClock, before) << "rate 0 never sets the clock";
}

TEST_F(ModelInstances, FirstMotionPlaysAtFullWeightAndTheNextBlendsIn) {
  At(body, 0.5f);
  // Asks for a blend of 0.2 s, which has nothing to blend from and is therefore left out.
  body->SetMotionPointer(still->GetMotionPointer(0), 0.2f, 0, 1.0f);
  animation::granny_control* first = body->GetCurrentControl();
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(animation::GrannyComputeControlEaseFactor(first), 1.0f) << "no ease-in without a previous motion";
  EXPECT_TRUE(body->IsMotionPlaying());

  At(body, 1.0f);
  // The blend runs from 1.0 s to 1.2 s: the new weight climbs from 0 to 1 while the old one falls
  // from 1 to 0. At 1.1 s, half way, both are near 0.5.
  body->SetMotionPointer(turn->GetMotionPointer(0), 0.2f, 0, 1.0f);
  animation::granny_control* second = body->GetCurrentControl();
  ASSERT_NE(second, first);
  EXPECT_NEAR(animation::GrannyComputeControlEaseFactor(second), 0.0f, 1e-4f);
  EXPECT_NEAR(animation::GrannyComputeControlEaseFactor(first), 1.0f, 1e-4f);
  At(body, 1.1f);
  EXPECT_NEAR(animation::GrannyComputeControlEaseFactor(second), 0.5f, 0.05f);
  EXPECT_NEAR(animation::GrannyComputeControlEaseFactor(first), 0.5f, 0.05f);
  EXPECT_TRUE(animation::GrannyIsControlComplete(second) == false);
  At(body, 1.2f);
  EXPECT_NEAR(animation::GrannyComputeControlEaseFactor(second), 1.0f, 1e-4f);
  EXPECT_TRUE(animation::GrannyIsControlComplete(first)) << "the old motion completes at the end of the blend";
  body->UpdatePose(Matrix4Identity());  // sampling frees the completed control
  // `first` may no longer be read at this point, since its control has been freed; the new motion
  // must still be the current one.
  EXPECT_EQ(body->GetCurrentControl(), second);
}

TEST_F(ModelInstances, ImmediateChangeStartsThreeTenthsIn) {
  At(body, 2.0f);
  body->SetMotionPointer(still->GetMotionPointer(0), 0.0f, 0, 1.0f);
  // Replaces the running motion without a blend, so the new control has full weight from the start
  // and not the climbing weight of a blended change.
  body->ChangeMotionPointer(turn->GetMotionPointer(0), 0, 1.0f);
  animation::granny_control* control = body->GetCurrentControl();
  ASSERT_NE(control, nullptr);
  // At the next push of the clock, one tick later, the new motion is that tick past 0.3 s.
  At(body, 2.0f + 1.0f / 120.0f);
  // One tick is 1 / 120 = 0.00833 s, so the expected position is about 0.3083 s.
  EXPECT_NEAR(animation::GrannyAdvanceControlLocalClock(control), 0.3f + 1.0f / 120.0f, 1e-4f);
  EXPECT_FLOAT_EQ(animation::GrannyComputeControlEaseFactor(control), 1.0f);
}

TEST_F(ModelInstances, CpuSkinningFollowsTheMotion) {
  // CPU skinning is selected before this test loads its own copy of the character; the fixture's
  // copy was loaded earlier, in SetUp.
  renderer.gpuSkinning = false;
  auto cpuCharacter = LoadThing(model_fixture::CharacterFile(), "cpu.gr2");
  CGrannyModelInstance* instance = CGrannyModelInstance::New();
  instance->SetMainModelPointer(cpuCharacter->GetModelPointer(0));
  instance->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 1, 1.0f);
  // The motion turns 90 degrees in one second, so half a second gives the 45 degrees used below.
  At(instance, 0.5f);
  const Matrix4 world = MatrixRotationAxis({0, 0, 1}, 0.0f);
  instance->UpdateAndSkin(world);
  ASSERT_TRUE(instance->IsPoseValid());
  ASSERT_TRUE(instance->IsMeshDeformed(0));
  const auto& v = instance->GetDeformVertices();
  ASSERT_EQ(v.size(), 16u);
  // The spine has turned 45 degrees about z through (0, 0, 60): the top corner (20, 0, 200) swings to
  // (20 cos 45, 20 sin 45, 200); the feet on the root bone stay.
  const float c = std::cos(0.785398f) * 20.0f;
  // 20 times cos 45 is about 14.14, for x and y alike. The height of 200 does not change because
  // the turn is about the z axis.
  ExpectNear(Position(v[15]), {c, c, 200}, "top corner");
  ExpectNear(Position(v[0]), {-20, 0, 0}, "foot");
  CGrannyModelInstance::Delete(instance);
}

TEST_F(ModelInstances, SkeletonFollowerTakesTheSourcePoseAndIgnoresMotions) {
  renderer.gpuSkinning = false;
  auto cpuCharacter = LoadThing(model_fixture::CharacterFile(), "cpu.gr2");
  CGrannyModelInstance* source = CGrannyModelInstance::New();
  source->SetMainModelPointer(cpuCharacter->GetModelPointer(0));
  CGrannyModelInstance* follower = CGrannyModelInstance::New();
  // Passing a source instance makes this one a follower: it has no animation of its own and takes
  // its bones from the source.
  follower->SetMainModelPointer(cpuCharacter->GetModelPointer(0), &source);
  EXPECT_TRUE(follower->IsSkeletonFollower());
  follower->SetMotionPointer(still->GetMotionPointer(0), 0.0f, 0, 1.0f);
  // A follower must not get a control, as a motion of its own would compete with the pose of its
  // source.
  EXPECT_EQ(follower->GetCurrentControl(), nullptr);

  source->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 1, 1.0f);
  At(source, 0.5f);
  // The source is updated first. The follower uses the pose of the source, so in the other order
  // it would work from bones not yet sampled.
  source->UpdateAndSkin(Matrix4Identity());
  follower->UpdateAndSkin(Matrix4Identity());
  ASSERT_TRUE(follower->IsMeshDeformed(0));
  for (size_t i = 0; i < 16; ++i)
    ExpectNear(Position(follower->GetDeformVertices()[i]), Position(source->GetDeformVertices()[i]), "vertex");
  // GetBoneMatrix returns a pointer, so this checks that the follower reads the source's own
  // matrices and not a copy of them.
  EXPECT_EQ(follower->GetBoneMatrix(1), source->GetBoneMatrix(1));
  // The follower goes first because it depends on the source's pose.
  CGrannyModelInstance::Delete(follower);
  CGrannyModelInstance::Delete(source);
}

TEST_F(ModelInstances, RigidMeshOnABoneMovesWithIt) {
  // A two-bone skeleton; one rigid mesh bound to the upper bone, one to no bone at all.
  CModelFileBuilder b;
  b.AddBone("Bip01", -1, 0, 0, 0);
  // The upper bone hangs on bone 0 and sits 60 units up, which is the point the turn pivots on.
  b.AddBone("Bip01 Spine", 0, 0, 0, 60);
  const int32_t material = b.AddMaterial({"m", "m.png", "", -1, {}});
  SMesh onBone;
  onBone.name = "onbone";
  onBone.kind = EVertexKind::Plain;
  onBone.vertices.resize(3);
  onBone.indices = {0, 1, 2};
  onBone.boneNames = {"Bip01 Spine"};
  onBone.materials = {material};
  SMesh free = onBone;
  free.name = "free";
  free.boneNames.clear();
  // The model and bone names are those of the character, since the `turn` motion applied below was
  // made for it.
  b.AddModel(model_fixture::kCharacterModel, {b.AddMesh(onBone), b.AddMesh(free)});
  auto thing = LoadThing(b.Write());
  CGrannyModelInstance* instance = CGrannyModelInstance::New();
  instance->SetMainModelPointer(thing->GetModelPointer(0));
  instance->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 1, 1.0f);
  At(instance, 1.0f);
  Matrix4 world = Matrix4Identity();
  // Row 3 of the matrix holds the translation, as vectors are multiplied from the left.
  world.m[3][0] = 10.0f;
  instance->UpdatePose(world);
  ASSERT_TRUE(instance->IsPoseValid());
  // Spine turned 90 degrees about z through (0, 0, 60): (1, 0, 60) goes to (0, 1, 60), then 10 along x.
  ExpectNear(Transform({1, 0, 60}, *instance->GetMeshMatrix(0)), {10, 1, 60}, "mesh on the spine");
  // Without a bone the mesh follows the world matrix alone: x goes from 1 to 11 and the turn has
  // no effect.
  ExpectNear(Transform({1, 0, 60}, *instance->GetMeshMatrix(1)), {11, 0, 60}, "mesh on no bone");
  instance->Skin();
  EXPECT_TRUE(instance->GetDeformVertices().empty()) << "rigid meshes are never skinned on the CPU";
  CGrannyModelInstance::Delete(instance);
}

// A model standing still keeps its rest pose from frame to frame; a motion, a parent's moving bone or a new
// model must each give the pose a fresh instance would take.
TEST_F(ModelInstances, RestPoseIsKeptOnlyWhileNothingMovesTheModel) {
  // Elements 12 to 14 of a bone matrix are its translation. Inside this test the lambda hides the
  // function of the same name that reads vertices.
  auto Position = [](const float* m) { return Vector3{m[12], m[13], m[14]}; };
  auto Poses = [](CGrannyModelInstance* instance, int frames) {
    for (int i = 0; i < frames; ++i) instance->UpdatePose(Matrix4Identity());
  };
  CGrannyModelInstance* fresh = CGrannyModelInstance::New();
  fresh->SetMainModelPointer(character->GetModelPointer(0));
  // Posed just once, so this instance gives a reference that cannot come from a pose kept from an
  // earlier frame.
  Poses(fresh, 1);
  const Vector3 restHand = Position(fresh->GetBoneMatrix(3));

  // Two frames, so that the second one can reuse the rest pose. The motion started below must then
  // replace that kept pose.
  Poses(body, 2);
  ExpectNear(Position(body->GetBoneMatrix(3)), restHand, "hand at rest");
  // The same motion at the same time on the resting body and on the fresh instance.
  for (CGrannyModelInstance* instance : {body, fresh}) {
    instance->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 1, 1.0f);
    At(instance, 0.5f);
    Poses(instance, 1);
  }
  const Vector3 turnedHand = Position(fresh->GetBoneMatrix(3));
  // Guards the next check: if the motion did not move the hand by more than one unit, a stale rest
  // pose would pass as correct.
  ASSERT_GT(std::fabs(turnedHand.x - restHand.x) + std::fabs(turnedHand.y - restHand.y), 1.0f);
  ExpectNear(Position(body->GetBoneMatrix(3)), turnedHand, "hand once the motion plays");

  // A sword with no motion of its own follows the hand as the body's motion changes.
  auto weapon = LoadThing(model_fixture::WeaponFile(), "sword.gr2");
  CGrannyModelInstance* sword = CGrannyModelInstance::New();
  sword->SetMainModelPointer(weapon->GetModelPointer(0));
  sword->SetParentModelInstance(body, "Bip01 R Hand");
  // The second frame is the risky one: the sword plays nothing itself, yet its pose may not count
  // as resting while it hangs on a bone that moves.
  Poses(sword, 2);
  ExpectNear(Position(sword->GetBoneMatrix(0)), turnedHand, "sword in the turned hand");
  body->SetMotionPointer(still->GetMotionPointer(0), 0.0f, 1, 1.0f);
  At(body, 2.0f);
  // The body is posed before the sword, because the sword takes its place from the body's hand
  // bone of the same frame.
  Poses(body, 1);
  Poses(sword, 1);
  ExpectNear(Position(sword->GetBoneMatrix(0)), Position(body->GetBoneMatrix(3)), "sword in the hand after");

  // The same instance given another model rests in that model's pose, not the last one held.
  fresh->SetMainModelPointer(weapon->GetModelPointer(0));
  // Lets the weapon's rest pose be held, so the switch back to the character has something stale
  // to discard.
  Poses(fresh, 2);
  fresh->SetMainModelPointer(character->GetModelPointer(0));
  Poses(fresh, 1);
  ExpectNear(Position(fresh->GetBoneMatrix(3)), restHand, "hand of the new model at rest");
  for (CGrannyModelInstance* instance : {sword, fresh}) CGrannyModelInstance::Delete(instance);
}

TEST_F(ModelInstances, BoundBoxFromTheBonesBoxCorners) {
  body->UpdatePose(Matrix4Identity());
  Vector3 low, high;
  ASSERT_TRUE(body->ComputeBoundBox(&low, &high));
  ExpectNear(low, {-20, 0, 0}, "minimum");
  ExpectNear(high, {20, 0, 200}, "maximum");

  CGrannyModelInstance* empty = CGrannyModelInstance::New();
  // Starts from values other than zero, so the zeros checked below must have been written by
  // GetBoundBox. ComputeBoundBox reports an instance without a model by returning false.
  low = high = {5, 5, 5};
  EXPECT_FALSE(empty->ComputeBoundBox(&low, &high));
  empty->GetBoundBox(&low, &high);
  ExpectNear(low, {0, 0, 0}, "empty minimum");
  ExpectNear(high, {0, 0, 0}, "empty maximum");
  CGrannyModelInstance::Delete(empty);
}

TEST_F(ModelInstances, AttachedInstanceHangsOnTheParentsBone) {
  auto weapon = LoadThing(model_fixture::WeaponFile(), "sword.gr2");
  CGrannyModelInstance* sword = CGrannyModelInstance::New();
  sword->SetMainModelPointer(weapon->GetModelPointer(0));
  // An unknown bone name leaves the instance unattached instead of hanging it on some default
  // bone.
  sword->SetParentModelInstance(body, "no such bone");
  EXPECT_EQ(sword->GetParentModelInstance(), nullptr);
  sword->SetParentModelInstance(body, "Bip01 R Hand");
  ASSERT_EQ(sword->GetParentModelInstance(), body);
  // The parent must have a pose first, since the sword's root is placed by the matrix of the
  // parent's hand bone.
  body->UpdatePose(Matrix4Identity());
  sword->UpdatePose(Matrix4Identity());
  const float* root = sword->GetBoneMatrix(0);
  ASSERT_NE(root, nullptr);
  ExpectNear({root[12], root[13], root[14]}, {40, 0, 120}, "sword root in the hand");
  // A null parent detaches the instance even though the bone name is a valid one.
  sword->SetParentModelInstance(nullptr, "Bip01 R Hand");
  EXPECT_EQ(sword->GetParentModelInstance(), nullptr);
  CGrannyModelInstance::Delete(sword);
}

TEST_F(ModelInstances, SkinnedMeshDrawsWithAPaletteOrFromTheCpuWhenThePaletteIsFull) {
  body->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 1, 1.0f);
  At(body, 1.0f);
  body->UpdateAndSkin(Matrix4Identity());
  body->RenderWithOneTexture();
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_EQ(renderer.draws[0].palette, 7u);
  EXPECT_FALSE(renderer.draws[0].cpu);
  EXPECT_EQ(renderer.draws[0].view, 3);
  ASSERT_EQ(renderer.paletteRequests.size(), 1u);
  // The request lists the bones this mesh is bound to. The hand, bone 3 in the skeleton, is not
  // among them and so takes up no room in the palette.
  EXPECT_EQ(renderer.paletteRequests[0], (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(renderer.draws[0].parts.size(), 1u);
  EXPECT_EQ(renderer.draws[0].parts[0].indexCount, 24u);
  EXPECT_EQ(renderer.draws[0].parts[0].diffuse.idx, IModelRenderer::kNoTexture) << "no image resources here";

  renderer.paletteFull = true;
  // Draws again with no new update in between, so the vertices for the CPU fallback must come from
  // the pose already sampled.
  body->RenderWithOneTexture();
  ASSERT_EQ(renderer.draws.size(), 2u);
  EXPECT_TRUE(renderer.draws[1].cpu);
  EXPECT_EQ(renderer.draws[1].palette, IModelRenderer::kNoPalette);
  TPNTVertex first;
  std::memcpy(&first, renderer.draws[1].cpuVertices.data(), sizeof(first));
  // The foot hangs on the root bone, which the motion leaves in place, so its position is the same
  // as at rest even after the 90 degree turn.
  ExpectNear(Position(first), {-20, 0, 0}, "the CPU-skinned vertices are handed over");

  // Nothing of the blend pass; a pose that was never sampled draws nothing.
  body->BlendRenderWithOneTexture();
  EXPECT_EQ(renderer.draws.size(), 2u);
  // Has a model but has never been updated. Drawing it must be skipped, because there are no bone
  // matrices to draw with.
  CGrannyModelInstance* unposed = CGrannyModelInstance::New();
  unposed->SetMainModelPointer(character->GetModelPointer(0));
  unposed->RenderWithOneTexture();
  EXPECT_EQ(renderer.draws.size(), 2u);
  CGrannyModelInstance::Delete(unposed);
}

TEST_F(ModelInstances, ShadowPassPartsCarryOnlyWhatTheCasterNeeds) {
  body->UpdateAndSkin(Matrix4Identity());
  body->RenderToShadowMap();
  EXPECT_TRUE(renderer.draws.empty()) << "only during the shadow pass";
  // The same call that drew nothing above now draws once; the renderer's pass state makes the
  // difference, not the instance.
  renderer.shadowPass = true;
  body->RenderToShadowMap();
  ASSERT_EQ(renderer.draws.size(), 1u);
  const auto& part = renderer.draws[0].parts[0];
  EXPECT_EQ(part.twoSided, 0);
  EXPECT_EQ(part.specular.idx, IModelRenderer::kNoTexture);
  EXPECT_EQ(part.diffuse.idx, IModelRenderer::kNoTexture) << "no alpha test, no second texture";
}

// A model may come with meshes and an empty skeleton. Its pose never becomes valid, and the draw
// call relies on that flag to skip it.
TEST_F(ModelInstances, SkeletonWithoutBonesNeverPoses) {
  CModelFileBuilder b;
  SMesh mesh;
  mesh.name = "m";
  mesh.kind = EVertexKind::Plain;
  mesh.vertices.resize(3);
  mesh.indices = {0, 1, 2};
  mesh.materials = {b.AddMaterial({"m", "m.png", "", -1, {}})};
  b.AddModel("boneless", {b.AddMesh(mesh)});
  auto thing = LoadThing(b.Write());
  ASSERT_EQ(thing->GetModelCount(), 1);
  CGrannyModelInstance* instance = CGrannyModelInstance::New();
  instance->SetMainModelPointer(thing->GetModelPointer(0));
  instance->UpdatePose(Matrix4Identity());
  EXPECT_FALSE(instance->IsPoseValid());
  instance->RenderWithOneTexture();
  EXPECT_TRUE(renderer.draws.empty());
  CGrannyModelInstance::Delete(instance);
}

TEST_F(ModelInstances, RootMotionNeedsARuntimeInstance) {
  CGrannyModelInstance* empty = CGrannyModelInstance::New();
  Matrix4 m = Matrix4Identity();
  testing::internal::CaptureStderr();
  // The call has to return without touching the missing runtime instance; the logged message is
  // the evidence that this path was taken.
  empty->UpdateTransform(&m, 0.1f);
  const std::string log = testing::internal::GetCapturedStderr();
  // The spelling in this string must stay identical to the logged text, or the search fails.
  EXPECT_NE(log.find("CGrannyModelIstance::UpdateTransform - m_pgrnModelInstance = NULL"), std::string::npos) << log;
  CGrannyModelInstance::Delete(empty);
}

// The runtime instance is made inside the wrapper: the runtime lists and counts it while the wrapper holds a
// model, a motion handed over to another level of detail outlives the giver, and a wrapper taken again from
// the pool after Delete starts from a clean instance.
TEST_F(ModelInstances, RuntimeInstanceIsListedWhileHeldAndCleanWhenTheWrapperIsReused) {
  const animation::granny_model* model = character->GetModelPointer(0)->GetGrannyModelPointer();
  // Counts the runtime instances made from this model by walking the runtime's list. The walk
  // stops after 10000 steps and returns -1, so a damaged list fails the test instead of hanging
  // it.
  auto listed = [model] {
    int found = 0, walked = 0;
    for (animation::granny_model_instance* i = animation::GrannyFirstModelInstance();
         i != animation::GrannyModelInstancesEnd() && walked < 10000;
         i = animation::GrannyNextModelInstance(i), ++walked)
      found += animation::GrannyGetSourceModel(i) == model ? 1 : 0;
    return walked < 10000 ? found : -1;
  };
  // The counters cover other instances too, such as the fixture's body, so later checks compare
  // with this starting point and not with fixed numbers.
  const animation::model_instance_counters start = animation::GetModelInstanceCounters();
  ASSERT_EQ(listed(), 1) << "the fixture's body";

  CGrannyModelInstance* lod = CGrannyModelInstance::New();
  lod->SetMainModelPointer(character->GetModelPointer(0));
  EXPECT_EQ(listed(), 2);
  EXPECT_EQ(animation::GetModelInstanceCounters().InstanceCount, start.InstanceCount + 1);
  lod->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 0, 1.0f);
  At(lod, 0.25f);
  body->CopyMotion(lod, true);
  // Deleted straight after the handover, so the motion on `body` must no longer depend on the
  // instance that gave it.
  CGrannyModelInstance::Delete(lod);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(animation::GetModelInstanceCounters().InstanceCount, start.InstanceCount);
  EXPECT_EQ(animation::GetModelInstanceCounters().TotalBoneCount, start.TotalBoneCount);
  ASSERT_TRUE(body->IsMotionPlaying()) << "the handed-over motion plays on";
  At(body, 0.5f);
  body->UpdatePose(Matrix4Identity());
  EXPECT_TRUE(body->IsPoseValid());

  CGrannyModelInstance* again = CGrannyModelInstance::New();
  ASSERT_EQ(again, lod) << "the pool hands the released wrapper back";
  for (int round = 0; round < 2; ++round) {  // the second round replaces a held instance
    again->SetMainModelPointer(character->GetModelPointer(0));
    // Two, not three, in the second round as well: setting a model again must take the replaced
    // instance off the list before the new one joins it.
    EXPECT_EQ(listed(), 2) << "round " << round;
    EXPECT_EQ(animation::GetModelInstanceCounters().InstanceCount, start.InstanceCount + 1)
        << "round " << round;
  }
  // Made inside the wrapper, the head of its binding list on the wrapper's first line with the clock: the
  // per-frame clock and root motion read that line alone before the bindings.
  const char* wrapper = reinterpret_cast<const char*>(again);
  const animation::granny_model_instance* held = nullptr;
  for (animation::granny_model_instance* i = animation::GrannyFirstModelInstance(); i && !held;
       i = animation::GrannyNextModelInstance(i)) {
    const char* at = reinterpret_cast<const char*>(i);
    // The runtime instance lives inside the wrapper's memory, so it is recognised by an address
    // within the wrapper's bytes.
    if (at >= wrapper && at < wrapper + sizeof(CGrannyModelInstance)) held = i;
  }
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wrapper) % 64, 0u);
  // Adding 1 to the field's address gives the end of that field, so the whole pointer has to lie
  // within the first 64 bytes. With the alignment checked above, those bytes are one cache line;
  // fields added ahead of it can break this.
  EXPECT_LE(reinterpret_cast<const char*>(&held->BindingSentinel.InstanceNext + 1) - wrapper, 64);
  // This wrapper played `turn` before it was released, so a control found here would be left over
  // from its previous use.
  EXPECT_EQ(again->GetCurrentControl(), nullptr);
  Matrix4 placement = Matrix4Identity();
  again->UpdateTransform(&placement, 0.5f);
  // Root motion from an earlier use would show up as a translation in row 3 of the matrix.
  ExpectNear(Vector3{placement.m[3][0], placement.m[3][1], placement.m[3][2]}, {0, 0, 0},
             "no motion moves the root");
  CGrannyModelInstance::Delete(again);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(animation::GetModelInstanceCounters().InstanceCount, start.InstanceCount);
  // The bone total must return to its start as well, which shows that each of the replaced and
  // deleted instances was subtracted once.
  EXPECT_EQ(animation::GetModelInstanceCounters().TotalBoneCount, start.TotalBoneCount);
}

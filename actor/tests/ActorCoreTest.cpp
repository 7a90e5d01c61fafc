// The actor as a whole: reset state, flags, the alpha fade and render modes, notifications to the owner,
// the frame update (root offset, mount, shake) and the projectile-target side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/RaceManager.h"
#include "actor/tests/ActorFixture.h"
#include "actor/tests/AttributeFiles.h"
#include "render/GraphicImage.h"
#include "render/modules/MeshModule.h"

using actor_test::CActorFixture;
using actor_test::CRecordingHandler;

namespace {

// Puts a fresh actor in the render mode (blend by a motion event's hiding, add, modulate) at the alpha given,
// and runs its frame up to the draw.
void ReadyInRenderMode(CActorInstance& actor, uint32_t mode, float alpha) {
  // RENDER_MODE_NORMAL matches none of these tests, so the actor then keeps the mode it was
  // created with. The actor must be fresh, because a mode left from earlier use would not be
  // undone here.
  if (mode == CActorInstance::RENDER_MODE_BLEND) actor.SetEventHidden();
  if (mode == CActorInstance::RENDER_MODE_ADD) actor.SetAddRenderMode();
  if (mode == CActorInstance::RENDER_MODE_MODULATE) actor.SetModulateRenderMode();
  actor.SetAlphaValue(alpha);
  // The frame update comes before the skinning, so that the model is skinned for the place and
  // motion this frame has just settled.
  actor.UpdateFrame();
  actor.SkinAndUpdateTraces();
}

class ActorCore : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override { MakeDefaultRace(); }
};

}  // namespace

TEST_F(ActorCore, FreshActorIsAResetPlayerWithAHandler) {
  // Built directly and not through MakeActor, so the values checked below are the constructor's
  // own and owe nothing to a race or a dress.
  CActorInstance actor;
  EXPECT_EQ(actor.GetActorType(), CActorInstance::INSTANCE_TYPE_PLAYER);
  EXPECT_EQ(actor.GetType(), 0x29A76C24u);
  EXPECT_EQ(actor.GetMotionMode(), MOTION_MODE_GENERAL);
  // Alpha 0 does not hide a fresh actor: in the normal render mode alpha is not looked at, as
  // RenderModesDecideWhatIsDrawnAndHow checks.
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
  // There is nothing to expect from these two calls: the test passes if they return, with no owner
  // set and a null pointer as argument.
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

namespace {

// Keeps every draw state the actor pushes and the material colour each mesh is drawn with.
class CStateRecorder : public model_fixture::CCpuMeshRenderer {
 public:
  // Installs itself as the renderer models draw through, so a test only has to declare a recorder
  // before it renders. The destructor clears the pointer, so that no later draw reaches a
  // destroyed recorder.
  CStateRecorder() { SetModelRenderer(this); }
  ~CStateRecorder() override { SetModelRenderer(nullptr); }
  // Hands the old state out through saved before taking the new one. The caller keeps it and gives
  // it back to PopMeshState, so nested pushes unwind without a stack in here.
  void PushMeshState(quorvan::bgfx_mesh::MeshState* saved, const quorvan::bgfx_mesh::MeshState& next) override {
    *saved = state;
    state = next;
    // A pop removes nothing from this list, so after a render its size is the number of states
    // pushed and its order is the order of the passes.
    pushed.push_back(next);
  }
  void PopMeshState(const quorvan::bgfx_mesh::MeshState& saved) override { state = saved; }
  quorvan::bgfx_mesh::MeshState GetMeshState() override { return state; }
  bool IsShadowPassActive() override { return shadowPass; }
  uint32_t DrawMesh(const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& mesh, const void* cpuVertices,
                    const Matrix4& world, const quorvan::bgfx_mesh::MeshPart* parts, uint32_t partCount,
                    const quorvan::bgfx_mesh::MeshState& drawState, uint16_t view, uint64_t palette) override {
    // The material is shared and the actor turns it white again after drawing, so the four values
    // have to be copied during the draw. A kept pointer would show white later.
    const float* diffuse = quorvan::bgfx_mesh::GetMaterial()->diffuse;
    colours.push_back({diffuse[0], diffuse[1], diffuse[2], diffuse[3]});
    return CCpuMeshRenderer::DrawMesh(mesh, cpuVertices, world, parts, partCount, drawState, view, palette);
  }

  quorvan::bgfx_mesh::MeshState state;
  // Set by a test to make the actor believe that the shadow pass is running.
  bool shadowPass = false;
  std::vector<quorvan::bgfx_mesh::MeshState> pushed;
  std::vector<Vector4> colours;
};

// Sets the process-wide pick ray as the camera would.
class CPickRay : public CGraphicBase {
 public:
  // The direction must have unit length: the end point is start plus 1000 times the direction, and
  // only then does it agree with the length of 1000. The ray is static, so it stays set until the
  // next call.
  static void Set(const Vector3& start, const Vector3& direction) {
    ms_pickRay.start = start;
    ms_pickRay.direction = direction;
    ms_pickRay.length = 1000.0f;
    ms_pickRay.end = start + direction * 1000.0f;
  }
};

}  // namespace

// What a crowd's frame reads of every actor lies together, in the order of its passes: the update reads the
// first fields, the transform the ones from the horse on. A member put among them spreads each actor's frame
// over more cache lines, and the crowd's first-level misses grow with them.
TEST_F(ActorCore, TheFieldsTheFramePassesReadLieTogether) {
  std::unique_ptr<CActorInstance> actor = MakeActor();
  const std::vector<SField> fields = FramePassFields(*actor);
  for (size_t i = 1; i < fields.size(); ++i) {
    const SField& before = fields[i - 1];
    // The end of the field before, rounded up to this field's alignment, is the only offset that
    // leaves no room for another member. With an end at 5 and an alignment of 4 this gives (5 + 3)
    // / 4 * 4 = 8. Padding is thus allowed, while a member in between or a changed order fails.
    const size_t next =
        (before.offset + before.size + fields[i].alignment - 1) / fields[i].alignment * fields[i].alignment;
    EXPECT_EQ(fields[i].offset, next)
        << "something lies between " << before.name << " and " << fields[i].name;
  }
  const auto field = [&](const std::string& name) {
    // The name must be one that FramePassFields returns, because the iterator found is
    // dereferenced at once. A renamed member has to be renamed here too.
    return *std::find_if(fields.begin(), fields.end(), [&](const SField& f) { return f.name == name; });
  };
  // Measures from the first byte of one field to the last byte of the other, with the padding
  // between them included.
  const auto span = [&](const char* first, const char* last) {
    return field(last).offset + field(last).size - field(first).offset;
  };
  // Four lines of 64 bytes hold what the update reads, two what the transform reads.
  EXPECT_LE(span("m_eActorType", "m_BodyPointInstanceList"), 4u * 64u);
  EXPECT_LE(span("m_pkHorse", "m_bEffectInitialized"), 2u * 64u);
}

TEST_F(ActorCore, FadesEndInTheirTargetModeOrTheModeSavedOrSetMeanwhile) {
  // What happens to the actor half way through its fade. Modes set then must not show at once, but
  // must decide how the actor looks when the fade is over.
  enum class EDuring { Nothing, Clear, Add, Modulate, Hide };
  const struct {
    uint32_t startMode;
    float target;
    EDuring during;
    // A fade to 1 ends in the saved mode, which is the start mode unless it was replaced during
    // the fade. A fade to 0.5 has to stay in blend, since the actor is still translucent.
    uint32_t endMode;
  } cases[] = {
      {CActorInstance::RENDER_MODE_NORMAL, 1.0f, EDuring::Nothing, CActorInstance::RENDER_MODE_NORMAL},
      {CActorInstance::RENDER_MODE_ADD, 1.0f, EDuring::Nothing, CActorInstance::RENDER_MODE_ADD},
      {CActorInstance::RENDER_MODE_NORMAL, 0.5f, EDuring::Nothing, CActorInstance::RENDER_MODE_BLEND},
      {CActorInstance::RENDER_MODE_NORMAL, 1.0f, EDuring::Modulate, CActorInstance::RENDER_MODE_MODULATE},
      {CActorInstance::RENDER_MODE_ADD, 1.0f, EDuring::Clear, CActorInstance::RENDER_MODE_NORMAL},
      {CActorInstance::RENDER_MODE_MODULATE, 1.0f, EDuring::Add, CActorInstance::RENDER_MODE_ADD},
      // Hiding is the fade's own blend mode and leaves the saved mode alone.
      {CActorInstance::RENDER_MODE_ADD, 1.0f, EDuring::Hide, CActorInstance::RENDER_MODE_ADD},
  };
  for (const auto& c : cases) {
    auto actor = MakeActor();
    if (c.startMode == CActorInstance::RENDER_MODE_ADD) actor->SetAddRenderMode();
    if (c.startMode == CActorInstance::RENDER_MODE_MODULATE) actor->SetModulateRenderMode();
    actor->StartAlphaFade(c.target, 1.0f);
    // A step of 1/64 s is exact in binary, so 32 steps add up to exactly half a second and the
    // alpha can be compared with half the target: 0.5 for a target of 1, 0.25 for a target of 0.5.
    Advance(*actor, 0.5f, 1.0f / 64.0f);
    // While the fade runs the actor blends whatever mode it started in, because the alpha counts
    // only in that mode.
    EXPECT_EQ(actor->GetRenderMode(), CActorInstance::RENDER_MODE_BLEND);
    EXPECT_FLOAT_EQ(actor->GetAlphaValue(), c.target * 0.5f) << "half way from 0";
    switch (c.during) {
      case EDuring::Nothing: break;
      // Clearing replaces the saved mode by the normal one, so an actor that started in add mode
      // ends opaque and does not return to add.
      case EDuring::Clear: actor->ClearEventHidden(); break;
      case EDuring::Add: actor->SetAddRenderMode(); break;
      case EDuring::Modulate: actor->SetModulateRenderMode(); break;
      case EDuring::Hide: actor->SetEventHidden(); break;
    }
    // One step more than the remaining half second, so that the fade is over even if its end is
    // noticed only in the frame after the full time.
    Advance(*actor, 0.5f + 1.0f / 64.0f, 1.0f / 64.0f);
    EXPECT_FALSE(actor->IsAlphaFading());
    EXPECT_EQ(actor->GetRenderMode(), c.endMode) << c.startMode << " to " << c.target;
    // Compared exactly: the fade must finish on the target itself and not on the last interpolated
    // value.
    EXPECT_EQ(actor->GetAlphaValue(), c.target);
  }
}

TEST_F(ActorCore, RenderModesDecideWhatIsDrawnAndHow) {
  CStateRecorder recorder;
  const struct {
    const char* name;
    uint32_t mode;
    float alpha;
    // The number of states pushed in one Render. An opaque look takes two, a half-faded one a
    // single state, and a hidden actor none.
    size_t pushes;  // 0: nothing drawn
    int32_t colorMode;
    // -1 is expected wherever the actor is not faded. Half alpha comes out as 128/255, about
    // 0.502, and not as 0.5, because the opacity is in steps of 1/255.
    float opacity;
    // Read only for rows with two pushes. The second pass has reference 0 in the opaque looks and
    // -1, the same as the first pass, in add and modulate.
    float secondAlphaReference;
  } cases[] = {
      {"fresh: alpha 0 but opaque", CActorInstance::RENDER_MODE_NORMAL, 0.0f, 2, 0, -1.0f, 0.0f},
      {"blend without alpha hides", CActorInstance::RENDER_MODE_BLEND, 0.0f, 0, 0, -1.0f, 0.0f},
      {"blend at half", CActorInstance::RENDER_MODE_BLEND, 0.5f, 1, 0, 128.0f / 255.0f, 0.0f},
      {"blend at one draws as opaque", CActorInstance::RENDER_MODE_BLEND, 1.0f, 2, 0, -1.0f, 0.0f},
      {"add", CActorInstance::RENDER_MODE_ADD, 0.0f, 2, 1, -1.0f, -1.0f},
      {"modulate", CActorInstance::RENDER_MODE_MODULATE, 0.0f, 2, 2, -1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    auto actor = MakeActor();
    actor->SetColorRGB(0x336699);
    // Set in every row, but it should reach the pushed state only in add and modulate, so the
    // colour is checked only where colorMode is not 0.
    actor->SetAddColor(0.25f, 0.5f, 0.75f, 0.0f);
    ReadyInRenderMode(*actor, c.mode, c.alpha);
    // Emptied after the actor was made ready, so that only what Render itself pushes and draws is
    // counted.
    recorder.pushed.clear();
    recorder.colours.clear();
    // The draw counter runs on over all rows, so each row compares it with the value just before
    // its own Render.
    const uint64_t draws = recorder.draws;
    actor->Render();
    // This has to be an ASSERT, because the pushed states are read by index below.
    ASSERT_EQ(recorder.pushed.size(), c.pushes) << c.name;
    EXPECT_EQ(recorder.draws > draws, c.pushes != 0) << c.name;
    // A hidden actor pushed nothing, and front() on the empty list would be undefined.
    if (c.pushes == 0) continue;
    const auto& first = recorder.pushed.front();
    EXPECT_EQ(first.colorMode, c.colorMode) << c.name;
    EXPECT_FLOAT_EQ(first.opacity, c.opacity) << c.name;
    EXPECT_EQ(first.alphaReference, -1.0f) << c.name;
    if (c.colorMode != 0) {
      EXPECT_EQ(first.color[0], 0.25f);
      EXPECT_EQ(first.color[2], 0.75f);
    }
    if (c.pushes == 2) {
      EXPECT_EQ(recorder.pushed[1].alphaReference, c.secondAlphaReference) << c.name;
    }
    ASSERT_FALSE(recorder.colours.empty());
    // The red byte of 0x336699 is 0x33, or 51, so the expected red is 51/255 = 0.2.
    EXPECT_FLOAT_EQ(recorder.colours[0].x, 0x33 / 255.0f) << "the actor colour while it draws";
    EXPECT_FLOAT_EQ(recorder.colours[0].w, 1.0f);
    // The material is shared by whatever is drawn next, so a colour left in it would tint other
    // models.
    EXPECT_EQ(quorvan::bgfx_mesh::GetMaterial()->diffuse[0], 1.0f) << "white again afterwards";
  }
  SetModelRenderer(&renderer);
}

namespace {

// An actor whose body wears a see-through veil: the veil is its only blend mesh.
class VeiledActor : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override {
    // The veil's material is see-through only where its opacity image is an image.
    files.manager->RegisterFactory("png",
                                   [](const char* path) -> CResource* { return new CGraphicImage(path); });
    const std::vector<uint8_t> file = model_fixture::VeiledCharacterFile();
    // Built from iterators, so that zero bytes in the binary file do not cut the string short. The
    // file has to be there before MakeDefaultRace sets up the race that wears it.
    files.Add(std::string(kFolder) + "body.gr2", std::string(file.begin(), file.end()));
    MakeDefaultRace();
  }
};

// Keeps each mesh draw with the state it is lit with, the one the actor pushed.
class CPassRecorder : public model_fixture::CCpuMeshRenderer {
 public:
  struct SDraw {
    // Tells the two meshes apart: the body has 8 vertices and the veil 4.
    uint32_t vertices;
    float alphaReference, opacity;
    int32_t colorMode;
  };
  CPassRecorder() { SetModelRenderer(this); }
  ~CPassRecorder() override { SetModelRenderer(nullptr); }
  void PushMeshState(quorvan::bgfx_mesh::MeshState* saved,
                     const quorvan::bgfx_mesh::MeshState& next) override {
    *saved = state;
    state = next;
  }
  void PopMeshState(const quorvan::bgfx_mesh::MeshState& saved) override { state = saved; }
  quorvan::bgfx_mesh::MeshState GetMeshState() override { return state; }
  // Returns the pushed state unchanged. The state that then arrives in DrawMesh is the one the
  // actor chose, which the test can compare field by field.
  quorvan::bgfx_mesh::MeshState BuildLightingUniforms(bool) override { return state; }
  uint32_t DrawMesh(const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& mesh, const void* cpuVertices,
                    const Matrix4& world, const quorvan::bgfx_mesh::MeshPart* parts, uint32_t partCount,
                    const quorvan::bgfx_mesh::MeshState& drawState, uint16_t view,
                    uint64_t palette) override {
    drawn.push_back({mesh->vertexCount, drawState.alphaReference, drawState.opacity, drawState.colorMode});
    return CCpuMeshRenderer::DrawMesh(mesh, cpuVertices, world, parts, partCount, drawState, view, palette);
  }

  quorvan::bgfx_mesh::MeshState state;
  std::vector<SDraw> drawn;
};

}  // namespace

TEST_F(VeiledActor, TheBlendMeshIsDrawnAfterTheBodyInEveryRenderMode) {
  CPassRecorder recorder;
  const float half = 128.0f / 255.0f;
  const struct {
    const char* name;
    uint32_t mode;
    float alpha;
    // The body's draw, then the veil's.
    CPassRecorder::SDraw body, veil;
  } cases[] = {
      {"normal: the veil alpha-tested",
       CActorInstance::RENDER_MODE_NORMAL,
       0.0f,
       {8, -1.0f, -1.0f, 0},
       {4, 0.0f, -1.0f, 0}},
      {"blend at half: both faded",
       CActorInstance::RENDER_MODE_BLEND,
       0.5f,
       {8, -1.0f, half, 0},
       {4, -1.0f, half, 0}},
      {"blend at one", CActorInstance::RENDER_MODE_BLEND, 1.0f, {8, -1.0f, -1.0f, 0}, {4, 0.0f, -1.0f, 0}},
      {"add", CActorInstance::RENDER_MODE_ADD, 0.0f, {8, -1.0f, -1.0f, 1}, {4, -1.0f, -1.0f, 1}},
      {"modulate", CActorInstance::RENDER_MODE_MODULATE, 0.0f, {8, -1.0f, -1.0f, 2}, {4, -1.0f, -1.0f, 2}},
  };
  for (const auto& c : cases) {
    auto actor = MakeActor();
    ReadyInRenderMode(*actor, c.mode, c.alpha);
    recorder.drawn.clear();
    actor->Render();
    ASSERT_EQ(recorder.drawn.size(), 2u) << c.name;
    for (const auto& [seen, expected] :
         {std::pair{recorder.drawn[0], c.body}, std::pair{recorder.drawn[1], c.veil}}) {
      // The vertex count also proves the order: 8 first and 4 second means that the body was drawn
      // before the veil, as blending over it requires.
      EXPECT_EQ(seen.vertices, expected.vertices) << c.name;
      EXPECT_EQ(seen.alphaReference, expected.alphaReference) << c.name << " " << seen.vertices;
      EXPECT_FLOAT_EQ(seen.opacity, expected.opacity) << c.name << " " << seen.vertices;
      EXPECT_EQ(seen.colorMode, expected.colorMode) << c.name << " " << seen.vertices;
    }
  }
  SetModelRenderer(&renderer);
}

TEST_F(ActorCore, ShakeMovesOnlyTheRenderedPositionUntilItsTimeIsOver) {
  auto actor = MakeActor();
  CActorFixture::Position(*actor) = {100.0f, 200.0f, 0.0f};
  actor->SetShake(100);
  bool moved = false;
  for (int frame = 0; frame < 5; ++frame) {  // 80 ms
    Frame(*actor, 1.0f / 60.0f);
    const float* t = actor->GetTransform().m[3];
    for (int axis = 0; axis < 3; ++axis) {
      // The fourth row of the matrix holds the translation. Taking the actor's position off it
      // leaves the shake alone.
      const float offset = t[axis] - (axis == 0 ? 100.0f : axis == 1 ? 200.0f : 0.0f);
      // Shake offsets are whole numbers of at most 9 units either way.
      EXPECT_EQ(offset, std::floor(offset));
      EXPECT_LE(std::fabs(offset), 9.0f);
      // A single offset may well be 0, so it is enough that one of the 15 values, three axes over
      // five frames, is not.
      moved = moved || offset != 0.0f;
    }
    // The logical position must not shake, or the offsets would add up and the actor would drift
    // away.
    EXPECT_EQ(actor->GetPosition().x, 100.0f);
  }
  EXPECT_TRUE(moved);
  // Another 50 ms takes the clock past the 100 ms of the shake. An end time of 0 then means that
  // no shake is running.
  Frame(*actor, 0.05f);
  EXPECT_EQ(actor->GetShakeEndTime(), 0u);
  EXPECT_EQ(actor->GetTransform().m[3][0], 100.0f);
  EXPECT_EQ(actor->GetTransform().m[3][1], 200.0f);
}

TEST_F(ActorCore, RootOffsetIsAppliedOncePerFrameAndAMountedActorFollowsItsMount) {
  auto mount = MakeActor(CActorInstance::INSTANCE_TYPE_HORSE);
  auto rider = MakeActor();
  CActorFixture::Position(*mount) = {100.0f, 200.0f, 5.0f};
  CActorFixture::RootOffset(*mount) = {10.0f, 0.0f, 0.0f};
  CActorFixture::RootOffset(*rider) = {50.0f, 50.0f, 0.0f};
  CActorFixture::Mount(*rider, mount.get());
  // Only the rider is updated, yet the mount moves from 100 to 110: the rider's update carries its
  // mount's along. The rider's own offset of 50, 50 must not be added, or it would slide off the
  // saddle.
  rider->UpdateFrame();
  EXPECT_EQ(mount->GetPosition().x, 110.0f);
  EXPECT_EQ(rider->GetPosition().x, 110.0f);
  EXPECT_EQ(rider->GetPosition().y, 200.0f);
  EXPECT_EQ(rider->GetTransform().m[3][0], 110.0f);
  EXPECT_EQ(CActorFixture::RootOffset(*rider).x, 0.0f) << "dropped while mounted";

  CActorFixture::Mount(*rider, nullptr);
  CActorFixture::RootOffset(*rider) = {-10.0f, 0.0f, 0.0f};
  // Two updates for one offset: the first takes the rider from 110 to 100 and clears the offset.
  // If it were kept, the second would take it on to 90.
  rider->UpdateFrame();
  rider->UpdateFrame();
  EXPECT_EQ(rider->GetPosition().x, 100.0f);
  EXPECT_EQ(CActorFixture::RootOffset(*rider).x, 0.0f);
}

TEST_F(ActorCore, PushMovesTheActorThroughItsRootOffset) {
  auto actor = MakeActor();
  EXPECT_FALSE(actor->IsBlockedByState());
  // The target is a way to go from where the actor stands, covered in 0.5 s, which makes 30 frames
  // of 1/60 s.
  actor->GetPhysicsObject().SetPushTarget({120.0f, -60.0f, 0.0f}, 0.5f);
  EXPECT_TRUE(actor->IsBlockedByState());
  EXPECT_TRUE(actor->IsInHitReaction());
  Advance(*actor, 1.0f, 1.0f / 60.0f);
  // 30 eased steps, of which the last adds nothing: 29/30 of the way less half a step's deceleration.
  EXPECT_NEAR(actor->GetPosition().x, 116.0f, 0.01f);
  EXPECT_NEAR(actor->GetPosition().y, -58.0f, 0.01f);
  EXPECT_FALSE(actor->IsBlockedByState());
  Advance(*actor, 0.5f);
  EXPECT_NEAR(actor->GetPosition().x, 116.0f, 0.01f) << "nothing after the push";
}

TEST_F(ActorCore, OwnerHearsMovesWithFarDestinationsCut) {
  auto actor = MakeActor();
  CRecordingHandler handler;
  actor->SetEventHandler(&handler);
  // The world's y axis runs against the map's, so world y -100 is map y 100. Destinations are
  // given and reported in map coordinates.
  CActorFixture::Position(*actor) = {100.0f, -100.0f, 0.0f};  // map (100, 100)
  // The two angles differ so that the check below can tell which one is reported: 30, the second.
  CActorFixture::SetRotation(*actor, 10.0f, 30.0f);
  const struct {
    Vector3 destination;
    // In the second row the way is (3000, 4000), 5000 long. Cut to 1000 it is (600, 800), and from
    // (100, 100) that ends at (700, 900). The first row is only 500 long and stays whole.
    Vector3 reported;
  } cases[] = {
      {{400.0f, 500.0f, 0.0f}, {400.0f, 500.0f, 0.0f}},
      {{3100.0f, 4100.0f, 0.0f}, {700.0f, 900.0f, 0.0f}},  // 5000 away: 1000 along the way
  };
  for (const auto& c : cases) {
    handler.calls.clear();
    CActorFixture::SetDestination(*actor, c.destination);
    actor->NotifyMove();
    ASSERT_EQ(handler.Names(), (std::vector<std::string>{"MoveBegin"}));
    EXPECT_NEAR(handler.calls[0].state.position.x, c.reported.x, 1e-3f);
    EXPECT_NEAR(handler.calls[0].state.position.y, c.reported.y, 1e-3f);
    EXPECT_EQ(handler.calls[0].state.rotation, 30.0f) << "the moving direction";
  }
  handler.calls.clear();
  actor->NotifySync();
  actor->NotifySetAffect(7);
  actor->NotifyWarp();
  EXPECT_EQ(handler.Names(), (std::vector<std::string>{"PositionSync", "AffectSet", "Halt"}));
  EXPECT_EQ(handler.calls[0].state.position.y, 100.0f) << "map coordinates";
  EXPECT_EQ(handler.calls[1].value, 7u);

  // A null handler is replaced by the do-nothing one, so the Notify methods can call the handler
  // without testing for null.
  actor->SetEventHandler(nullptr);
  EXPECT_EQ(actor->GetEventHandler(), CActorInstance::IEventHandler::GetEmptyPtr());
  actor->SetEventHandler(&handler);
  // The actor only points to the handler and does not own it. Clearing drops that pointer, so here
  // the actor no longer refers to the local handler when that is destroyed, which happens before
  // the actor's own end.
  actor->Clear();
  EXPECT_EQ(actor->GetEventHandler(), CActorInstance::IEventHandler::GetEmptyPtr()) << "never left without one";
}

TEST_F(ActorCore, ProjectileHitShakesAndHurtsOrFinishesAPendingDeath) {
  auto actor = MakeActor();
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  actor->OnProjectileHit();
  EXPECT_NE(actor->GetShakeEndTime(), 0u);
  // The damage motion interrupts the waiting loop, and the loop is queued behind it so that the
  // actor goes back to waiting by itself.
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DAMAGE);
  ASSERT_EQ(actor->GetMotionQueue().size(), 1u);
  EXPECT_EQ(actor->GetMotionQueue().front().key, Key(MOTION_WAIT));

  // An attack plays on.
  auto attacking = MakeActor();
  ASSERT_TRUE(attacking->InterceptOnceMotion(MOTION_NORMAL_ATTACK));
  attacking->OnProjectileHit();
  EXPECT_EQ(attacking->GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);

  auto dying = MakeActor();
  // A pending death already stops the actor from acting, but the dead motion starts only when the
  // projectile arrives.
  dying->SetDeathPending();
  EXPECT_FALSE(dying->CanAct());
  dying->OnProjectileHit();
  EXPECT_TRUE(dying->IsDead());
  EXPECT_EQ(dying->GetCurrentMotionIndex(), MOTION_DEAD);
}

TEST_F(ActorCore, FlagsAndRevive) {
  auto actor = MakeActor();
  actor->SetFaint(true);
  actor->SetKnockbackResist(true);
  actor->SetMainActor();
  actor->SetDeathPending();
  EXPECT_TRUE(actor->IsFaint());
  EXPECT_TRUE(actor->IsKnockbackResist());
  EXPECT_TRUE(actor->IsBlockedByState());
  EXPECT_FALSE(actor->CanAct());
  // Revive clears the faint, the knockback resistance, the main actor mark and the pending death
  // together. An actor that should still be the main one has to be marked again.
  actor->Revive();
  EXPECT_FALSE(actor->IsFaint());
  EXPECT_FALSE(actor->IsKnockbackResist());
  EXPECT_FALSE(actor->IsMainActor());
  EXPECT_TRUE(actor->CanAct());

  actor->SetColorRGB(0x12345678);
  // The top byte 0x12 of the argument is dropped and the 0xFF of the white reset colour stays.
  EXPECT_EQ(actor->GetColor(), 0xFF345678u) << "alpha kept";
  float height = 0.0f;
  EXPECT_FALSE(actor->GetObjectHeight(0.0f, 0.0f, &height)) << "no height over actors";
}

TEST_F(ActorCore, PickRayHitsDefendingSpheresInFrontOfTheEyeOnly) {
  auto actor = MakeActor();
  // With radius 10 around the origin, a ray along y at x = 9 passes inside and one at x = 11
  // passes outside.
  CActorFixture::AddDefendingSphere(*actor, {0.0f, 0.0f, 0.0f}, 10.0f);
  const struct {
    Vector3 start, direction;
    bool hit;
  } cases[] = {
      {{0, -100, 0}, {0, 1, 0}, true},    // straight through
      {{9, -100, 0}, {0, 1, 0}, true},    // grazing inside the radius
      {{11, -100, 0}, {0, 1, 0}, false},  // beside it
      {{0, 100, 0}, {0, 1, 0}, false},    // the sphere lies behind the eye
      {{0, 5, 0}, {0, 1, 0}, true},       // the eye inside the sphere
  };
  for (const auto& c : cases) {
    // TestPickRay takes no argument and reads the shared ray, so the ray has to be set first.
    CPickRay::Set(c.start, c.direction);
    EXPECT_EQ(actor->TestPickRay(), c.hit) << c.start.x << ", " << c.start.y;
  }
}

TEST_F(ActorCore, BodySpheresAnswerSphereTests) {
  auto actor = MakeActor();
  SMovingSphere probe;
  // Equal positions make a probe that does not move, so only the overlap at one place is tested
  // and no path.
  probe.position = probe.lastPosition = {30.0f, 0.0f, 0.0f};
  probe.radius = 10.0f;
  EXPECT_FALSE(actor->TestCollisionWithSphere(probe)) << "no body spheres";
  CActorFixture::AddBodySphere(*actor, {0.0f, 0.0f, 0.0f}, 25.0f);
  // The radii add up to 25 + 10 = 35: a centre 30 away touches, and one 40 away does not.
  EXPECT_TRUE(actor->TestCollisionWithSphere(probe));
  probe.position = probe.lastPosition = {40.0f, 0.0f, 0.0f};
  EXPECT_FALSE(actor->TestCollisionWithSphere(probe));
}

TEST_F(ActorCore, ProjectileTargetsAimAtTheModelAndFallBackToAPointOnClear) {
  auto actor = MakeActor();
  CActorFixture::Position(*actor) = {500.0f, 0.0f, 0.0f};
  // The aim is taken from the model, so the actor has to be updated and skinned at its new place
  // first. The wide range of 400 to 600 leaves room for where on the model it lies.
  actor->UpdateFrame();
  actor->SkinAndUpdateTraces();
  const Vector3 aim = actor->GetAimPosition();
  EXPECT_GT(aim.x, 400.0f);
  EXPECT_LT(aim.x, 600.0f);

  // Aiming at an actor registers the target with it. Clear uses that to turn the target into a
  // plain position, so a projectile in flight keeps no pointer to an actor that is gone.
  CFlyTarget target(actor.get());
  EXPECT_EQ(actor->GetAimedTargetCount(), 1u);
  actor->Clear();
  EXPECT_TRUE(target.IsPosition());
  EXPECT_EQ(actor->GetAimedTargetCount(), 0u);
}

TEST_F(ActorCore, RaceHeightComesFromTheCacheOrTheModel) {
  auto actor = MakeActor();
  races->SetRaceHeight(kRace, 180.0f);
  EXPECT_EQ(actor->GetRaceHeight(), 180.0f);
  // A cached height of 0 means that none is known, so the next query measures the skinned model
  // and stores the result for the race.
  races->SetRaceHeight(kRace, 0.0f);
  actor->UpdateFrame();
  actor->SkinAndUpdateTraces();
  const float height = actor->GetRaceHeight();
  EXPECT_GT(height, 0.0f);
  EXPECT_EQ(races->GetRaceHeight(kRace), height) << "kept for the next actor";
}

namespace {

// An actor whose race carries attribute data: a sphere of radius 10 at its feet and a floor triangle.
class ActorAttributes : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override {
    CAttributeFileBuilder file;
    CAttributeFileBuilder::SRecord sphere;
    file.records.push_back(sphere);
    CAttributeFileBuilder::SMesh floor;
    floor.positions = {{-50, -50, 5}, {50, -50, 5}, {0, 50, 5}};
    file.meshes.push_back(floor);
    // The attribute data has to be in place before MakeDefaultRace, which sets up the race that
    // carries it.
    attributeFile = file.Build();
    MakeDefaultRace();
  }

  static SMovingSphere Probe(float x, float y) {
    SMovingSphere probe;
    probe.position = probe.lastPosition = {x, y, 0.0f};
    probe.radius = 1.0f;
    return probe;
  }
};

}  // namespace

TEST_F(ActorAttributes, CollisionAndHeightDataFollowTheActorWhenItMoved) {
  auto actor = MakeActor(CActorInstance::INSTANCE_TYPE_BUILDING);
  // Setting up the actor builds no collision shapes. The first UpdateFrame does, at the position
  // the actor has by then.
  EXPECT_EQ(actor->GetCollisionInstanceCount(), 0u);
  actor->SetPosition({300.0f, 0.0f, 0.0f});
  actor->UpdateFrame();
  ASSERT_EQ(actor->GetCollisionInstanceCount(), 1u);
  // The probe is 5 from the sphere's centre at 300, well within 10 + 1 = 11, while the one at the
  // origin is 300 away.
  EXPECT_TRUE(actor->CollisionInstanceIntersects(Probe(305.0f, 0.0f)));
  EXPECT_FALSE(actor->CollisionInstanceIntersects(Probe(0.0f, 0.0f)));
  EXPECT_TRUE(actor->HasHeightInstance());

  // Not moved: the shapes stay where they were built; moved: they are built again there.
  actor->UpdateFrame();
  EXPECT_EQ(actor->GetCollisionInstanceCount(), 1u);
  actor->SetPosition({0.0f, 300.0f, 0.0f});
  actor->UpdateFrame();
  // Still one and not two: the shapes at the new place replace the old ones, and the next checks
  // confirm that the old place is empty.
  ASSERT_EQ(actor->GetCollisionInstanceCount(), 1u);
  EXPECT_TRUE(actor->CollisionInstanceIntersects(Probe(0.0f, 305.0f)));
  EXPECT_FALSE(actor->CollisionInstanceIntersects(Probe(305.0f, 0.0f)));
  float height = 0.0f;
  EXPECT_FALSE(actor->GetObjectHeight(0.0f, 300.0f, &height)) << "actors answer no height query";
}

TEST_F(ActorCore, ShadowsStopAtTheFirstFadedActorOfTheMountChain) {
  CStateRecorder recorder;
  auto mount = MakeActor(CActorInstance::INSTANCE_TYPE_HORSE);
  auto rider = MakeActor();
  CActorFixture::Mount(*rider, mount.get());
  // Both are readied once only: the alpha and mode changes below take effect at the next shadow
  // draw without another frame.
  for (CActorInstance* actor : {rider.get(), mount.get()}) {
    actor->UpdateFrame();
    actor->SkinAndUpdateTraces();
  }
  recorder.shadowPass = true;
  auto shadowDraws = [&] {
    const uint64_t before = recorder.draws;
    rider->RenderShadowWithRiders();
    return recorder.draws - before;
  };
  const uint64_t both = shadowDraws();
  ASSERT_GT(both, 0u);
  mount->SetEventHidden();
  mount->SetAlphaValue(0.3f);
  // Exactly half, because rider and mount are of the same race and so take the same number of
  // draws. Alpha 0.3 keeps the mount from casting a shadow, but the rider comes first and is
  // already drawn.
  EXPECT_EQ(shadowDraws(), both / 2) << "the rider only";
  rider->SetEventHidden();
  rider->SetAlphaValue(0.49f);
  // The mount would cast a shadow again, its mode no longer being blend, so the 0 below can only
  // come from the rider ending the walk.
  mount->ClearEventHidden();
  EXPECT_EQ(shadowDraws(), 0u) << "a faded rider ends the walk before its mount";
  // The limit itself still casts: 0.49 does not and 0.5 does, although the rider is still in blend
  // mode.
  rider->SetAlphaValue(0.5f);
  EXPECT_EQ(shadowDraws(), both);
  SetModelRenderer(&renderer);
}

/*
 * Exercises mesh elements at three levels: the controller that turns elapsed time into a frame
 * number, the script that names a mesh file and holds settings for its parts, and the instance
 * that joins the two and draws. The fixture stores a mesh file, loads a script naming it, and
 * gives a new instance the script and a matrix; after that a test updates and renders. Draws land
 * in a recording renderer, where colours, textures, blending and matrices are read back. Mesh
 * frames and texture frames run on separate clocks, and the texture clock can wait for a given
 * mesh frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "effect/EffectMesh.h"
#include "effect/MeshElement.h"
#include "effect/tests/EffectFiles.h"
#include "effect/tests/EffectTestSupport.h"
#include "effect/tests/RecordingEffectRenderer.h"
#include "effect/tests/ScriptText.h"
#include "render/GraphicBase.h"

// Four frames are numbered 0 to 3, so a single play ends on the fourth step and three plays on the
// twelfth. A stopped controller reports frame 0. Endless looping wraps, so 41 steps end on frame
// 41 mod 4 = 1.
TEST(FrameController, StepsLoopsAndLimits) {
  struct SCase {
    const char* name;
    int32_t loopFlag;
    int32_t loopCount;
    int updates;  // of 0.1 s over 4 frames of 0.1 s
    bool active;
    uint32_t frame;
  } cases[] = {
      {"no loop: still on the last frame", 0, 0, 3, true, 3},
      {"no loop: stops past the last frame", 0, 0, 4, false, 0},
      {"loop count 0 loops for ever", 1, 0, 41, true, 1},
      {"loop count 3 plays three times", 1, 3, 11, true, 3},
      {"loop count 3 then stops", 1, 3, 12, false, 0},
      {"loop count 1 plays once", 1, 1, 4, false, 0},
  };
  for (const SCase& c : cases) {
    CFrameController controller;
    controller.Clear();
    controller.SetMaxFrame(4);
    controller.SetFrameTime(0.1f);
    controller.SetLoopFlag(c.loopFlag);
    controller.SetLoopCount(c.loopCount);
    // The first step is 0.1001 s and the others 0.1 s. The small surplus keeps the summed time
    // just past each frame border, so float rounding cannot lose a step.
    for (int i = 0; i < c.updates; ++i) controller.Update(0.1001f - (i == 0 ? 0.0f : 0.0001f));
    EXPECT_EQ(controller.IsActive(), c.active) << c.name;
    EXPECT_EQ(controller.GetCurrentFrame(), c.frame) << c.name;
  }

  CFrameController longPause;
  longPause.Clear();
  longPause.SetMaxFrame(100);
  longPause.SetFrameTime(0.1f);
  // One update moves at most 20 frames however much time it is given. With 100 frames there is no
  // wrap that could explain the 20.
  longPause.Update(2.55f);  // 25 frame times
  EXPECT_EQ(longPause.GetCurrentFrame(), 20u);

  CFrameController late;
  late.Clear();
  // The start frame is compared with a frame number passed in from outside, and the start frame
  // itself counts as active.
  late.SetStartFrame(5);
  EXPECT_FALSE(late.IsActiveAt(4));
  EXPECT_TRUE(late.IsActiveAt(5));
}

// The declared count must be covered by the children: two declared with one present fails, while a
// mesh without settings loads. The second argument of SScriptText is the script's path, whose
// folder is put before a relative mesh name.
TEST(MeshScript, KeysAndChildCount) {
  struct SCase {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"two settings", MeshGroup("m.mde", {MeshSettings(), MeshSettings()}), true},
      {"count above the children", MeshGroup("m.mde", {MeshSettings()}, "MeshAnimationLoopEnable 0\nMeshAnimationFrameDelay 0.1\n", 2), false},
      {"no settings", MeshGroup("m.mde", {}), true},
      {"no file", "MeshAnimationLoopEnable 0\nMeshAnimationFrameDelay 0.1\nMeshElementCount 0\n", false},
      {"no frame delay", MeshGroup("m.mde", {}, "MeshAnimationLoopEnable 0\n"), false},
      {"no loop flag", MeshGroup("m.mde", {}, "MeshAnimationFrameDelay 0.1\n"), false},
      {"child without blending", MeshGroup("m.mde", {"BillboardType 0\n"}), false},
  };
  for (const SCase& c : cases) {
    SScriptText script(c.text, "d:/drel work/effect/x.mse");
    CEffectMeshScript data;
    EXPECT_EQ(data.LoadCommonScript(script.loader), c.ok) << c.name;
  }

  // Only the first child sets extra keys. The second has to show the defaults, so nothing carries
  // over from one child to the next.
  SScriptText script(MeshGroup("m.mde", {MeshSettings("ColorFactor 0.5 0.5 0.5 1\nTextureAnimationStartFrame 5\n"),
                                         MeshSettings()}),
                     "d:/drel work/effect/x.mse");
  CEffectMeshScript data;
  ASSERT_TRUE(data.LoadCommonScript(script.loader));
  EXPECT_EQ(data.GetMeshFileName(), "d:/drel work/effect/m.mde");
  ASSERT_EQ(data.GetMeshElementCount(), 2u);
  EXPECT_FLOAT_EQ(data.GetMeshElementData(0).colorFactor[0], 0.5f);
  EXPECT_EQ(data.GetMeshElementData(0).textureAnimationStartFrame, 5u);
  EXPECT_EQ(data.GetMeshElementData(1).colorOperationType, 4);
  EXPECT_FLOAT_EQ(data.GetMeshElementData(1).colorFactor[3], 1.0f);
  EXPECT_TRUE(data.GetMeshElementData(1).alphaEvents.empty());

  // A name with a drive stays as it is, even though the script's own path is relative.
  SScriptText absolute(MeshGroup("c:/other/m.mde", {}), "effect/x.mse");
  CEffectMeshScript other;
  ASSERT_TRUE(other.LoadCommonScript(absolute.loader));
  EXPECT_EQ(other.GetMeshFileName(), "c:/other/m.mde");
}

namespace {

// The instance comes from New and is held by a plain pointer. A test that deletes it early has to
// null the pointer, or the destructor would delete it a second time.
struct MeshInstanceFixture : ::testing::Test {
  SEffectFiles files;
  CRecordingEffectRenderer renderer;
  Matrix4 world = Matrix4Identity();
  std::unique_ptr<CEffectMeshScript> script;
  CEffectMeshInstance* instance = nullptr;

  MeshInstanceFixture() {
    files.AddImage("effect/m/a.tga");
    files.AddImage("effect/m/b.tga");
    files.AddText("effect/m/two.ifl", "a.tga\nb.tga\n");
  }
  // The destructor body runs before the members are destroyed, so the script, the matrix and the
  // renderer still exist while the instance is deleted.
  ~MeshInstanceFixture() override {
    if (instance) CEffectMeshInstance::Delete(instance);
  }

  // The mesh is stored as effect/m/m.mde, so the group passed in has to name m.mde. The file goes
  // in before the later steps that look it up by name. An instance from an earlier call is not
  // freed here; its pointer is simply overwritten.
  void Play(const std::vector<CEffectMeshWriter::SMesh>& meshes, const std::string& group) {
    files.Add("effect/m/m.mde", CEffectMeshWriter::Write(meshes));
    SScriptText text(group, "effect/m/x.mse");
    script = std::make_unique<CEffectMeshScript>();
    ASSERT_TRUE(script->LoadCommonScript(text.loader));
    instance = CEffectMeshInstance::New();
    instance->SetDataPointer(script.get());
    instance->SetLocalMatrixPointer(&world);
  }
};

}  // namespace

TEST_F(MeshInstanceFixture, ColourAlphaAndWholeTriangles) {
  CEffectMeshWriter::SMesh mesh = MeshOfFrames("effect/m/a.tga", 2, 0.5f);
  // Frame 0 gets seven vertices. Only whole triangles are drawn, so the seventh is dropped and six
  // arrive.
  mesh.frames[0] = TriangleFrame(0.5f, 0.0f, 7);
  Play({mesh}, MeshGroup("m.mde", {MeshSettings("ColorFactor 1 0.5 0 1\nColorOperationType 3\n"
                                                "List TimeEventAlpha\n{\n0 0.5\n}\n")}));
  ASSERT_TRUE(instance->IsBound());
  instance->Render();
  ASSERT_EQ(renderer.draws.size(), 1u);
  const SRecordedEffectDraw& draw = renderer.draws[0];
  EXPECT_EQ(draw.vertices.size(), 6u);
  // Alpha is the frame's 0.5 times the event's 0.5 times the factor's 1. Green 0.5 becomes 127.5
  // and rounds to 0x80.
  EXPECT_EQ(draw.vertices[0].color, 0x40FF8000u);  // alpha 0.25 -> 64
  EXPECT_EQ(draw.texture, 'a');
  EXPECT_EQ(draw.colorOperation, 3);
  EXPECT_EQ(draw.blend, uint64_t{5} << 32 | 6);
  EXPECT_FLOAT_EQ(draw.vertices[0].v0, -0.75f);
}

TEST_F(MeshInstanceFixture, SingleTextureWithoutLoopEndsTheElement) {
  // The find runs on the plain settings, so its position fits the longer text only while extra
  // keys are added behind the loop key. The 28 is the length of that key with its digit. The mesh
  // itself loops, so only the texture can end the element.
  Play({MeshOfFrames("effect/m/a.tga", 100)},
       MeshGroup("m.mde", {MeshSettings("TextureAnimationStartFrame 5\n").replace(
                               MeshSettings().find("TextureAnimationLoopEnable 1"), 28, "TextureAnimationLoopEnable 0")},
                 "MeshAnimationLoopEnable 1\nMeshAnimationFrameDelay 0.1\n"));
  // Before mesh frame 5 (0.5 s) nothing is drawn and the texture does not run.
  int updates = 0;
  while (renderer.draws.empty() && updates < 30) {
    ASSERT_TRUE(instance->Update(0.04f)) << updates;
    ++updates;
    instance->Render();
  }
  // Mesh frame 5 begins at 0.5 s; twelve updates give 0.48 s and the thirteenth 0.52 s.
  EXPECT_EQ(updates, 13);
  EXPECT_EQ(instance->GetMeshController().GetCurrentFrame(), 5u);
  // One texture delay (0.1 s) after it started, the only texture has run out and so has the element.
  EXPECT_TRUE(instance->Update(0.04f));
  // The update that reached frame 5 already gave the texture 0.04 s. The next one makes 0.08 s,
  // still inside the delay, and this one 0.12 s, past it.
  EXPECT_FALSE(instance->Update(0.04f));
}

// The list file names two textures. The first is drawn before any update, and 0.15 s is one
// texture delay of 0.1 s further on, hence the second.
TEST_F(MeshInstanceFixture, TextureAnimationFromAList) {
  Play({MeshOfFrames("effect/m/two.ifl", 10)}, MeshGroup("m.mde", {MeshSettings()}));
  instance->Render();
  ASSERT_TRUE(instance->Update(0.15f));
  instance->Render();
  ASSERT_EQ(renderer.draws.size(), 2u);
  EXPECT_EQ(renderer.draws[0].texture, 'a');
  EXPECT_EQ(renderer.draws[1].texture, 'b');
}

TEST_F(MeshInstanceFixture, PlacementAndBillboards) {
  // The settings open with the billboard key, 15 characters including its digit, so the swap
  // overwrites that key in place.
  Play({MeshOfFrames("effect/m/a.tga", 4)},
       "List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2 3\n}\n" +
           MeshGroup("m.mde", {MeshSettings("BillboardType 3\n").replace(0, 15, "BillboardType 3")}));
  world.m[3][0] = 100.0f;
  ASSERT_TRUE(instance->Update(0.05f));
  instance->Render();
  ASSERT_EQ(renderer.draws.size(), 1u);
  const Matrix4& m = renderer.draws[0].world;
  EXPECT_FLOAT_EQ(m.m[3][0], 101.0f);  // the element's position, then the effect's
  EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);  // not moving: not turned
  EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);

  // Opposite directions have a zero cross product and so no axis of their own. The result here is
  // a half turn about z.
  Vector4 q = QuaternionRotationArc({0, -1, 0}, {0, 1, 0});
  EXPECT_FLOAT_EQ(q.z, 1.0f);
  EXPECT_FLOAT_EQ(q.w, 0.0f);
  // A quarter turn is checked by rotating the vector with it, which does not depend on the sign of
  // the quaternion.
  q = QuaternionRotationArc({0, -1, 0}, {1, 0, 0});
  Matrix4 r = MatrixRotationQuaternion(q);
  Vector3 turned = Vector3TransformCoord({0, -1, 0}, r);
  EXPECT_NEAR(turned.x, 1.0f, 1e-5f);
  EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
}

TEST_F(MeshInstanceFixture, UnboundAndDeactivated) {
  // No settings: nothing binds.
  Play({MeshOfFrames("effect/m/a.tga", 4)}, MeshGroup("m.mde", {}));
  EXPECT_FALSE(instance->IsBound());
  EXPECT_FALSE(instance->Update(0.1f));
  // Deleted before the next Play, which would overwrite the pointer and lose the instance.
  CEffectMeshInstance::Delete(instance);
  instance = nullptr;

  Play({MeshOfFrames("effect/m/a.tga", 4)}, MeshGroup("m.mde", {MeshSettings()}));
  instance->Deactivate();
  EXPECT_FALSE(instance->Update(0.1f));
  instance->Render();
  EXPECT_TRUE(renderer.draws.empty());

  // A name that is no mesh leaves the element without one.
  CEffectMeshInstance::Delete(instance);
  // The file a.tga exists but is an image, so the script loads and only the binding finds no mesh.
  SScriptText text(MeshGroup("a.tga", {MeshSettings()}), "effect/m/x.mse");
  CEffectMeshScript wrongType;
  ASSERT_TRUE(wrongType.LoadCommonScript(text.loader));
  instance = CEffectMeshInstance::New();
  instance->SetDataPointer(&wrongType);
  EXPECT_EQ(instance->GetMesh(), nullptr);
  EXPECT_FALSE(instance->Update(0.1f));
  // The instance points to wrongType, a local that is gone by the time the fixture's destructor
  // runs, so it has to be deleted here.
  CEffectMeshInstance::Delete(instance);
  instance = nullptr;
}

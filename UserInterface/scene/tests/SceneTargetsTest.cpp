// The targets effects and trees draw and play through: what reaches the scene module on the recording
// back end, which effect sounds the sound manager plays, and who is installed when.
#include <gtest/gtest.h>

#include <memory>

#include "UserInterface/scene/SceneTargets.h"
#include "UserInterface/sound/tests/SoundTestSupport.h"
#include "render/modules/SceneModule.h"
#include "render/modules/tests/ModuleTestSupport.h"

namespace {

using quorvan::bgfx_scene::SurfaceVertex;

// One small triangle is enough here, as the tests compare draw states, bindings and counts rather
// than pixels.
const SurfaceVertex kTriangle[3] = {{0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                    {1, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},
                                    {0, 1, 0, 0xFFFFFFFF, 0, 1, 0, 0}};

// Adds a one-pixel white texture to the recording fixture. Its handle is only usable while the
// base fixture has bgfx running, so it is created after the base SetUp and destroyed before the
// base TearDown.
class SceneTargetRecording : public module_test::RecordingTest {
 protected:
  void SetUp() override {
    module_test::RecordingTest::SetUp();
    const uint8_t white[4] = {255, 255, 255, 255};
    // bgfx::copy takes its own copy of the bytes, so the local array may go out of scope before
    // the texture is uploaded.
    texture = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(white, 4));
  }
  void TearDown() override {
    bgfx::destroy(texture);
    module_test::RecordingTest::TearDown();
  }
  bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
};

TEST_F(SceneTargetRecording, EffectPrimitivesTexturesAndBlendReachTheWorldView) {
  CEffectSceneRenderer effects;
  // The same pair of blend types that the sample spark effect uses.
  const uint64_t additive = effects.ConvertBlendState(5, 2);
  EXPECT_EQ(additive, quorvan::bgfx_scene::ConvertBlendState(5, 2));
  // The expected bits are those of bgfx's primitive field. A triangle list is its zero value, and
  // the unknown primitive 7 is expected to fall back to it.
  struct SCase {
    uint64_t primitive;
    uint64_t wantBits;
  } cases[] = {{EFFECT_PRIMITIVE_TRIANGLE_LIST, 0}, {EFFECT_PRIMITIVE_TRIANGLE_STRIP, BGFX_STATE_PT_TRISTRIP},
               {7, 0}};
  Begin();
  for (const SCase& c : cases) effects.DrawEffect(kTriangle, 3, Matrix4Identity(), texture.idx, 6, additive, c.primitive);
  // A fourth draw that differs in having no texture; it is checked apart from the table's cases
  // below.
  effects.DrawEffect(kTriangle, 3, Matrix4Identity(), kInvalidEffectTexture, 2, additive, 0);
  const auto draws = End().drawsOf(3);
  // Three table cases and the untextured draw. ASSERT ends the test here on a wrong count, before
  // the draws are indexed.
  ASSERT_EQ(draws.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(draws[i]->state & BGFX_STATE_PT_MASK, cases[i].wantBits) << i;
    EXPECT_EQ(draws[i]->state & BGFX_STATE_BLEND_MASK, additive & BGFX_STATE_BLEND_MASK) << i;
    EXPECT_EQ(draws[i]->numVertices, 3u);
    ASSERT_FALSE(draws[i]->bindings.empty());
    EXPECT_EQ(draws[i]->bindings[0].texture.idx, texture.idx);
    // The 6 passed to DrawEffect has to arrive as the first value of this uniform.
    const auto* mode = Uniform(*draws[i], "u_effect");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->values[0], 6.0f);
  }
  // No texture: the renderer's own white one, never an invalid binding.
  ASSERT_FALSE(draws[3]->bindings.empty());
  EXPECT_TRUE(bgfx::isValid(draws[3]->bindings[0].texture));
  EXPECT_NE(draws[3]->bindings[0].texture.idx, texture.idx);
}

TEST_F(SceneTargetRecording, TreeMeshesFrondsAndForeignHandles) {
  CTreeSceneRenderer trees;
  const uint16_t indices[3] = {0, 1, 2};
  TreeMeshHandle mesh = trees.CreateTreeMesh(kTriangle, 3, indices, 3);
  ASSERT_TRUE(mesh);
  // A mesh without vertices is refused with an empty handle.
  EXPECT_FALSE(trees.CreateTreeMesh(kTriangle, 0, indices, 3));
  // A handle some other target made is not the scene module's mesh.
  TreeMeshHandle foreign = std::make_shared<int>(7);

  Begin();
  // Six calls follow, of which three may draw: the mesh with last argument 0, the same mesh with
  // 1, and the textured vertices. The foreign handle, the empty handle and the vertices without a
  // texture must be dropped without disturbing the others.
  trees.DrawTreeMesh(mesh, Matrix4Identity(), texture.idx, kInvalidTreeTexture, 0.3f, 0);
  trees.DrawTreeMesh(mesh, Matrix4Identity(), texture.idx, kInvalidTreeTexture, 0.3f, 1);
  trees.DrawTreeMesh(foreign, Matrix4Identity(), texture.idx, kInvalidTreeTexture, 0.3f, 0);
  trees.DrawTreeMesh(TreeMeshHandle(), Matrix4Identity(), texture.idx, kInvalidTreeTexture, 0.3f, 0);
  trees.DrawTreeVertices(kTriangle, 3, Matrix4Identity(), texture.idx, 0.5f);
  trees.DrawTreeVertices(kTriangle, 3, Matrix4Identity(), kInvalidTreeTexture, 0.5f);
  const auto draws = End().drawsOf(3);
  ASSERT_EQ(draws.size(), 3u);
  // Branches are culled, fronds and leaf cards are seen from both sides.
  EXPECT_EQ(draws[0]->state & BGFX_STATE_CULL_MASK, BGFX_STATE_CULL_CW);
  // The last argument of DrawTreeMesh makes this difference: 0 keeps culling for branches, 1 turns
  // it off for fronds.
  EXPECT_EQ(draws[1]->state & BGFX_STATE_CULL_MASK, 0u);
  EXPECT_EQ(draws[2]->state & BGFX_STATE_CULL_MASK, 0u);
  EXPECT_EQ(draws[0]->numIndices, 3u);
  EXPECT_EQ(draws[2]->numVertices, 3u);
}

class EffectSounds : public SoundManagerFixture {};

TEST_F(EffectSounds, OnlyTheFramesSoundsPlayAtTheEffectWithoutThrottle) {
  AddWav("sound/effect/hit.wav");
  AddWav("sound/effect/swing.wav");
  CEffectSoundPlayer player(sound);
  sound.SetListenerPosition(0, 0, 0);
  // Two entries share frame 30, one of them with a file that was not added, so the test also shows
  // that a failed sound does not stop the list.
  const std::vector<SEffectSound> list = {{0, "sound/effect/swing.wav"}, {30, "sound/effect/hit.wav"},
                                          {30, "sound/effect/missing.wav"}};
  // Frame 29 lies after the first entry and before the others. Only an exact match plays, so the
  // sound of frame 0 is not caught up.
  player.PlayFrameSounds({100, 0, 0}, 29, list);
  EXPECT_EQ(sound.CountPlaying(true), 0u);
  // The hit starts and the missing file fails, which leaves one voice.
  player.PlayFrameSounds({100, 0, 0}, 30, list);
  EXPECT_EQ(sound.CountPlaying(true), 1u);
  // The same sound again at once, and far beyond the throttle's distance: effects are never throttled.
  player.PlayFrameSounds({9000, 0, 0}, 30, list);
  EXPECT_EQ(sound.CountPlaying(true), 2u);
  player.PlayFrameSounds({0, 0, 0}, 0, {});
  EXPECT_EQ(sound.CountPlaying(true), 2u);
}

TEST_F(EffectSounds, MotionSoundsOfActorsAreThrottledWhenAsked) {
  AddWav("sound/npc/step.wav");
  CEffectSoundPlayer player(sound);
  sound.SetListenerPosition(0, 0, 0);
  const std::vector<SEffectSound> list = {{4, "sound/npc/step.wav"}};
  // The overload with the throttle flag is called through the actor interface.
  IActorSoundPlayer& actors = player;
  // The first play is let through and notes the time for this file.
  actors.PlayFrameSounds({100, 0, 0}, 4, list, true);
  EXPECT_EQ(sound.CountPlaying(true), 1u);
  actors.PlayFrameSounds({100, 0, 0}, 4, list, true);  // the same file again at once
  EXPECT_EQ(sound.CountPlaying(true), 1u);
  actors.PlayFrameSounds({100, 0, 0}, 4, list, false);  // the main character's are never held back
  EXPECT_EQ(sound.CountPlaying(true), 2u);
  // No entry has frame 5, so the count stays the same even without the throttle.
  actors.PlayFrameSounds({100, 0, 0}, 5, list, false);
  EXPECT_EQ(sound.CountPlaying(true), 2u);
  // The throttle holds a file back for 0.3 seconds from the last throttled play that was let
  // through, which is the first one above; refused and unthrottled plays do not restart that time.
  now += 0.31f;
  actors.PlayFrameSounds({100, 0, 0}, 4, list, true);
  EXPECT_EQ(sound.CountPlaying(true), 3u);
  // 9000 squared is 81,000,000, beyond the limit of 25,000,000 (5000 units) for throttled sounds.
  actors.PlayFrameSounds({9000, 0, 0}, 4, list, true);  // far from the listener
  EXPECT_EQ(sound.CountPlaying(true), 3u);
  // A direct play does not pass through the throttle, so it adds a voice although the same file
  // has just played.
  actors.PlaySound3D(100, 0, 0, "sound/npc/step.wav", 1);
  EXPECT_EQ(sound.CountPlaying(true), 4u);
}

TEST(SceneTargetsInstall, InstalledForTheirLifetimeAndNotTakenFromOthers) {
  // The installed targets are global, so anything left behind by another test would show here
  // before it could confuse the checks below.
  ASSERT_EQ(GetEffectRenderer(), nullptr);
  ASSERT_EQ(GetTreeSceneTarget(), nullptr);
  ASSERT_EQ(GetEffectSoundPlayer(), nullptr);
  // Create is not called: the test looks at who is installed and plays nothing.
  CSoundManager sound;
  {
    CSceneTargets targets(&sound);
    EXPECT_NE(GetEffectRenderer(), nullptr);
    EXPECT_NE(GetTreeSceneTarget(), nullptr);
    EXPECT_NE(GetEffectSoundPlayer(), nullptr);
    EXPECT_NE(IActorSoundPlayer::Get(), nullptr);
  }
  EXPECT_EQ(IActorSoundPlayer::Get(), nullptr);
  EXPECT_EQ(GetEffectRenderer(), nullptr);
  EXPECT_EQ(GetTreeSceneTarget(), nullptr);
  EXPECT_EQ(GetEffectSoundPlayer(), nullptr);
  {
    // Without a sound manager no sound player is installed, while the drawing targets still are.
    CSceneTargets silent(nullptr);
    EXPECT_EQ(GetEffectSoundPlayer(), nullptr);
    // Someone else installed after: leaving does not take their place.
    CEffectSceneRenderer other;
    // Declared after silent, other is destroyed first, so silent leaves while a different
    // renderer's address is installed.
    SetEffectRenderer(&other);
  }
  // The address is only compared with null and then cleared, because the renderer behind it has
  // already gone out of scope.
  EXPECT_NE(GetEffectRenderer(), nullptr);
  SetEffectRenderer(nullptr);
  EXPECT_EQ(GetTreeSceneTarget(), nullptr);
}

}  // namespace

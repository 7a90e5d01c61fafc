// Skinning palettes, terrain index buffers and fog, and the shadow map's bookkeeping.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/modules/ShadowModule.h"
#include "render/modules/SkinModule.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"

namespace {

using namespace quorvan;
using module_test::RecordingTest;

class Palettes : public RecordingTest {
 protected:
  std::vector<float> matrices = std::vector<float>(300 * 16);
  std::vector<int32_t> bones = std::vector<int32_t>(300);
  void SetUp() override {
    RecordingTest::SetUp();
    for (int i = 0; i < 300; ++i) {
      bones[i] = i;
      for (int k = 0; k < 16; ++k) matrices[i * 16 + k] = float(i * 100 + k);
    }
  }
};

TEST_F(Palettes, PacksThreeTexelsPerBoneAndUploadsOnlyUsedRows) {
  Begin();
  const auto first = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 200, false);
  const auto second = bgfx_skin::BindPalette(matrices.data(), 300, bones.data() + 200, 100, false);
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(second.offset, 200u);
  const auto& texture = bgfx_skin::GetPaletteTexture(0);
  // Texel r of a bone holds column r of its matrix, translation last.
  const auto& rows = texture.rows[201];
  EXPECT_EQ(rows.texel[0][0], 20100.0f);
  EXPECT_EQ(rows.texel[0][3], 20112.0f);
  EXPECT_EQ(rows.texel[2][1], 20106.0f);
  const auto& frame = End();
  EXPECT_EQ(frame.textureUpdates, 1u);
  const auto data = bgfx::recording::textureData(first.texture);
  ASSERT_EQ(data.size(), size_t(768) * 512 * 16);
  float read;
  std::memcpy(&read, &data[size_t(3 * 201) * 16], 4);
  EXPECT_EQ(read, 20100.0f);
  // 300 matrices: two rows; nothing beyond them was written.
  float beyond;
  std::memcpy(&beyond, &data[size_t(2 * 768) * 16], 4);
  EXPECT_EQ(beyond, 0.0f);
}

// The upload reads the rows in place until the frame is submitted: rows that grow or change before then
// must leave that upload its bytes (a moved buffer here is a read after free under the address checker).
TEST_F(Palettes, RowsGrownWhileAnUploadIsPendingKeepBothUploadsWhole) {
  Begin();
  const auto first = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 10, false);
  bgfx_skin::UploadPalette();
  const auto grown = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 256, false);
  ASSERT_TRUE(grown.IsValid());
  EXPECT_EQ(grown.offset, 10u);
  EXPECT_EQ(bgfx_skin::GetPaletteTexture(0).rows.size(), 512u);
  const auto& frame = End();
  EXPECT_EQ(frame.textureUpdates, 2u);
  const auto data = bgfx::recording::textureData(first.texture);
  ASSERT_EQ(data.size(), size_t(768) * 512 * 16);
  for (const auto& [matrix, value] : {std::pair{5, 500.0f}, {10 + 255, 25500.0f}}) {
    float read;
    std::memcpy(&read, &data[size_t(3 * (matrix % 256)) * 16 + size_t(matrix / 256) * 768 * 16], 4);
    EXPECT_EQ(read, value) << matrix;
  }
}

TEST_F(Palettes, CountsBadIndicesAndFullTextures) {
  Begin();
  EXPECT_FALSE(bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 0, false).IsValid());
  EXPECT_FALSE(bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 257, false).IsValid());
  EXPECT_EQ(bgfx_skin::GetPaletteTextureCount(), 0u);
  const auto ok = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 10, false);
  const int32_t bad[3] = {0, 1, 300};
  EXPECT_FALSE(bgfx_skin::BindPalette(matrices.data(), 300, bad, 3, false).IsValid());
  EXPECT_EQ(bgfx_skin::GetPaletteTexture(0).used, 10u);
  // Fill up to 131,000: 256 more do not fit and go to a second texture at offset 0.
  while (bgfx_skin::GetPaletteTexture(0).used + 256 <= 131000)
    bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 256, false);
  const uint32_t left = 131072 - bgfx_skin::GetPaletteTexture(0).used;
  bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 131072 - bgfx_skin::GetPaletteTexture(0).used - 72,
                         false);
  EXPECT_EQ(131072 - bgfx_skin::GetPaletteTexture(0).used, 72u) << left;
  const auto spill = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 256, false);
  EXPECT_EQ(spill.offset, 0u);
  EXPECT_NE(spill.texture.idx, ok.texture.idx);
  End();
}

// A crowd's draws: a thousand placements in one scene, told apart by bone list and count alike, each
// found again as made however many came between; none outlives the scene.
TEST_F(Palettes, ACrowdsPlacementsAreEachFoundAgainUntilTheSceneEnds) {
  Begin();
  quorvan::bgfx_ui::BeginSceneRender();
  const auto place = [&](int i) {
    return bgfx_skin::BindPalette(matrices.data(), 300, bones.data() + i % 100, uint32_t(1 + i / 100), true);
  };
  std::vector<uint64_t> made;
  for (int i = 0; i < 1000; ++i) made.push_back(place(i).Pack());
  EXPECT_EQ(std::set<uint64_t>(made.begin(), made.end()).size(), made.size());
  for (int i = 999; i >= 0; --i) EXPECT_EQ(place(i).Pack(), made[size_t(i)]) << i;
  const uint32_t used = bgfx_skin::GetPaletteTexture(0).used;
  quorvan::bgfx_ui::EndSceneRender();
  quorvan::bgfx_ui::BeginSceneRender();
  EXPECT_EQ(place(0).offset, used);
  quorvan::bgfx_ui::EndSceneRender();
  End();
}

TEST_F(Palettes, CachesWithinTheSceneAndReleasesIdleTextures) {
  Begin();
  quorvan::bgfx_ui::BeginSceneRender();
  const auto a = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 50, true);
  const auto b = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 50, true);
  EXPECT_EQ(a.Pack(), b.Pack());
  // Ready rows are cached by their pointer and count.
  std::vector<bgfx_skin::BoneRows> rows(4);
  const auto r1 = bgfx_skin::FindOrAppend(rows.data(), 4), r2 = bgfx_skin::FindOrAppend(rows.data(), 4);
  EXPECT_EQ(r1.Pack(), r2.Pack());
  EXPECT_EQ(r1.offset, 50u);
  EXPECT_FALSE(bgfx_skin::FindOrAppend(rows.data(), 0).IsValid());
  quorvan::bgfx_ui::EndSceneRender();
  const auto c = bgfx_skin::BindPalette(matrices.data(), 300, bones.data(), 50, true);
  EXPECT_EQ(c.offset, 54u);
  End();
  ASSERT_EQ(bgfx_skin::GetPaletteTextureCount(), 1u);
  // The frame after its use counts as busy; then 240 idle frames in a row release it.
  for (int frame = 0; frame < 240; ++frame) {
    Begin();
    End();
  }
  EXPECT_EQ(bgfx_skin::GetPaletteTextureCount(), 1u);
  const uint32_t live = bgfx::recording::liveTextureCount();
  Begin();
  End();
  EXPECT_EQ(bgfx_skin::GetPaletteTextureCount(), 0u);
  EXPECT_EQ(bgfx::recording::liveTextureCount(), live - 1);
}

TEST(PaletteWord, PacksHandleLowAndOffsetHigh) {
  const bgfx_skin::PalettePlacement p{bgfx::TextureHandle{7}, 131000};
  EXPECT_EQ(p.Pack(), (uint64_t(131000) << 32) | 7u);
  EXPECT_EQ(bgfx_skin::PalettePlacement::Unpack(p.Pack()).offset, 131000u);
  EXPECT_FALSE(bgfx_skin::PalettePlacement::Unpack(0xFFFF).IsValid());
}

// ---- terrain --------------------------------------------------------------------------------------------

TEST(TerrainIndices, LevelsOfDetailWithBorderFans) {
  EXPECT_EQ(bgfx_terrain::BuildPatchIndices(17, 17, 0).size() / 3, 512u);
  EXPECT_EQ(bgfx_terrain::BuildPatchIndices(17, 17, 1).size() / 3, 216u);
  EXPECT_FALSE(bgfx_terrain::BuildPatchIndices(17, 17, 2).empty());
  EXPECT_FALSE(bgfx_terrain::BuildPatchIndices(16, 16, 0).empty());
  EXPECT_TRUE(bgfx_terrain::BuildPatchIndices(16, 16, 1).empty());
  EXPECT_TRUE(bgfx_terrain::BuildPatchIndices(16, 16, 2).empty());
  EXPECT_TRUE(bgfx_terrain::BuildPatchIndices(17, 17, 3).empty());
  // Every level uses every border vertex, so neighbours at other levels share their edges without cracks.
  for (uint8_t level = 0; level <= 2; ++level) {
    const auto indices = bgfx_terrain::BuildPatchIndices(17, 17, level);
    std::set<uint16_t> used(indices.begin(), indices.end());
    for (uint16_t k = 0; k < 17; ++k)
      for (uint16_t border : {uint16_t(k), uint16_t(k * 17), uint16_t(16 + k * 17), uint16_t(16 * 17 + k)})
        EXPECT_TRUE(used.count(border)) << int(level) << " " << border;
  }
}

class TerrainRecording : public RecordingTest {};

TEST_F(TerrainRecording, FixesThePatchSizeAndDrawsLayers) {
  EXPECT_TRUE(bgfx_terrain::GetPatchIndexBuffer(17, 17, 1));
  EXPECT_FALSE(bgfx_terrain::GetPatchIndexBuffer(33, 33, 0));
  std::vector<bgfx_terrain::Vertex> vertices(17 * 17, bgfx_terrain::Vertex{0, 0, 0, 1, 0, 0, 1});
  auto patch = bgfx_terrain::CreatePatch(vertices.data(), uint32_t(vertices.size()));
  auto wrong = bgfx_terrain::CreatePatch(vertices.data(), 100);
  const uint8_t pixels[4] = {0, 255, 128, 64};
  auto mask = bgfx_terrain::CreateMask(pixels, 2, 2);
  const uint8_t white[4] = {255, 255, 255, 255};
  const auto diffuse = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(white, 4));
  const float vec[4] = {1, 1, 0, 0};
  Begin();
  EXPECT_FALSE(bgfx_terrain::WasDrawn());
  EXPECT_FALSE(bgfx_terrain::DrawPatch(wrong, 17, 17, diffuse, nullptr, vec, vec, {}, false, {}, 0));
  EXPECT_TRUE(bgfx_terrain::DrawPatch(patch, 17, 17, diffuse, nullptr, vec, vec, {}, false, {}, 1));
  EXPECT_TRUE(bgfx_terrain::DrawPatch(patch, 17, 17, diffuse, mask, vec, vec, {}, true, {}, 1));
  EXPECT_TRUE(mask->pixels.empty());
  EXPECT_TRUE(patch->vertices.empty());
  EXPECT_TRUE(bgfx_terrain::DrawPatchLayer(patch, 17, 17, mask, vec, 0.5f, 1));
  EXPECT_TRUE(bgfx_terrain::WasDrawn());
  const auto world = End().drawsOf(3);
  ASSERT_EQ(world.size(), 3u);
  EXPECT_EQ(world[0]->state, UINT64_C(0x10000400000002F));
  EXPECT_EQ(world[1]->state, UINT64_C(0x10000000656502F));
  EXPECT_EQ(world[2]->state, UINT64_C(0x10000000656502F));
  EXPECT_EQ(world[0]->numIndices, 216u * 3);
  EXPECT_EQ(Uniform(*world[1], "u_terrainParameters")->values[2], 1.0f);
  bgfx::destroy(diffuse);
}

TEST_F(TerrainRecording, FogScales) {
  struct Case {
    float start, end, density, want;
  } cases[] = {{0, 100, 0.002f, -0.002f}, {100, 100, 0, 0}, {100, 300, 0, 1.0f / 200}, {300, 100, 0, 0}};
  for (const Case& c : cases) {
    bgfx_terrain::SetFog(Matrix4Identity(), Matrix4Identity(), 0xFF336699, c.start, c.end, c.density);
    EXPECT_FLOAT_EQ(bgfx_terrain::GetFogParameters()[1], c.want);
    EXPECT_FLOAT_EQ(bgfx_terrain::GetFogColor()[0], 0x33 / 255.0f);
  }
}

// ---- shadow bookkeeping ---------------------------------------------------------------------------------

class ShadowRecording : public RecordingTest {};

TEST_F(ShadowRecording, MapSizeIsClampedReusedAndHalvedOnFailure) {
  bgfx::recording::caps().limits.maxTextureSize = 2048;
  EXPECT_EQ(bgfx_shadow::EnsureShadowMap(4096), 2048);
  const uint32_t frameBuffers = bgfx::recording::liveFrameBufferCount();
  EXPECT_EQ(bgfx_shadow::EnsureShadowMap(4096), 2048);
  EXPECT_EQ(bgfx::recording::liveFrameBufferCount(), frameBuffers);
  EXPECT_EQ(bgfx_shadow::EnsureShadowMap(100), 0);
  bgfx::recording::failNext(bgfx::recording::Failure::FrameBuffer, 2);
  EXPECT_EQ(bgfx_shadow::EnsureShadowMap(1024), 256);
  bgfx::recording::failNext(bgfx::recording::Failure::Texture, 100);
  EXPECT_EQ(bgfx_shadow::EnsureShadowMap(512), 0);
  EXPECT_FALSE(bgfx::isValid(bgfx_shadow::GetShadowFrameBuffer()));
  bgfx::recording::failNext(bgfx::recording::Failure::Texture, 0);
}

TEST_F(ShadowRecording, ReceiversSeeTheMapOnlyWhenReadyAndAllowedByTheGate) {
  ASSERT_EQ(bgfx_shadow::EnsureShadowMap(256), 256);
  const auto mapTexture = bgfx::getTexture(bgfx_shadow::GetShadowFrameBuffer(), 0);
  auto bound = [](const bgfx::recording::Draw& d) {
    for (const auto& b : d.bindings)
      if (b.stage == 7) return b.texture.idx;
    return uint16_t(0xFFFF);
  };
  Begin();
  bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, 100, 15000, 1, 0);
  bgfx_shadow::SetParameters(1, 0.5f, 0);
  bgfx_shadow::SubmitCaster(BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE, -1, 0, false);
  EXPECT_FALSE(bgfx_shadow::IsStrongCasterSeen());
  bgfx_shadow::EnableReceive();
  float saved;
  bgfx_shadow::PushReceiveGate(&saved);
  bgfx_shadow::BindShadowForDraw(true, 3);
  bgfx::submit(3, BGFX_INVALID_HANDLE);
  bgfx_shadow::PopReceiveGate(saved);
  bgfx_shadow::BindShadowForDraw(true, 3);
  bgfx::submit(3, BGFX_INVALID_HANDLE);
  bgfx_shadow::BindShadowForDraw(false, 3);
  bgfx::submit(3, BGFX_INVALID_HANDLE);
  const auto world = End().drawsOf(3);
  ASSERT_EQ(world.size(), 3u);
  EXPECT_NE(bound(*world[0]), mapTexture.idx) << "gate raised without a strong caster";
  EXPECT_EQ(bound(*world[1]), mapTexture.idx);
  EXPECT_NE(bound(*world[2]), mapTexture.idx);
  EXPECT_EQ(Uniform(*world[2], "u_shadowRegion")->values[3], 0.0f);
  // A new frame forgets the map until its pass ends.
  Begin();
  bgfx_shadow::BindShadowForDraw(true, 3);
  bgfx::submit(3, BGFX_INVALID_HANDLE);
  const auto next = End().drawsOf(3);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(bound(*next[0]), mapTexture.idx);
  const auto& clip = bgfx_shadow::GetReceiverUniforms().clip;
  EXPECT_EQ(clip[0], -0.5f);
  EXPECT_EQ(clip[1], 1.0f);
  EXPECT_EQ(clip[2], 0.0f);
}

// A caster leaves the caster values the one before it set as they are; replayed in submission order, each
// caster still sees its own strength, ground and alpha reference, in each frame.
TEST_F(ShadowRecording, EveryCasterSeesItsOwnValuesWhereTheShadowViewAlreadyHoldsThem) {
  ASSERT_EQ(bgfx_shadow::EnsureShadowMap(256), 256);
  struct SCaster {
    float strength, ground, reference;
  } casters[] = {{0.5f, 10, -1}, {0.5f, 10, -1}, {0.5f, 10, 0.33f}, {0.25f, 10, 0.33f}, {0.25f, 20, 0.33f},
                 {0.25f, 20, 0.33f}};
  for (int frame = 0; frame < 2; ++frame) {
    Begin();
    bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, 100, 15000, 1, 0);
    for (const SCaster& c : casters) {
      bgfx_shadow::SetParameters(1, c.strength, c.ground);
      bgfx_shadow::SubmitCaster(BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE, c.reference, 0, false);
    }
    std::vector<const bgfx::recording::Draw*> run;
    for (const auto* d : End().drawsOf(0))
      if (!d->touchOnly) run.push_back(d);
    ASSERT_EQ(run.size(), std::size(casters)) << frame;
    size_t logged = 0;
    for (size_t i = 0; i < run.size(); ++i) {
      logged += Uniform(*run[i], "u_shadowCaster") != nullptr;
      const auto* held = Held(run, i, "u_shadowCaster");
      ASSERT_NE(held, nullptr) << frame << " " << i;
      EXPECT_EQ(held->values[0], casters[i].strength) << frame << " " << i;
      EXPECT_EQ(held->values[1], casters[i].ground) << frame << " " << i;
      EXPECT_EQ(held->values[2], casters[i].reference) << frame << " " << i;
      EXPECT_EQ(held->values[3], 1.0f) << frame << " " << i;
    }
    // Set again only where they change.
    EXPECT_EQ(logged, 4u) << frame;
  }
}

// Receivers of a view leave the shadow values its previous receiver set as they are; replayed in the order
// the layer runs the draws (view 3, then view 10, each in submission order, a uniform kept from one draw to
// the next), each draw still sees the region it bound, in each frame.
TEST_F(ShadowRecording, EveryReceiverSeesItsOwnRegionWhereItsViewAlreadyHoldsIt) {
  ASSERT_EQ(bgfx_shadow::EnsureShadowMap(256), 256);
  struct SDraw {
    bgfx::ViewId view;
    bool receive;
  } draws[] = {{3, true}, {3, true}, {10, true}, {3, false}, {3, true}, {3, true}};
  for (int frame = 0; frame < 2; ++frame) {
    Begin();
    bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, 100, 15000, 1, 0);
    bgfx_shadow::EnableReceive();
    for (const SDraw& d : draws) {
      bgfx_shadow::BindShadowForDraw(d.receive, d.view);
      bgfx::submit(d.view, BGFX_INVALID_HANDLE);
    }
    const bgfx::recording::Frame& recorded = End();
    const float active = bgfx_shadow::GetReceiverUniforms().region[3];
    ASSERT_NE(active, 0.0f);
    std::vector<const SDraw*> expected;
    for (bgfx::ViewId view : {bgfx::ViewId(3), bgfx::ViewId(10)})
      for (const SDraw& d : draws)
        if (d.view == view) expected.push_back(&d);
    std::vector<const bgfx::recording::Draw*> run = recorded.drawsOf(3);
    for (const auto* d : recorded.drawsOf(10)) run.push_back(d);
    ASSERT_EQ(run.size(), expected.size());
    std::map<std::string, std::vector<float>> held;
    size_t logged = 0;
    for (size_t i = 0; i < run.size(); ++i) {
      for (const auto& u : run[i]->uniforms) held[u.name] = u.values;
      logged += Uniform(*run[i], "u_shadowViewProjection") != nullptr;
      ASSERT_TRUE(held.count("u_shadowRegion") && held.count("u_shadowViewProjection")) << frame << " " << i;
      EXPECT_EQ(held["u_shadowRegion"][3], expected[i]->receive ? active : 0.0f) << frame << " " << i;
    }
    // The view-projection is the same for every draw: once a view, each frame.
    EXPECT_EQ(logged, 2u) << frame;
  }
}

// A view's receivers bind the same map and values while nothing they depend on changes. Each step below
// changes one such thing between two draws of one view, over two frames; every draw must see what it would
// have seen as the only draw of the frame: the map only when ready and allowed by the gate, a zero region
// otherwise, and the gate as it stands.
TEST_F(ShadowRecording, AViewsReceiversFollowEveryChangeWithinTheFrame) {
  ASSERT_EQ(bgfx_shadow::EnsureShadowMap(256), 256);
  float savedGate = 0.0f;
  float radius = 100.0f;  // each frame's passes see a little further
  struct SStep {
    const char* change;
    std::function<void()> apply;
    bool mapExpected;
    float gate;
  } steps[] = {
      {"frame begun", [] {}, false, 0.0f},
      {"pass open", [&] { bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, radius, 15000, 1, 0); },
       false, 0.0f},
      {"receive enabled", [] { bgfx_shadow::EnableReceive(); }, true, 0.0f},
      {"gate raised", [&] { bgfx_shadow::PushReceiveGate(&savedGate); }, false, 1.0f},
      {"strong caster drawn",
       [] {
         bgfx_shadow::SetParameters(0, 0.4f, -1000000.0f);
         bgfx_shadow::SubmitCaster(BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE, -1, 0, false);
       },
       true, 1.0f},
      {"gate lowered", [&] { bgfx_shadow::PopReceiveGate(savedGate); }, true, 0.0f},
      {"map released", [] { bgfx_shadow::ReleaseShadowMap(); }, false, 0.0f},
      {"map made again and drawn",
       [&] {
         ASSERT_EQ(bgfx_shadow::EnsureShadowMap(256), 256);
         bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, radius, 15000, 1, 0);
         bgfx_shadow::EnableReceive();
       },
       true, 0.0f},
  };
  for (int frame = 0; frame < 2; ++frame, radius += 50.0f) {
    Begin();
    std::vector<uint16_t> maps;
    std::vector<bgfx_shadow::SReceiverUniforms> receivers;
    for (const SStep& step : steps) {
      step.apply();
      maps.push_back(bgfx::getTexture(bgfx_shadow::GetShadowFrameBuffer(), 0).idx);
      receivers.push_back(bgfx_shadow::GetReceiverUniforms());
      // Two draws after each change: the second finds the view already holding its values.
      for (int i = 0; i < 2; ++i) {
        bgfx_shadow::BindShadowForDraw(true, 3);
        bgfx::submit(3, BGFX_INVALID_HANDLE);
      }
    }
    const auto run = End().drawsOf(3);
    ASSERT_EQ(run.size(), 2 * std::size(steps));
    for (size_t i = 0; i < run.size(); ++i) {
      const SStep& step = steps[i / 2];
      uint16_t texture = 0xFFFF;
      for (const auto& b : run[i]->bindings)
        if (b.stage == 7) texture = b.texture.idx;
      ASSERT_NE(texture, 0xFFFF) << frame << " " << step.change;
      EXPECT_EQ(texture == maps[i / 2], step.mapExpected) << frame << " " << step.change << " " << i % 2;
      const auto* region = Held(run, i, "u_shadowRegion");
      const auto* filter = Held(run, i, "u_shadowFilter");
      const auto* viewProjection = Held(run, i, "u_shadowViewProjection");
      ASSERT_TRUE(region && filter && viewProjection) << frame << " " << step.change;
      const bgfx_shadow::SReceiverUniforms& receiver = receivers[i / 2];
      EXPECT_EQ(viewProjection->values,
                std::vector<float>(std::begin(receiver.viewProjection), std::end(receiver.viewProjection)))
          << frame << " " << step.change << " " << i % 2;
      EXPECT_EQ(std::vector<float>(filter->values.begin(), filter->values.begin() + 3),
                std::vector<float>(receiver.filter, receiver.filter + 3))
          << frame << " " << step.change << " " << i % 2;
      EXPECT_EQ(region->values[3], step.mapExpected ? 1.0f : 0.0f) << frame << " " << step.change << " " << i % 2;
      EXPECT_EQ(filter->values[3], step.gate) << frame << " " << step.change << " " << i % 2;
    }
  }
}

}  // namespace

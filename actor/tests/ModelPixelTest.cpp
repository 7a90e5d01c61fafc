// A skinned model instance drawn on the GL back end: the character column stands in the picture, and when
// its spine turns the upper body narrows while the feet stay, skinned on the GPU or on the CPU alike.
#include <gtest/gtest.h>

#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/tests/ModelTestSupport.h"
#include "render/modules/MeshModule.h"
#include "render/modules/SceneModule.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"

namespace {

using namespace quorvan;

// The real modules, with GPU skinning switched off on request.
class CCpuOnlyRenderer : public IModelRenderer {
 public:
  bool IsSkinnedShadowAvailable() override { return false; }
};

struct PixelCase {
  const char* name;
  bool cpu;
};

class ModelPixels : public module_test::PixelTest, public testing::WithParamInterface<PixelCase> {};

// World x to clip x and world z to clip y (0..200 fills the height), at depth 0.5.
Matrix4 FrontProjection() {
  Matrix4 m{};
  m.m[0][0] = 0.01f;
  m.m[2][1] = 0.01f;
  m.m[3][1] = -1.0f;
  m.m[3][2] = 0.5f;
  m.m[3][3] = 1.0f;
  return m;
}

bool Covered(const module_test::Rgba& p) { return p.r > 60 && p.r > p.g + 30; }

}  // namespace

TEST_P(ModelPixels, SkinnedCharacterTurnsItsSpine) {
  CCpuOnlyRenderer cpuRenderer;
  if (GetParam().cpu) SetModelRenderer(&cpuRenderer);
  CModelFiles files;
  files.Add("character.png", render_test::EncodeImage("png", 2, 2, {}, 0xFF2020FF));
  auto character = LoadThing(model_fixture::CharacterFile(), "character.gr2");
  auto turn = LoadThing(model_fixture::CharacterMotionFile(45.0f), "turn.gr2");
  ASSERT_EQ(character->GetModelCount(), 1);
  EXPECT_EQ(character->GetModelPointer(0)->GetMeshPointer(0)->IsGpuSkinned(),
            !GetParam().cpu && bgfx_mesh::IsSkinnedShadowAvailable());
  CGrannyModelInstance* instance = CGrannyModelInstance::New();
  instance->SetMainModelPointer(character->GetModelPointer(0));

  auto draw = [&]() {
    Begin();
    bgfx_terrain::SetFog(Matrix4Identity(), Matrix4Identity(), 0xFF000000, 0, 0, 0);
    bgfx_scene::SetViewTransform(3, Matrix4Identity(), FrontProjection());
    bgfx_mesh::MeshState saved;
    bgfx_mesh::MeshState state = *bgfx_mesh::GetMeshState();
    state.cullClockwise = state.cullCounterClockwise = false;
    bgfx_mesh::PushMeshState(&saved, state);
    instance->UpdateAndSkin(Matrix4Identity());
    instance->RenderWithOneTexture();
    bgfx_mesh::PopMeshState(saved);
    return End();
  };
  // Pixel of world (x, z): clip (x / 100, z / 100 - 1) on a 64 x 64 picture.
  auto at = [](const std::vector<uint8_t>& pixels, float x, float z) {
    const int px = static_cast<int>((x / 100.0f + 1.0f) * 32.0f);
    const int py = static_cast<int>((1.0f - (z / 100.0f - 1.0f)) * 32.0f);
    return At(pixels, px, py);
  };

  const auto rest = draw();
  EXPECT_TRUE(Covered(at(rest, 17, 175))) << "upper body, outer edge";
  EXPECT_TRUE(Covered(at(rest, 17, 25))) << "feet";
  EXPECT_FALSE(Covered(at(rest, 40, 100))) << "beside the body";

  instance->SetMotionPointer(turn->GetMotionPointer(0), 0.0f, 1, 1.0f);
  instance->SetLocalTime(1.0f);
  instance->UpdateClockAtRate(120);
  const auto turned = draw();
  EXPECT_FALSE(Covered(at(turned, 17, 175))) << "turned 45 degrees, the upper body is only 28 wide";
  EXPECT_TRUE(Covered(at(turned, 6, 175))) << "its middle still shows";
  EXPECT_TRUE(Covered(at(turned, 17, 25))) << "the feet stay";

  CGrannyModelInstance::Delete(instance);
  SetModelRenderer(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Skinning, ModelPixels, testing::Values(PixelCase{"gpu", false}, PixelCase{"cpu", true}),
                         [](const testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

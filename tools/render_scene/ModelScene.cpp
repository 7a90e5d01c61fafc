#include "tools/render_scene/ModelScene.h"

#include <cstdio>
#include <vector>

#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/GraphicImage.h"

namespace {

// The character's skin: a 2 x 2 picture of warm reds.
std::vector<uint8_t> SkinPng() {
  const uint8_t rgba[16] = {200, 60, 40, 255, 220, 90, 50, 255, 180, 50, 40, 255, 210, 80, 60, 255};
  bx::MemoryWriter writer;
  bimg::imageWritePng(&writer, 2, 2, 8, rgba, bimg::TextureFormat::RGBA8, false);
  return std::vector<uint8_t>(writer.data().begin(), writer.data().end());
}

}  // namespace

CModelScene::CModelScene() = default;
CModelScene::~CModelScene() { Destroy(); }

bool CModelScene::Create() {
  const std::vector<uint8_t> character = model_fixture::CharacterFile(4);
  const std::vector<uint8_t> motion = model_fixture::CharacterMotionFile(25.0f);
  m_character = std::make_unique<CGraphicThing>("scene/character.gr2");
  m_motion = std::make_unique<CGraphicThing>("scene/turn.gr2");
  if (!m_character->LoadFromMemory(uint32_t(character.size()), character.data()) ||
      !m_motion->LoadFromMemory(uint32_t(motion.size()), motion.data())) {
    std::fprintf(stderr, "render_scene: the sample character cannot be read\n");
    return false;
  }
  const std::vector<uint8_t> skin = SkinPng();
  // Loaded from memory before its first reference, and keeping its bytes for the texture: no pack holds it.
  m_skin = new CGraphicImage("scene/character.png", true);
  const bool skinLoaded = m_skin->LoadFromMemory(uint32_t(skin.size()), skin.data());
  m_skin->AddReference();
  if (!skinLoaded) {
    std::fprintf(stderr, "render_scene: the character's skin cannot be read\n");
    return false;
  }
  m_instance = CGrannyModelInstance::New();
  m_instance->SetMainModelPointer(m_character->GetModelPointer(0));
  m_instance->SetMaterialImagePointer("character.png", m_skin);
  m_instance->SetMotionPointer(m_motion->GetMotionPointer(0), 0.0f, 1, 1.0f);
  m_instance->SetLocalTime(1.0f);
  m_instance->UpdateClockAtRate(120);
  return true;
}

void CModelScene::Draw() {
  if (!m_instance) return;
  // 200 units tall scaled to 18, standing on the bank left of the column, turned towards the camera.
  Matrix4 scale = Matrix4Identity();
  scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 0.09f;
  Matrix4 world = Matrix4Multiply(scale, MatrixRotationAxis({0, 0, 1}, -0.5f));
  world.m[3][0] = -22.0f;
  world.m[3][1] = -34.0f;
  world.m[3][2] = -0.5f;
  m_instance->UpdateAndSkin(world);
  m_instance->RenderWithOneTexture();
}

void CModelScene::Destroy() {
  if (m_instance) CGrannyModelInstance::Delete(m_instance);
  m_instance = nullptr;
  m_character.reset();
  m_motion.reset();
  if (m_skin) {
    m_skin->Release();
    delete m_skin;
  }
  m_skin = nullptr;
  CGrannyModelInstance::ClearPool();
}

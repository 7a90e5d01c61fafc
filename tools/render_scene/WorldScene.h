#pragma once
// The reference world drawn through the render modules: sky and clouds, two by two terrain patches at
// several levels of detail with a masked path layer, water, lit boxes, a skinned column and the dynamic
// shadow of all of them, plus a debug wire box.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/MathHelpers.h"
#include "platform/bgfx/bgfx.h"
#include "render/modules/MeshModule.h"
#include "render/modules/SceneModule.h"
#include "render/modules/TerrainModule.h"

class CWorldScene {
 public:
  struct SOptions {
    bool shadows = true;
    // Every module draw replaced by an empty submit on its view (to measure the modules' own cost).
    bool bareSubmits = false;
  };

  bool Create();
  // Inside the renderer's scene block: shadow pass, sky, clouds, terrain, meshes, water.
  void DrawWorld(uint32_t width, uint32_t height, const SOptions& options);
  // Outside the scene block (3D primitives need an open frame): a wire box around the skinned column.
  void DrawDebug() const;
  void Destroy();

 private:
  float Height(float x, float y) const;

  Matrix4 m_view{}, m_projection{};
  std::vector<std::shared_ptr<quorvan::bgfx_terrain::Patch>> m_patches;
  std::shared_ptr<quorvan::bgfx_terrain::Mask> m_pathMask;
  std::shared_ptr<quorvan::bgfx_scene::WaterPatch> m_water;
  std::shared_ptr<quorvan::bgfx_mesh::Mesh> m_box, m_column;
  std::vector<uint8_t> m_columnCpu;  // the column posed on the CPU when palettes are not available
  bgfx::TextureHandle m_grass = BGFX_INVALID_HANDLE, m_dirt = BGFX_INVALID_HANDLE,
                      m_waterTexture = BGFX_INVALID_HANDLE, m_clouds = BGFX_INVALID_HANDLE,
                      m_crate = BGFX_INVALID_HANDLE, m_stone = BGFX_INVALID_HANDLE;
  float m_bones[2][16] = {};
};

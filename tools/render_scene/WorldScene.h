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
  };

  // The camera: eye, target, vertical field of view in radians, near and far planes.
  static constexpr float kEye[3] = {-46.0f, -78.0f, 34.0f}, kTarget[3] = {0.0f, 4.0f, 0.0f};
  static constexpr float kFieldOfView = 0.95f, kNear = 1.0f, kFar = 400.0f;

  bool Create();
  // Inside the renderer's scene block: shadow pass, sky, clouds, terrain, meshes, water.
  void DrawWorld(uint32_t width, uint32_t height, const SOptions& options);
  // Outside the scene block (3D primitives need an open frame): a wire box around the skinned column.
  void DrawDebug() const;
  void Destroy();
  // The ground's height at a point of the map.
  float Height(float x, float y) const;
  // The camera's matrices of the last frame drawn.
  const Matrix4& GetView() const { return m_view; }
  const Matrix4& GetProjection() const { return m_projection; }

 private:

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

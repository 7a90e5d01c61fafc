/*
 * Splits a mesh element into shared settings and a running instance, with a small frame counter
 * used for both mesh and texture animation. The instance reads its settings through a pointer to
 * the script object, so that object has to outlive its use. It holds a counted reference on the
 * mesh file and owns the image instances made for it. Objects of both classes come from pools
 * through New and go back through Delete.
 */
#pragma once
// The mesh element: plays the frames of an effect mesh file inside an effect, each mesh with its own
// texture animation, billboard rule, blending, colour and alpha over time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Pool.h"
#include "effect/EffectElementBase.h"
#include "effect/EffectRenderer.h"

class CEffectMesh;
class CGraphicImageInstance;

// Steps through frames at a fixed frame time, looping a number of times or for ever.
class CFrameController {
 public:
  // Frames one Update may advance; a long stall is caught up over several updates instead of in
  // one.
  static constexpr int kMaxStepsPerUpdate = 20;

  virtual ~CFrameController() = default;
  void Clear();
  void SetMaxFrame(uint32_t frames) { m_maxFrame = frames; }
  // Also refills the time left, so the first frame is shown for its full time. Clear zeroes both
  // values and therefore has to be called before this.
  void SetFrameTime(float seconds) {
    m_frameTime = seconds;
    m_timeLeft = seconds;
  }
  void SetLoopFlag(int32_t loop) { m_loopFlag = loop; }
  // Matters only with the loop flag set; 0 then means no end.
  void SetLoopCount(int32_t count) { m_loopCount = count; }
  void SetStartFrame(uint32_t frame) { m_startFrame = frame; }
  void Update(float elapsed);
  uint32_t GetCurrentFrame() const { return m_currentFrame; }
  bool IsActive() const { return m_active != 0; }
  // The frame passed in is that of the mesh, not this controller's own: a start frame of 5 holds a
  // texture back until mesh frame 5.
  bool IsActiveAt(uint32_t frame) const { return IsActive() && frame >= m_startFrame; }

 private:
  void Stop();

  int32_t m_active = 1;
  uint32_t m_currentFrame = 0;
  float m_timeLeft = 0.0f;
  int32_t m_loopCount = 0;
  int32_t m_loopFlag = 0;
  uint32_t m_maxFrame = 0;
  float m_frameTime = 0.0f;
  uint32_t m_startFrame = 0;
};

class CEffectMeshScript : public CEffectElementBase {
 public:
  struct SMeshData {
    // 1 faces the camera fully, 2 follows it in x and y only, 3 points along the movement; other
    // values leave the mesh unrotated.
    uint8_t billboardType = 0;
    int32_t blendingEnable = 0;
    uint8_t blendingSrcType = 0;
    uint8_t blendingDestType = 0;
    // The loader falls back to the same value when the script does not name an operation.
    uint8_t colorOperationType = 4;
    float colorFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t textureAnimationLoopEnable = 0;
    float textureAnimationFrameDelay = 0.0f;
    uint32_t textureAnimationStartFrame = 0;
    // Alpha over the element's local time, multiplied with the alpha of the mesh frame; empty
    // means a factor of 1.
    TFloatTimeEventTable alphaEvents;
  };

  CEffectMeshScript() { CEffectMeshScript::OnClear(); }

  bool LoadMeshScript(CTextFileLoader& loader);
  const std::string& GetMeshFileName() const { return m_meshFileName; }
  int32_t GetMeshAnimationLoopEnable() const { return m_loopFlag; }
  int32_t GetMeshAnimationLoopCount() const { return m_loopCount; }
  float GetMeshAnimationFrameDelay() const { return m_frameDelay; }
  size_t GetMeshElementCount() const { return m_meshes.size(); }
  // The index is not checked and must be below GetMeshElementCount.
  const SMeshData& GetMeshElementData(size_t index) const { return m_meshes[index]; }

  static CEffectMeshScript* New();
  static void Delete(CEffectMeshScript* script);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 protected:
  void OnClear() override;
  bool OnLoadScript(CTextFileLoader& loader) override { return LoadMeshScript(loader); }

 private:
  int32_t m_loopFlag = 0;
  int32_t m_loopCount = 0;
  float m_frameDelay = 0.02f;
  std::vector<SMeshData> m_meshes;
  std::string m_meshFileName;

  static CDynamicPool<CEffectMeshScript> ms_pool;
};

class CEffectMeshInstance : public CEffectElementBaseInstance {
 public:
  struct STextureInstance {
    CFrameController controller;
    // One per texture frame, indexed by the controller's current frame; ReleaseTextures gives them
    // back.
    std::vector<CGraphicImageInstance*> images;
  };

  CEffectMeshInstance() { Initialize(); }
  ~CEffectMeshInstance() override;

  // Returns false when the file has no frames or no mesh pairs up with the script. The script must
  // have been set before.
  bool BindMesh(CEffectMesh* mesh);
  bool IsBound() const { return m_bound; }
  const CFrameController& GetMeshController() const { return m_meshController; }
  CEffectMesh* GetMesh() const { return m_mesh; }

  static CEffectMeshInstance* New();
  static void Delete(CEffectMeshInstance* instance);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 protected:
  void OnSetDataPointer(CEffectElementBase* data) override;
  void OnInitialize() override;
  void OnDestroy() override;
  bool OnUpdate(float elapsed) override;
  void OnRender() override;

 private:
  void ReleaseTextures();

  CEffectMeshScript* m_script = nullptr;
  // True once the controllers and images match m_mesh; until then OnUpdate keeps trying and
  // OnRender draws nothing.
  bool m_bound = false;
  CFrameController m_meshController;
  // Entry i belongs to mesh i of both the script and the file.
  std::vector<STextureInstance> m_textures;
  CEffectMesh* m_mesh = nullptr;

  static CDynamicPool<CEffectMeshInstance> ms_pool;
  static std::vector<SEffectVertex> ms_vertices;
};

// The rotation turning the unit vector a into the unit vector b along the shortest arc, as (x, y, z, w).
Vector4 QuaternionRotationArc(const Vector3& a, const Vector3& b);

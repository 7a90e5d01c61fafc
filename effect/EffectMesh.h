#pragma once
// Pre-animated effect meshes (".mde"): every mesh is a fixed number of frames of triangle-list geometry
// with texture coordinates and a per-frame alpha, plus its textures (one image or an ".ifl" list).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Pool.h"
#include "resource/Resource.h"

class CGraphicImage;

class CEffectMesh : public CResource {
 public:
  static constexpr uint32_t kMaxMeshCount = 256;
  static constexpr uint32_t kMaxFrameCount = 10000;
  static constexpr uint32_t kMaxArrayCount = 0x400000;

  struct SEffectVertex {
    float x, y, z, u, v;
  };

  struct SEffectFrameData {
    uint8_t flag = 0;
    float alpha = 1.0f;
    uint32_t positionCount = 0;
    uint32_t texCoordCount = 0;
    uint32_t vertexCount = 0;
    std::vector<SEffectVertex> vertices;
  };

  struct SEffectMeshData {
    char name[32] = {};
    char textureFileName[128] = {};
    std::vector<SEffectFrameData> frames;
    std::vector<CGraphicImage*> textures;
  };

  explicit CEffectMesh(const char* fileName);
  ~CEffectMesh() override;

  uint32_t GetFrameCount() const { return m_frameCount; }
  uint32_t GetMeshDataCount() const { return m_meshCount; }
  SEffectMeshData* GetMeshDataPointer(uint32_t index) const { return m_meshes[index]; }
  std::vector<CGraphicImage*>* GetTextureVectorPointer(uint32_t index) const {
    return index < m_meshes.size() ? &m_meshes[index]->textures : nullptr;
  }

  static uint32_t Type();
  static SEffectMeshData* NewMeshData();
  static void DeleteMeshData(SEffectMeshData* data);
  static void ClearMeshDataPool();

 protected:
  bool OnLoad(uint32_t size, const void* data) override;
  void OnClear() override;
  bool OnIsEmpty() const override { return !m_loaded; }
  bool OnIsType(uint32_t typeId) const override;

 private:
  struct SParsedMesh;
  static bool ReadMeshFile(const uint8_t* bytes, size_t size, std::vector<SParsedMesh>& meshes, uint32_t* frameCount);
  void BuildTextureList(SEffectMeshData& mesh);

  uint32_t m_meshCount = 0;
  uint32_t m_frameCount = 0;
  std::vector<SEffectMeshData*> m_meshes;
  bool m_loaded = false;

  static CDynamicPool<SEffectMeshData> ms_meshDataPool;
};

// The effect mesh of a file name through the resource manager; null for an empty name, an unknown file or
// a resource of another type.
CEffectMesh* GetResourceAsEffectMesh(const char* fileName);

// Builds ".mde" files: tools and tests write meshes with it.
class CEffectMeshWriter {
 public:
  struct SFrame {
    uint8_t flag = 0;
    float alpha = 1.0f;
    std::vector<float> positions;      // x, y, z per position
    std::vector<uint32_t> positionIndices;
    std::vector<float> texCoords;      // u, v per coordinate, as stored (the reader flips v)
    std::vector<uint32_t> texCoordIndices;
  };
  struct SMesh {
    std::string name;
    std::string textureFileName;
    std::vector<SFrame> frames;
  };

  // Layout "MDEData002" keeps counts per frame; "EffectData" (shared) keeps them per mesh, taken from the
  // mesh's first frame. The frame count written is that of the first mesh.
  static std::vector<uint8_t> Write(const std::vector<SMesh>& meshes, bool sharedCounts = false);
};

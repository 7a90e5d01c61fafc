#pragma once
// Model files as shared resources: a thing holds the models and motions of one file; a model holds its
// meshes (GPU meshes built once, shared by every instance) and its material palette.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/MaterialPalette.h"
#include "resource/Resource.h"

namespace animation {
struct granny_file;
struct granny_file_info;
struct granny_model;
struct granny_mesh;
struct granny_mesh_binding;
struct granny_mesh_deformer;
struct granny_animation;
struct granny_data_type_definition;
}  // namespace animation

namespace quorvan::bgfx_mesh {
struct Mesh;
}

// Entry i of an array of pointers inside a loaded file, which may lie at any byte offset.
template <typename T>
T* LoadFilePointer(T* const* array, int32_t index) {
  T* value = nullptr;
  if (array) __builtin_memcpy(&value, reinterpret_cast<const unsigned char*>(array) + sizeof(T*) * index, sizeof(T*));
  return value;
}

// A vertex of the plain layout: what CPU skinning writes and what unskinned meshes draw.
struct TPNTVertex {
  float position[3];
  float normal[3];
  float texCoord[2];
};
static_assert(sizeof(TPNTVertex) == 32, "plain vertices are 32 bytes");

// The plain layout with a second texture-coordinate set, for rigid meshes that carry one (40 bytes).
extern const animation::granny_data_type_definition g_twoUVVertexLayout[];

class CGrannyMesh {
 public:
  struct TTriGroupNode {
    TTriGroupNode* pNextTriGroupNode = nullptr;
    int32_t idxPos = 0;
    int32_t idxLen = 0;
    int32_t matIndex = 0;
  };

  CGrannyMesh() = default;
  ~CGrannyMesh() { Destroy(); }
  CGrannyMesh(const CGrannyMesh&) = delete;
  CGrannyMesh& operator=(const CGrannyMesh&) = delete;

  bool CreateFromGrannyMeshPointer(animation::granny_mesh* mesh, int32_t vertexBase, CGrannyMaterialPalette& palette,
                                   const std::string& textureFolder = {});
  bool CreateRenderBuffers();
  bool DeformPNTVertices(void* destination, const float* compositeMatrices, int32_t boneCount,
                         const animation::granny_mesh_binding* binding) const;
  void Destroy();

  const TTriGroupNode* GetTriGroupNodeList(int materialType) const {
    return materialType == 0 || materialType == 1 ? m_triGroupLists[materialType] : nullptr;
  }
  bool IsDeformable() const { return m_deformable; }
  bool IsTwoSided() const { return m_twoSided; }
  bool IsBlend() const { return m_blend; }
  bool IsGpuSkinned() const { return m_gpuSkinned; }
  bool HasSecondUV() const;
  int32_t GetVertexBasePosition() const { return m_vertexBase; }
  int32_t GetVertexCount() const;
  animation::granny_mesh* GetGrannyMeshPointer() const { return m_mesh; }
  const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& GetGpuMesh() const { return m_gpuMesh; }
  const std::vector<size_t>& GetMaterialIndices() const { return m_materialIndices; }

 private:
  bool LoadMaterials(CGrannyMaterialPalette& palette, const std::string& textureFolder);
  bool LoadTriGroupNodeList(CGrannyMaterialPalette& palette);
  bool BuildSkinnedVertices(std::vector<uint8_t>& out) const;
  void CheckBoneIndices();

  animation::granny_mesh* m_mesh = nullptr;
  std::shared_ptr<quorvan::bgfx_mesh::Mesh> m_gpuMesh;
  bool m_gpuSkinned = false;
  animation::granny_mesh_deformer* m_deformer = nullptr;
  // Byte-sized bone indices reach up to 255 whatever the mesh binds: the skinning remap is padded to 256.
  bool m_padRemap = false;
  std::vector<size_t> m_materialIndices;
  std::vector<TTriGroupNode> m_triGroupNodes;
  TTriGroupNode* m_triGroupLists[2] = {};
  int32_t m_vertexBase = 0;
  bool m_deformable = false;
  bool m_twoSided = false;
  bool m_blend = false;
};

class CGrannyModel : public CReferenceObject {
 public:
  struct TMeshNode {
    int32_t iMesh = 0;
    CGrannyMesh* pMesh = nullptr;
    TMeshNode* pNextMeshNode = nullptr;
  };

  CGrannyModel() = default;
  ~CGrannyModel() override { Destroy(); }

  bool CreateFromGrannyModelPointer(animation::granny_model* model, const std::string& textureFolder = {});
  void Destroy();

  int32_t GetMeshCount() const;
  CGrannyMesh* GetMeshPointer(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_meshes.size() ? m_meshes[index].get() : nullptr;
  }
  animation::granny_model* GetGrannyModelPointer() const { return m_model; }
  CGrannyMaterialPalette& GetMaterialPalette() { return m_palette; }
  const CGrannyMaterialPalette& GetMaterialPalette() const { return m_palette; }
  int32_t GetDeformableVertexCount() const { return m_deformVertexCount; }
  int32_t GetCPUDeformVertexCount() const { return m_cpuDeformVertexCount; }
  int32_t GetVertexCount() const { return m_vertexCount; }
  bool HasBlendMesh() const { return m_blend; }
  // Inline: every draw of every model asks for its lists.
  const TMeshNode* GetMeshNodeList(int deformable, int materialType) const {
    return m_meshNodeLists[(deformable ? 1 : 0) * 2 + (materialType ? 1 : 0)];
  }
  bool IsEmpty() const { return m_model == nullptr; }

 protected:
  // The thing's array owns the model: the last release by an instance never deletes it.
  void OnLastRelease() override {}

 private:
  bool LoadMeshes(const std::string& textureFolder);

  animation::granny_model* m_model = nullptr;
  std::vector<std::unique_ptr<CGrannyMesh>> m_meshes;
  std::vector<TMeshNode> m_meshNodes;
  TMeshNode* m_meshNodeLists[4] = {};
  int32_t m_deformVertexCount = 0;
  int32_t m_cpuDeformVertexCount = 0;
  int32_t m_vertexCount = 0;
  CGrannyMaterialPalette m_palette;
  bool m_blend = false;
};

class CGrannyMotion {
 public:
  bool BindGrannyAnimation(animation::granny_animation* animation) {
    m_animation = animation;
    return true;
  }
  float GetDuration() const;
  animation::granny_animation* GetGrannyAnimationPointer() const { return m_animation; }

 private:
  animation::granny_animation* m_animation = nullptr;
};

class CGraphicThing : public CResource {
 public:
  explicit CGraphicThing(const char* fileName);
  ~CGraphicThing() override;

  static uint32_t TypeId();
  static CResource* Create(const char* fileName) { return new CGraphicThing(fileName); }

  int32_t GetModelCount() const;
  CGrannyModel* GetModelPointer(int32_t index);
  bool CheckModelIndex(int32_t index) const;
  int32_t GetMotionCount() const;
  bool CheckMotionIndex(int32_t index) const;
  CGrannyMotion* GetMotionPointer(int32_t index);
  // The sections released after the last load (bit i for section i), for tests of the release guard.
  uint32_t GetReleasedSections() const { return m_releasedSections; }

  // The folder relative texture names of a model file resolve against: the file's own folder.
  static std::string GetTextureFolder(const char* fileName);

 protected:
  bool OnLoad(uint32_t size, const void* data) override;
  void OnClear() override;
  bool OnIsEmpty() const override { return m_file == nullptr; }
  bool OnIsType(uint32_t typeId) const override { return typeId == TypeId() || MatchesType(typeId); }

 private:
  bool LoadModels();
  bool LoadMotions();
  void ReleaseUnusedSections();

  animation::granny_file* m_file = nullptr;
  animation::granny_file_info* m_pgrnFileInfo = nullptr;
  std::unique_ptr<CGrannyModel[]> m_models;
  std::unique_ptr<CGrannyMotion[]> m_motions;
  uint32_t m_releasedSections = 0;
};

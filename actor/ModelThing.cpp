/*
 * Turns a Granny file held in memory into models with GPU meshes and into motions, both looked up
 * by index. OnLoad reads the file, builds the models, then the motions; a model first creates its
 * meshes with their materials and draw lists, then uploads their buffers. These objects point into
 * the file's memory, so OnClear drops them before it releases the file. Deformable meshes are
 * skinned on the GPU where their vertices qualify; the others go through DeformPNTVertices into a
 * vertex array laid out per model. After the upload, file sections that hold nothing still in use
 * are released early.
 */
#include "actor/ModelThing.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "actor/ModelRenderer.h"
#include "animation/DataType.h"
#include "animation/File.h"
#include "animation/FileInfo.h"
#include "animation/Mesh.h"
#include "animation/MeshDeformer.h"
#include "core/ErrorLog.h"

using namespace animation;

// Ten floats, 3 + 3 + 2 + 2, make 40 bytes per vertex. CreateRenderBuffers sizes its buffer with
// that number, so a member added here needs the size there changed too.
const granny_data_type_definition g_twoUVVertexLayout[] = {
    {GrannyReal32Member, "Position", nullptr, 3, {0, 0, 0}, 0},
    {GrannyReal32Member, "Normal", nullptr, 3, {0, 0, 0}, 0},
    {GrannyReal32Member, "TextureCoordinates0", nullptr, 2, {0, 0, 0}, 0},
    {GrannyReal32Member, "TextureCoordinates1", nullptr, 2, {0, 0, 0}, 0},
    {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0},
};

namespace {

// 65536 vertices give a highest index of 65535, the last one a 16-bit index can hold. The
// comparisons cast the vertex count to uint32_t first, so a negative count turns into a huge one
// and is refused as well.
constexpr uint32_t kMaxMeshVertices = 0x10000;
// What a model file may ask for, far beyond any figure or building of the game: every model instance
// keeps a pose of its skeleton's bones and the vertices it deforms, every model thing a buffer per mesh.
constexpr int32_t kMaxModelsPerFile = 64;
constexpr int32_t kMaxAnimationsPerFile = 512;
constexpr int32_t kMaxMeshesPerModel = 256;
constexpr int32_t kMaxBonesPerSkeleton = 1024;
// Summed in 64 bits over the meshes of one model; the limit of 1048576 lets LoadMeshes narrow the
// total to int32_t without loss.
constexpr int64_t kMaxModelVertices = 0x100000;
constexpr size_t kSkinnedVertexSize = 40;

#pragma pack(push, 1)
// BuildSkinnedVertices reads the copied bytes through this struct, so its member order must stay
// that of SkinnedVertexLayout. Packed, it takes 12 + 4 + 4 + 12 + 8 = 40 bytes.
struct TSkinnedVertex {
  float position[3];
  uint8_t weights[4];
  uint8_t bones[4];
  float normal[3];
  float texCoord[2];
};
#pragma pack(pop)
static_assert(sizeof(TSkinnedVertex) == kSkinnedVertexSize);

// Copies the bytes instead of dereferencing a cast pointer, because fields in the packed records
// can be unaligned, such as an 8-byte pointer that follows a 4-byte count.
template <typename T>
T LoadAt(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// Every block of a file's object tree that stays in use once the GPU holds the meshes: records, strings,
// type descriptions, deformable vertices, curves. Rigid vertices, indices and texture pixels are left out.
class CUsedBlockCollector {
 public:
  // Works in two passes. The first gathers the addresses of data the GPU takes over, the second
  // walks the object tree and marks the rest as used. The dropped set has to be complete before
  // Walk starts, since Walk consults it for the blocks it reaches.
  explicit CUsedBlockCollector(const granny_file_info* info) {
    for (int32_t i = 0; i < info->MeshCount; ++i) {
      const granny_mesh* mesh = LoadFilePointer(info->Meshes, i);
      if (!mesh) continue;
      // The records are packed: their members are copied out, never bound to references.
      if (const granny_tri_topology* topology = mesh->PrimaryTopology) {
        const void* wide = topology->Indices;
        const void* narrow = topology->Indices16;
        m_dropped.insert(wide);
        m_dropped.insert(narrow);
      }
      // Deformable vertices stay marked as used, because DeformPNTVertices reads them from the
      // file again whenever it runs.
      if (mesh->PrimaryVertexData && GrannyIsMeshRigid(mesh)) {
        const void* vertices = mesh->PrimaryVertexData->Vertices.Items;
        m_dropped.insert(vertices);
      }
    }
    for (int32_t i = 0; i < info->TextureCount; ++i) {
      const granny_texture* texture = LoadFilePointer(info->Textures, i);
      if (!texture || !texture->Images) continue;
      for (int32_t k = 0; k < texture->ImageCount; ++k) {
        const granny_texture_image& image = texture->Images[k];
        for (int32_t l = 0; image.MIPLevels && l < image.MIPLevelCount; ++l) {
          const void* pixels = image.MIPLevels[l].PixelBytes;
          m_dropped.insert(pixels);
        }
      }
    }
    m_dropped.erase(nullptr);
    Walk(GrannyFileInfoType, reinterpret_cast<const uint8_t*>(info), 1);
  }

  // Finds the lowest used address at or after begin and tests whether it lies before the end. For
  // a range at 1000 with size 100, a block starting at 1099 counts and one at 1100 does not. The
  // set holds start addresses, not extents.
  bool AnyWithin(const void* begin, uint64_t size) const {
    const auto* first = static_cast<const uint8_t*>(begin);
    auto it = m_used.lower_bound(first);
    return it != m_used.end() && static_cast<uint64_t>(*it - first) < size;
  }

 private:
  struct TItem {
    const granny_data_type_definition* type;
    const uint8_t* address;
    int64_t count;
  };

  void Use(const void* p) {
    if (p) m_used.insert(static_cast<const uint8_t*>(p));
  }

  // A variant member takes its type from the data, so the type's member table and names may lie in
  // the file and must be kept like other blocks. Inserting into m_types before descending ends the
  // recursion for a type that refers to itself.
  void UseType(const granny_data_type_definition* type) {
    if (!type || !m_types.insert(type).second) return;
    Use(type);
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      Use(m->Name);
      UseType(m->SubType);
    }
  }

  // Uses its own stack of pending blocks, so a deep tree does not deepen the call stack. Blocks
  // already seen are skipped, which also ends reference cycles. The key pairs address with type
  // because an object and its first inline member share one address: with the address alone, the
  // member's references would never be followed.
  void Walk(const granny_data_type_definition* rootType, const uint8_t* root, int64_t rootCount) {
    std::vector<TItem> pending{{rootType, root, rootCount}};
    std::set<std::pair<const void*, const void*>> seen;
    while (!pending.empty()) {
      TItem item = pending.back();
      pending.pop_back();
      if (!item.type || !item.address || item.count <= 0) continue;
      if (!seen.insert({item.address, item.type}).second) continue;
      if (!m_dropped.count(item.address)) Use(item.address);
      const int32_t size = GrannyTypeStorageSize(item.type);
      // A block without references is marked by its start address and not stepped through element
      // by element, which spares long arrays of plain numbers.
      if (size <= 0 || !GrannyTypeHoldsReferences(item.type)) continue;
      for (int64_t e = 0; e < item.count; ++e) {
        const uint8_t* p = item.address + e * size;
        for (const granny_data_type_definition* m = item.type; m->Kind != GrannyEndMember; ++m) {
          // Member fields lie back to back with 8-byte pointers and 4-byte counts. An array
          // reference has its count at 0 and its pointer at 4; a variant reference has its type at
          // 0 and its object at 8; a variant array has type, count and pointer at 0, 8 and 12. The
          // advance after the switch applies to kinds that are not handled too, else the members
          // behind them would be read at wrong offsets.
          switch (m->Kind) {
            case GrannyInlineMember:
              pending.push_back({m->SubType, p, GrannyMemberElementCount(m)});
              break;
            case GrannyReferenceMember:
              pending.push_back({m->SubType, LoadAt<const uint8_t*>(p), 1});
              break;
            case GrannyReferenceToArrayMember:
              pending.push_back({m->SubType, LoadAt<const uint8_t*>(p + 4), LoadAt<int32_t>(p)});
              break;
            case GrannyArrayOfReferencesMember: {
              const int32_t count = LoadAt<int32_t>(p);
              const uint8_t* slots = LoadAt<const uint8_t*>(p + 4);
              // The pointer table is a block of its own, apart from the objects it leads to, and
              // has to be kept with them.
              Use(slots);
              for (int32_t i = 0; slots && i < count; ++i)
                pending.push_back({m->SubType, LoadAt<const uint8_t*>(slots + 8 * i), 1});
              break;
            }
            case GrannyVariantReferenceMember: {
              const auto* type = LoadAt<const granny_data_type_definition*>(p);
              UseType(type);
              pending.push_back({type, LoadAt<const uint8_t*>(p + 8), 1});
              break;
            }
            case GrannyReferenceToVariantArrayMember: {
              const auto* type = LoadAt<const granny_data_type_definition*>(p);
              UseType(type);
              pending.push_back({type, LoadAt<const uint8_t*>(p + 12), LoadAt<int32_t>(p + 8)});
              break;
            }
            case GrannyStringMember:
              Use(LoadAt<const char*>(p));
              break;
            default:
              break;
          }
          p += GrannyMemberStorageSize(m);
        }
      }
    }
  }

  std::set<const void*> m_dropped;
  std::set<const uint8_t*> m_used;
  std::set<const granny_data_type_definition*> m_types;
};

}  // namespace

// ---- CGrannyMesh ----

int32_t CGrannyMesh::GetVertexCount() const { return m_mesh ? GrannyGetMeshVertexTotal(m_mesh) : 0; }

// Rigid meshes get no deformer. A deformable mesh that ends up without one stays marked
// deformable, so it can still be skinned on the GPU, while DeformPNTVertices returns false for it.
// The mesh pointer is borrowed from the file.
bool CGrannyMesh::CreateFromGrannyMeshPointer(granny_mesh* mesh, int32_t vertexBase, CGrannyMaterialPalette& palette,
                                              const std::string& textureFolder) {
  m_mesh = mesh;
  m_vertexBase = vertexBase;
  if (!GrannyIsMeshRigid(mesh)) {
    m_deformable = true;
    m_deformer = GrannyCreateMeshDeformer(GrannyGetMeshVertexLayout(mesh), PlainVertexLayout, PositionAndNormal,
                                          TailDestIsPrefix);
  }
  if (m_deformer) CheckBoneIndices();
  if (mesh->Name && std::strncmp(mesh->Name, "2x", 2) == 0) m_twoSided = true;
  // Materials come first: the triangle groups translate their material numbers through
  // m_materialIndices, which this call fills.
  const bool materials = LoadMaterials(palette, textureFolder);
  return LoadTriGroupNodeList(palette) && materials;
}

// The skinning routine looks every stored bone index up in the mesh's remap, weighted or not, reading the
// vertices as its own source layout says. Byte indices get a remap padded to 256 entries; wider ones must
// all name a bone of the mesh, else the mesh is never skinned on the CPU.
void CGrannyMesh::CheckBoneIndices() {
  m_padRemap = true;
  int32_t offset = 0;
  const granny_data_type_definition* indices = nullptr;
  // Adds up the sizes of the members in front of the bone indices to get their byte offset in a
  // vertex. With a 12-byte position and 4 bytes of weights before them, the offset is 16.
  for (const granny_data_type_definition* m = m_deformer->SourceLayout; m && m->Kind != GrannyEndMember; ++m) {
    if (m->Name && std::strcmp(m->Name, "BoneIndices") == 0) {
      indices = m;
      break;
    }
    offset += GrannyMemberStorageSize(m);
  }
  if (!indices || GrannyMemberUnitSize(indices) == 1) return;
  const int32_t unit = GrannyMemberUnitSize(indices);
  const int32_t count = GrannyMemberElementCount(indices);
  const int32_t stride = m_deformer->SourceStride;
  const auto* vertices = static_cast<const uint8_t*>(GrannyGetMeshVertexPointer(m_mesh));
  const int32_t total = GrannyGetMeshVertexTotal(m_mesh);
  // The indices must end inside the vertex, otherwise the loop below would read into the next
  // vertex or past the last one.
  bool valid = (unit == 2 || unit == 4) && offset + count * unit <= stride;
  for (int32_t v = 0; valid && vertices && v < total; ++v) {
    for (int32_t k = 0; valid && k < count; ++k) {
      const uint8_t* p = vertices + static_cast<int64_t>(v) * stride + offset + k * unit;
      const uint32_t index = unit == 2 ? LoadAt<uint16_t>(p) : LoadAt<uint32_t>(p);
      // Raising a negative bone count to 0 matters for the unsigned comparison: cast directly, it
      // would become a huge limit that lets nearly every index pass.
      valid = index < static_cast<uint32_t>(std::max(0, m_mesh->BoneBindingCount));
    }
  }
  if (valid) return;
  GrannyReleaseMeshDeformer(m_deformer);
  m_deformer = nullptr;
}

// Stores one palette index per binding, in binding order, so a group's MaterialIndex can be used
// as a position in m_materialIndices. If bindings 0 and 1 register as palette entries 3 and 5, a
// group with MaterialIndex 1 draws with entry 5. One blend material is enough to mark the mesh as
// blended.
bool CGrannyMesh::LoadMaterials(CGrannyMaterialPalette& palette, const std::string& textureFolder) {
  for (int32_t i = 0; m_mesh->MaterialBindings && i < m_mesh->MaterialBindingCount; ++i) {
    const size_t index = palette.RegisterMaterial(m_mesh->MaterialBindings[i].Material, textureFolder);
    m_materialIndices.push_back(index);
    if (palette.GetMaterialRef(index).GetType() == CGrannyMaterial::TYPE_BLEND_PNT) m_blend = true;
  }
  return true;
}

bool CGrannyMesh::LoadTriGroupNodeList(CGrannyMaterialPalette& palette) {
  const int32_t groupCount = GrannyGetMeshTriangleGroupTotal(m_mesh);
  if (m_materialIndices.empty() || groupCount <= 0) return true;
  const granny_tri_material_group* groups = GrannyGetMeshTriangleGroupArray(m_mesh);
  if (!groups) return true;
  // Sized once for all groups before any node is linked, because the lists hold the addresses of
  // these elements and a growing vector would move them. Groups skipped below leave unused nodes
  // at the end, which no list reaches.
  m_triGroupNodes.assign(static_cast<size_t>(groupCount), TTriGroupNode{});
  const int32_t triangles = GrannyGetMeshIndexTotal(m_mesh) / 3;
  size_t used = 0;
  for (int32_t g = 0; g < groupCount; ++g) {
    const granny_tri_material_group& group = groups[g];
    // Comparing with the remainder avoids overflow in TriFirst + TriCount. With 100 triangles, a
    // group from 90 with 20 is skipped since 20 > 10; one from 90 with 10 is kept and becomes
    // idxPos 270, idxLen 30.
    if (group.TriFirst < 0 || group.TriCount <= 0 || group.TriFirst > triangles ||
        group.TriCount > triangles - group.TriFirst)
      continue;
    TTriGroupNode& node = m_triGroupNodes[used++];
    node.idxPos = group.TriFirst * 3;
    node.idxLen = group.TriCount * 3;
    const bool known = group.MaterialIndex >= 0 && static_cast<size_t>(group.MaterialIndex) < m_materialIndices.size();
    // A group with an unknown material falls back to palette entry 0. The early return for a mesh
    // without material bindings means something has been registered by then.
    node.matIndex = known ? static_cast<int32_t>(m_materialIndices[group.MaterialIndex]) : 0;
    const int type = palette.GetMaterialRef(static_cast<size_t>(node.matIndex)).GetType() == 1 ? 1 : 0;
    // Nodes are put in front, so each list runs through the groups in reverse file order.
    node.pNextTriGroupNode = m_triGroupLists[type];
    m_triGroupLists[type] = &node;
  }
  return true;
}

bool CGrannyMesh::HasSecondUV() const {
  if (m_deformable || !m_mesh || !GrannyGetMeshVertexPointer(m_mesh)) return false;
  for (const granny_data_type_definition* m = GrannyGetMeshVertexLayout(m_mesh); m && m->Kind != GrannyEndMember;
       ++m) {
    if (m->Name && std::strcmp(m->Name, "TextureCoordinates1") == 0) return true;
  }
  return false;
}

// Accepts a mesh for GPU skinning when its layout matches, its 1 to 256 bones fit a byte index and
// the weights of each vertex add up to exactly 255. Weights 200, 55, 0, 0 pass; 128, 128, 0, 0
// make 256 and refuse the whole mesh. A refusal can leave copied data in out, which the caller
// clears.
bool CGrannyMesh::BuildSkinnedVertices(std::vector<uint8_t>& out) const {
  if (!GetModelRenderer().IsSkinnedShadowAvailable()) return false;
  const int32_t bones = m_mesh->BoneBindingCount;
  if (bones < 1 || bones > 256) return false;
  if (!GrannyDataTypesMatch(GrannyGetMeshVertexLayout(m_mesh), SkinnedVertexLayout)) return false;
  const int32_t count = GrannyGetMeshVertexTotal(m_mesh);
  out.assign(static_cast<size_t>(count) * kSkinnedVertexSize, 0);
  if (count == 0) return true;
  GrannyCopyMeshVertexData(m_mesh, SkinnedVertexLayout, out.data());
  auto* vertices = reinterpret_cast<TSkinnedVertex*>(out.data());
  for (int32_t v = 0; v < count; ++v) {
    TSkinnedVertex& vertex = vertices[v];
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
      // The bone of a zero weight has no influence, so it is set to 0 rather than checked: a stray
      // number there does not disqualify the mesh, and the GPU data still names an existing bone.
      if (vertex.weights[k] == 0) vertex.bones[k] = 0;
      else if (vertex.bones[k] >= bones) return false;
      sum += vertex.weights[k];
    }
    if (sum != 255) return false;
  }
  return true;
}

bool CGrannyMesh::CreateRenderBuffers() {
  const int32_t vertexTotal = GrannyGetMeshVertexTotal(m_mesh);
  const int32_t indexTotal = GrannyGetMeshIndexTotal(m_mesh);
  if (static_cast<uint32_t>(vertexTotal) > kMaxMeshVertices || indexTotal < 0) return false;
  // An empty mesh counts as a success without a GPU mesh, so one such mesh does not make the model
  // fail.
  if (vertexTotal == 0 || indexTotal == 0) return true;
  const void* rawIndices = GrannyGetMeshIndexPointer(m_mesh);
  if (!rawIndices) return false;
  const int32_t indexSize = GrannyGetMeshIndexSize(m_mesh);
  if (indexSize != 2 && indexSize != 4) return false;
  const uint32_t limit = static_cast<uint32_t>(vertexTotal);
  // Wide indices are checked before they are narrowed. Cut to 16 bits, 65536 would become 0 and
  // pass the check after the copy.
  if (indexSize == 4) {
    const auto* bytes = static_cast<const uint8_t*>(rawIndices);
    for (int32_t i = 0; i < indexTotal; ++i)
      if (LoadAt<uint32_t>(bytes + 4 * i) >= limit) return false;
  }
  std::vector<uint16_t> indices(static_cast<size_t>(indexTotal));
  GrannyCopyMeshIndexData(m_mesh, 2, indices.data());
  for (uint16_t index : indices)
    if (index >= limit) return false;

  std::vector<uint8_t> vertices;
  int32_t type = quorvan::bgfx_mesh::MESH_PLAIN;
  if (!m_deformable) {
    const bool twoUV = HasSecondUV();
    vertices.assign(static_cast<size_t>(vertexTotal) * (twoUV ? 40 : 32), 0);
    GrannyCopyMeshVertexData(m_mesh, twoUV ? g_twoUVVertexLayout : PlainVertexLayout, vertices.data());
    type = twoUV ? quorvan::bgfx_mesh::MESH_TWO_SETS : quorvan::bgfx_mesh::MESH_PLAIN;
  } else if (BuildSkinnedVertices(vertices)) {
    m_gpuSkinned = true;
    type = quorvan::bgfx_mesh::MESH_SKINNED;
  } else {
    // Without vertices the GPU mesh is created from the indices and the vertex count alone.
    // m_gpuSkinned stays false, which makes CGrannyModel reserve room for this mesh among the
    // vertices deformed on the CPU.
    vertices.clear();
  }
  m_gpuMesh = GetModelRenderer().CreateMesh(indices.data(), static_cast<uint32_t>(indexTotal),
                                            vertices.empty() ? nullptr : vertices.data(),
                                            static_cast<uint32_t>(vertexTotal), type);
  if (!m_gpuMesh) m_gpuSkinned = false;
  return m_gpuMesh != nullptr;
}

// The destination is the start of the model's deformed vertices, not of this mesh: with
// m_vertexBase 500, writing begins at element 500. The caller must provide room up to m_vertexBase
// plus the mesh's vertex count. When false is returned, nothing has been written.
bool CGrannyMesh::DeformPNTVertices(void* destination, const float* compositeMatrices, int32_t boneCount,
                                    const granny_mesh_binding* binding) const {
  if (!destination || !compositeMatrices || !binding || !m_deformer || !m_mesh) return false;
  const int32_t bindingBones = GrannyGetMeshBindingBoneTotal(binding);
  if (bindingBones < 1 || bindingBones != m_mesh->BoneBindingCount) return false;
  const int32_t* toBones = GrannyGetMeshBindingToBoneIndexArray(binding);
  if (!toBones) return false;
  // The deformer uses these numbers to pick matrices from compositeMatrices, so one outside the
  // caller's boneCount would read beyond that array.
  for (int32_t i = 0; i < bindingBones; ++i)
    if (toBones[i] < 0 || toBones[i] >= boneCount) return false;
  int32_t padded[256];
  if (m_padRemap) {
    for (int32_t i = 0; i < 256; ++i) padded[i] = i < bindingBones ? toBones[i] : toBones[0];
    toBones = padded;
  }
  auto* out = static_cast<TPNTVertex*>(destination) + m_vertexBase;
  GrannyRunMeshDeformer(m_deformer, toBones, compositeMatrices, GrannyGetMeshVertexTotal(m_mesh),
                        GrannyGetMeshVertexPointer(m_mesh), out);
  return true;
}

// The list heads point into m_triGroupNodes and must be reset together with it. The deformer is
// released here, while m_mesh is merely forgotten because its memory belongs to the file.
void CGrannyMesh::Destroy() {
  m_gpuMesh.reset();
  m_triGroupNodes.clear();
  m_triGroupLists[0] = m_triGroupLists[1] = nullptr;
  if (m_deformer) GrannyReleaseMeshDeformer(m_deformer);
  m_deformer = nullptr;
  m_materialIndices.clear();
  m_mesh = nullptr;
  m_gpuSkinned = m_deformable = m_twoSided = m_blend = m_padRemap = false;
  m_vertexBase = 0;
}

// ---- CGrannyModel ----

int32_t CGrannyModel::GetMeshCount() const { return m_model ? m_model->MeshBindingCount : 0; }

// Checks the limits before anything is built, then loads the meshes and uploads their buffers. A
// failure midway leaves the model partly filled; CGraphicThing::OnLoad then discards everything
// through OnClear. The reference is added on success alone.
bool CGrannyModel::CreateFromGrannyModelPointer(granny_model* model, const std::string& textureFolder) {
  if (!model) return false;
  if (model->MeshBindingCount > kMaxMeshesPerModel ||
      (model->Skeleton && model->Skeleton->BoneCount > kMaxBonesPerSkeleton)) {
    SysErrFormat("CGrannyModel: a model of %d meshes and %d bones; at most %d and %d are read",
                 int(model->MeshBindingCount), model->Skeleton ? int(model->Skeleton->BoneCount) : 0,
                 int(kMaxMeshesPerModel), int(kMaxBonesPerSkeleton));
    return false;
  }
  m_model = model;
  if (!LoadMeshes(textureFolder)) return false;
  for (auto& mesh : m_meshes) {
    if (!mesh->CreateRenderBuffers()) return false;
    // Keeps the highest end position of the CPU-deformed meshes, not their sum, since meshes keep
    // their bases. A GPU-skinned mesh of 300 vertices followed by a CPU mesh of 200 gives 500; in
    // the opposite order the result is 200.
    if (mesh->IsDeformable() && !mesh->IsGpuSkinned()) {
      const int32_t end = mesh->GetVertexBasePosition() + mesh->GetVertexCount();
      if (end > m_cpuDeformVertexCount) m_cpuDeformVertexCount = end;
    }
  }
  AddReference();
  return true;
}

// The first loop creates the meshes and counts the draw nodes, the second links the nodes once
// their array has its final size, as they are chained by address. A mesh with both opaque and
// blended groups gets two nodes.
bool CGrannyModel::LoadMeshes(const std::string& textureFolder) {
  if (m_model->MeshBindingCount <= 0 || !m_model->MeshBindings) return true;
  const int32_t count = m_model->MeshBindingCount;
  m_meshes.clear();
  for (int32_t i = 0; i < count; ++i) m_meshes.push_back(std::make_unique<CGrannyMesh>());
  int32_t deformBase = 0;
  int64_t total = 0;
  size_t nodes = 0;
  for (int32_t i = 0; i < count; ++i) {
    granny_mesh* mesh = m_model->MeshBindings[i].Mesh;
    if (!mesh) return false;
    const int32_t vertices = GrannyGetMeshVertexTotal(mesh);
    if (static_cast<uint32_t>(vertices) > kMaxMeshVertices || total + vertices > kMaxModelVertices) return false;
    const bool rigid = GrannyIsMeshRigid(mesh);
    CGrannyMesh& target = *m_meshes[i];
    // Deformable meshes lie one after another in the model's deformed vertices, while rigid ones
    // take no room there. Deformable 100, rigid 50 and deformable 200 get the bases 0, 0 and 100,
    // with 300 deformed vertices of 350 in total.
    if (!target.CreateFromGrannyMeshPointer(mesh, rigid ? 0 : deformBase, m_palette, textureFolder)) return false;
    m_blend = m_blend || target.IsBlend();
    for (int type = 0; type < 2; ++type)
      if (target.GetTriGroupNodeList(type)) ++nodes;
    if (!rigid) deformBase += vertices;
    total += vertices;
  }
  m_meshNodes.assign(nodes, TMeshNode{});
  size_t next = 0;
  for (int32_t j = 0; j < count; ++j) {
    CGrannyMesh& mesh = *m_meshes[j];
    for (int type = 0; type < 2; ++type) {
      if (!mesh.GetTriGroupNodeList(type)) continue;
      TMeshNode& node = m_meshNodes[next++];
      node.iMesh = j;
      node.pMesh = &mesh;
      // Rigid meshes use lists 0 and 1, deformable ones 2 and 3; the odd number of each pair holds
      // the groups of type 1.
      const int list = (mesh.IsDeformable() ? 1 : 0) * 2 + type;
      node.pNextMeshNode = m_meshNodeLists[list];
      m_meshNodeLists[list] = &node;
    }
  }
  m_deformVertexCount = deformBase;
  m_vertexCount = static_cast<int32_t>(total);
  return true;
}

void CGrannyModel::Destroy() {
  m_palette.Clear();
  m_meshNodes.clear();
  for (auto*& list : m_meshNodeLists) list = nullptr;
  m_meshes.clear();
  m_model = nullptr;
  m_deformVertexCount = m_cpuDeformVertexCount = m_vertexCount = 0;
  m_blend = false;
}

// ---- CGrannyMotion ----

float CGrannyMotion::GetDuration() const { return m_animation ? m_animation->Duration : 0.0f; }

// ---- CGraphicThing ----

CGraphicThing::CGraphicThing(const char* fileName) : CResource(fileName) {}

CGraphicThing::~CGraphicThing() { OnClear(); }

uint32_t CGraphicThing::TypeId() {
  static const uint32_t id = CResource::StringCRC32("CGraphicThing");
  return id;
}

// Keeps the trailing separator so a file name can be appended directly: "a/b/c.gr2" gives "a/b/".
// A name without a slash or backslash gives an empty folder.
std::string CGraphicThing::GetTextureFolder(const char* fileName) {
  std::string name = fileName ? fileName : "";
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

int32_t CGraphicThing::GetModelCount() const {
  return m_pgrnFileInfo && m_models ? m_pgrnFileInfo->ModelCount : 0;
}

bool CGraphicThing::CheckModelIndex(int32_t index) const {
  if (!m_pgrnFileInfo) {
    SysErrFormat("m_pgrnFileInfo == NULL: %s\n", GetFileName());
    return false;
  }
  return index >= 0 && index < m_pgrnFileInfo->ModelCount;
}

CGrannyModel* CGraphicThing::GetModelPointer(int32_t index) {
  // Testing m_models first keeps a cleared object from logging the error in CheckModelIndex. An
  // index out of range gives nullptr without a log entry.
  if (!m_models || !CheckModelIndex(index)) return nullptr;
  return &m_models[index];
}

int32_t CGraphicThing::GetMotionCount() const {
  return m_pgrnFileInfo && m_motions ? m_pgrnFileInfo->AnimationCount : 0;
}

bool CGraphicThing::CheckMotionIndex(int32_t index) const {
  return m_pgrnFileInfo && index >= 0 && index < m_pgrnFileInfo->AnimationCount;
}

CGrannyMotion* CGraphicThing::GetMotionPointer(int32_t index) {
  if (!m_motions || !CheckMotionIndex(index)) return nullptr;
  return &m_motions[index];
}

// The size limit exists because the reader takes an int32_t. A file with neither models nor
// animations still loads. After the file has been read, any failure goes through OnClear, so no
// half-built state remains.
bool CGraphicThing::OnLoad(uint32_t size, const void* data) {
  if (!data || size == 0 || size > 0x7FFFFFFFu) return false;
  m_file = GrannyReadFileFromMemory(static_cast<int32_t>(size), data);
  if (!m_file) return false;
  m_releasedSections = 0;
  m_pgrnFileInfo = GrannyGetFileInfoTree(m_file);
  bool ok = m_pgrnFileInfo != nullptr;
  if (ok && (m_pgrnFileInfo->ModelCount > kMaxModelsPerFile || m_pgrnFileInfo->AnimationCount > kMaxAnimationsPerFile)) {
    SysErrFormat("CGraphicThing::OnLoad: %d models and %d animations in %s; at most %d and %d are read",
                 int(m_pgrnFileInfo->ModelCount), int(m_pgrnFileInfo->AnimationCount), GetFileName(),
                 int(kMaxModelsPerFile), int(kMaxAnimationsPerFile));
    ok = false;
  }
  if (ok && m_pgrnFileInfo->ModelCount > 0) ok = LoadModels();
  if (ok && m_pgrnFileInfo->AnimationCount > 0) ok = LoadMotions();
  if (ok) return true;
  SysErrFormat("CGraphicThing::OnLoad: invalid Granny resource %s", GetFileName());
  OnClear();
  return false;
}

bool CGraphicThing::LoadModels() {
  const int32_t count = m_pgrnFileInfo->ModelCount;
  if (!m_pgrnFileInfo->Models) return false;
  const std::string folder = GetTextureFolder(GetFileName());
  m_models = std::make_unique<CGrannyModel[]>(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!m_models[i].CreateFromGrannyModelPointer(LoadFilePointer(m_pgrnFileInfo->Models, i), folder)) return false;
  }
  // Must come after the loop: creating the render buffers reads the vertices and indices from the
  // sections that may be released here.
  ReleaseUnusedSections();
  return true;
}

// The sections of rigid vertices, indices and textures are freed once the GPU meshes hold their data, but
// only when nothing still in use lies in them: a file laid out otherwise keeps them.
void CGraphicThing::ReleaseUnusedSections() {
  const CUsedBlockCollector used(m_pgrnFileInfo);
  const granny_file_section* sections = GrannyGetFileSectionArray(m_file->Header);
  for (int32_t index : {GrannyStandardRigidVertexSection, GrannyStandardRigidIndexSection,
                        GrannyStandardDeformableIndexSection, GrannyStandardTextureSection}) {
    if (index >= m_file->SectionCount || !m_file->Sections[index]) continue;
    if (used.AnyWithin(m_file->Sections[index], sections[index].ExpandedDataSize)) continue;
    GrannyReleaseFileSection(m_file, index);
    // Bit n records that section n is gone; index 3, for example, sets the value 8.
    m_releasedSections |= 1u << index;
  }
}

bool CGraphicThing::LoadMotions() {
  const int32_t count = m_pgrnFileInfo->AnimationCount;
  if (count <= 0 || !m_pgrnFileInfo->Animations) return false;
  m_motions = std::make_unique<CGrannyMotion[]>(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) m_motions[i].BindGrannyAnimation(LoadFilePointer(m_pgrnFileInfo->Animations, i));
  return true;
}

// Models and motions go first because they point into the file, and the file info is part of it
// too. Repeated calls do no harm, as happens when a failed OnLoad is followed by the destructor.
void CGraphicThing::OnClear() {
  m_motions.reset();
  m_models.reset();
  if (m_file) GrannyReleaseFile(m_file);
  m_file = nullptr;
  m_pgrnFileInfo = nullptr;
}

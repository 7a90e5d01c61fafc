/*
 * Answers questions about mesh data and derives the bone matrices that skinning needs. The vertex,
 * index and group getters read the primary vertex data and topology through two null-tolerant
 * helpers, and the copy calls feed their results to the vertex or index converter. Texture lookups
 * test the usage of a material's direct maps but search below each map for the texture itself. A
 * binding resolves bone names to indices once, and the matrix builder later combines those indices
 * with a world pose. The half float conversions stand apart and work purely on bits.
 */
#include "animation/Mesh.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "animation/Allocators.h"
#include "animation/Convert.h"

namespace animation {

namespace {

bool IsThreeFloats(const granny_data_type_definition* m) {
  return m->Kind == GrannyReal32Member && m->Width == 3;
}
// A lone word is recognized by width 0, not 1; the deformer layouts declare their 32-bit bone
// index the same way.
bool IsOneWord(const granny_data_type_definition* m) {
  return m->Kind == GrannyUInt32Member && m->Width == 0;
}

bool IsDirectionName(const char* name) {
  return FindSubstringNoCase(name, "normal") || FindSubstringNoCase(name, "tangent");
}

}  // namespace

bool ConvertPackedDirectionMember(const granny_data_type_definition* sourceMember, const void* sourceValue,
                                  const granny_data_type_definition* destinationMember,
                                  void* destinationValue) {
  // The source name alone decides whether the member is a direction. The destination name is not
  // looked at, so the caller has to have paired the members already.
  if (!sourceMember || !destinationMember || !IsDirectionName(sourceMember->Name)) return false;
  if (IsThreeFloats(sourceMember) && IsOneWord(destinationMember)) {
    float direction[3];
    // The values travel through locals by memcpy, because a member inside a packed vertex need not
    // be aligned for its type.
    std::memcpy(direction, sourceValue, sizeof(direction));
    uint32_t word = 0;
    GrannyPackUnitVector10(direction, &word);
    std::memcpy(destinationValue, &word, sizeof(word));
    return true;
  }
  if (IsOneWord(sourceMember) && IsThreeFloats(destinationMember)) {
    uint32_t word = 0;
    std::memcpy(&word, sourceValue, sizeof(word));
    float direction[3];
    GrannyUnpackUnitVector10(word, direction);
    std::memcpy(destinationValue, direction, sizeof(direction));
    return true;
  }
  return false;
}

}  // namespace animation

namespace animation {

namespace {

// Index arrays of a file may sit at any alignment.
template <typename T>
void SwapAt(T* a, T* b) {
  T x = LoadAt<T>(a);
  StoreAt(a, LoadAt<T>(b));
  StoreAt(b, x);
}

// Lets the vertex getters treat a null mesh and a mesh without vertex data alike.
const granny_vertex_data* VertexData(const granny_mesh* mesh) {
  return mesh ? mesh->PrimaryVertexData : nullptr;
}
const granny_tri_topology* Topology(const granny_mesh* mesh) {
  return mesh ? mesh->PrimaryTopology : nullptr;
}

struct usage_row {
  int32_t Type;
  const char* Name;
};
// One usage text may stand under several types: BaseColor is listed for 1 and 2, so a map with
// that usage answers a query for either.
const usage_row TextureUsageTable[] = {
    {1, "Ambient Color"},  {1, "Umgebungsfarbe"}, {1, "BaseColor"},         {1, "ambience"},
    {1, "ambient"},        {2, "color"},          {2, "Diffuse Color"},     {2, "RenderMaterial"},
    {2, "Streufarben"},    {2, "BaseColor"},      {2, "diffuse"},           {3, "specularColor"},
    {3, "Specular Color"}, {3, "Specular Level"}, {3, "Glanzfarben"},       {3, "Specularity"},
    {3, "specular"},       {4, "incandescence"},  {4, "Self-Illumination"}, {4, "Luminosity"},
    {4, "radiance"},       {5, "Opacity"},        {5, "Transparency"},      {6, "normalCamera"},
    {6, "Bump"},           {6, "Relief"},         {6, "3D-Verschiebung"},   {6, "normspec"},
    {7, "Reflection"},     {7, "Reflexion"},      {7, "ReflectionImage"},   {7, "reflectivity"},
    {8, "Refraction"},     {8, "Refraktion"},     {8, "RefractionImage"},   {8, "index_of_refraction"},
    {9, "Displacement"},
};

// Depth first through the maps, never back into a material already on the path.
granny_texture* FindTextureOnPath(const granny_material* material,
                                  std::vector<const granny_material*>& path) {
  if (!material) return nullptr;
  // A material's own texture wins over those in its maps, which are searched only when it has
  // none.
  if (material->Texture) return material->Texture;
  // The path holds just the materials between the root and this one. With A mapping to B and B
  // back to A, B skips A and the recursion ends. A material shared by two branches is off the path
  // again by the second visit and is searched anew, so the push needs its pop on both ways out.
  path.push_back(material);
  for (int32_t i = 0; i < material->MapCount; ++i) {
    const granny_material* next = material->Maps[i].Map;
    if (!next || std::find(path.begin(), path.end(), next) != path.end()) continue;
    if (granny_texture* t = FindTextureOnPath(next, path)) {
      path.pop_back();
      return t;
    }
  }
  path.pop_back();
  return nullptr;
}

// Walks the direct maps in order and returns the first texture whose map usage satisfies match.
// The usage tested is that of the direct map, even if the texture lies deeper. A matching map that
// leads to no texture does not end the search, since a later one may still answer.
template <typename Match>
granny_texture* TextureByMap(const granny_material* material, Match match) {
  if (!material) return nullptr;
  for (int32_t i = 0; i < material->MapCount; ++i) {
    granny_texture* t = FindMaterialTexture(material->Maps[i].Map);
    if (t && match(material->Maps[i].Usage)) return t;
  }
  return nullptr;
}

}  // namespace

int32_t GrannyGetMeshVertexTotal(const granny_mesh* mesh) {
  return VertexData(mesh) ? VertexData(mesh)->Vertices.Count : 0;
}
const granny_data_type_definition* GrannyGetMeshVertexLayout(const granny_mesh* mesh) {
  return VertexData(mesh) ? VertexData(mesh)->Vertices.Type : nullptr;
}
void* GrannyGetMeshVertexPointer(const granny_mesh* mesh) {
  return VertexData(mesh) ? VertexData(mesh)->Vertices.Items : nullptr;
}

// The destination must hold the vertex total times the storage size of the requested layout.
// Missing vertex data or a null vertex pointer logs an error and leaves the destination untouched.
void GrannyCopyMeshVertexData(const granny_mesh* mesh, const granny_data_type_definition* layout,
                              void* destination) {
  if (!VertexData(mesh) || !GrannyGetMeshVertexPointer(mesh)) {
    ANIM_ERROR(MeshLogMessage, "Mesh \"%s\" has no vertices.", mesh ? mesh->Name : nullptr);
    return;
  }
  GrannyConvertVertexArray(GrannyGetMeshVertexTotal(mesh), GrannyGetMeshVertexLayout(mesh),
                           GrannyGetMeshVertexPointer(mesh), layout, destination);
}

// Needs a non-null mesh, while the vertex getters above also answer for null.
int32_t GrannyGetMeshMorphTargetTotal(const granny_mesh* mesh) { return mesh->MorphTargetCount; }

namespace {

// The vertex data of a morph target, checking the index; a target without vertex data answers null.
const granny_vertex_data* MorphVertexData(const granny_mesh* mesh, int32_t index, bool* valid) {
  *valid = mesh && index >= 0 && index < mesh->MorphTargetCount && mesh->MorphTargets;
  if (!*valid) {
    ANIM_PARAMETER_CHECK(MeshLogMessage);
    return nullptr;
  }
  return mesh->MorphTargets[index].VertexData;
}

}  // namespace

int32_t GrannyGetMeshMorphVertexTotal(const granny_mesh* mesh, int32_t index) {
  bool valid;
  const granny_vertex_data* data = MorphVertexData(mesh, index, &valid);
  return data ? data->Vertices.Count : 0;
}

const granny_data_type_definition* GrannyGetMeshMorphVertexLayout(const granny_mesh* mesh, int32_t index) {
  bool valid;
  const granny_vertex_data* data = MorphVertexData(mesh, index, &valid);
  return data ? data->Vertices.Type : nullptr;
}

void* GrannyGetMeshMorphVertexPointer(const granny_mesh* mesh, int32_t index) {
  bool valid;
  const granny_vertex_data* data = MorphVertexData(mesh, index, &valid);
  return data ? data->Vertices.Items : nullptr;
}

void GrannyCopyMeshMorphVertexData(const granny_mesh* mesh, int32_t index,
                                   const granny_data_type_definition* layout, void* destination) {
  bool valid;
  const granny_vertex_data* data = MorphVertexData(mesh, index, &valid);
  // Two cases end here with nothing written: an index that MorphVertexData has already reported,
  // and a valid target that carries no vertices.
  if (!data || !data->Vertices.Items) {
    ANIM_ERROR(MeshLogMessage, "Mesh \"%s\" has no vertices.", mesh ? mesh->Name : nullptr);
    return;
  }
  GrannyConvertVertexArray(data->Vertices.Count, data->Vertices.Type, data->Vertices.Items, layout, destination);
}

int32_t GrannyGetMeshIndexSize(const granny_mesh* mesh) {
  const granny_tri_topology* t = Topology(mesh);
  if (!t) return 0;
  // A nonzero IndexCount selects the 32-bit array, otherwise the 16-bit one is used. The total and
  // pointer getters make the same choice; if they disagreed, a caller would read one array with
  // the size or count of the other.
  return t->IndexCount ? 4 : t->Index16Count ? 2 : 0;
}
int32_t GrannyGetMeshIndexTotal(const granny_mesh* mesh) {
  const granny_tri_topology* t = Topology(mesh);
  if (!t) return 0;
  return t->IndexCount ? t->IndexCount : t->Index16Count;
}
// Integer division drops an incomplete last triangle: 7 indices count as 2 triangles.
int32_t GrannyGetMeshTriangleTotal(const granny_mesh* mesh) { return GrannyGetMeshIndexTotal(mesh) / 3; }
void* GrannyGetMeshIndexPointer(const granny_mesh* mesh) {
  const granny_tri_topology* t = Topology(mesh);
  if (!t) return nullptr;
  return t->IndexCount ? static_cast<void*>(t->Indices) : static_cast<void*>(t->Indices16);
}

void GrannyCopyMeshIndexData(const granny_mesh* mesh, int32_t bytesPerIndex, void* destination) {
  if (!Topology(mesh) || !GrannyGetMeshIndexPointer(mesh)) {
    ANIM_ERROR(MeshLogMessage, "Mesh \"%s\" has no indices.", mesh ? mesh->Name : nullptr);
    return;
  }
  // With both counts zero but a non-null Indices16, the size passed on is 0, which the converter
  // rejects with its own error.
  GrannyConvertIndices(GrannyGetMeshIndexTotal(mesh), GrannyGetMeshIndexSize(mesh),
                       GrannyGetMeshIndexPointer(mesh), bytesPerIndex, destination);
}

int32_t GrannyGetMeshTriangleGroupTotal(const granny_mesh* mesh) {
  return Topology(mesh) ? Topology(mesh)->GroupCount : 0;
}
granny_tri_material_group* GrannyGetMeshTriangleGroupArray(const granny_mesh* mesh) {
  return Topology(mesh) ? Topology(mesh)->Groups : nullptr;
}
// A mesh with zero or one bone binding has nothing to blend, so both count as rigid.
bool GrannyIsMeshRigid(const granny_mesh* mesh) { return mesh->BoneBindingCount < 2; }

// Widening fills with zeros and narrowing keeps just the low bits: 300 becomes 44 in one byte,
// since 300 - 256 = 44. Both widths are checked before a byte is written. The loop runs forward,
// so widening in place would overwrite indices not yet read.
void GrannyConvertIndices(int32_t count, int32_t fromBytes, const void* source, int32_t toBytes,
                          void* destination) {
  auto valid = [](int32_t b) { return b == 1 || b == 2 || b == 4; };
  if (!valid(fromBytes)) {
    ANIM_ERROR(MeshLogMessage, "Illegal value for FromBytesPerIndex (%d)", fromBytes);
    return;
  }
  if (!valid(toBytes)) {
    ANIM_ERROR(MeshLogMessage, "Illegal value for ToBytesPerIndex (%d)", toBytes);
    return;
  }
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t v = fromBytes == 1   ? in[i]
                 : fromBytes == 2 ? LoadAt<uint16_t>(in + 2 * i)
                                  : LoadAt<uint32_t>(in + 4 * i);
    if (toBytes == 1)
      out[i] = static_cast<uint8_t>(v);
    else if (toBytes == 2)
      StoreAt(out + 2 * i, static_cast<uint16_t>(v));
    else
      StoreAt(out + 4 * i, v);
  }
}

// Reverses each triangle by exchanging its first and third index, so (a, b, c) becomes (c, b, a),
// then renumbers the neighbor map to fit. A second call restores the first state. Leftover entries
// after the last full triple stay as they are.
void GrannyInvertTopologyWinding(granny_tri_topology* t) {
  if (t->IndexCount >= 3)
    for (int32_t i = 0; i + 2 < t->IndexCount; i += 3) SwapAt<int32_t>(t->Indices + i, t->Indices + i + 2);
  if (t->Index16Count >= 3)
    for (int32_t i = 0; i + 2 < t->Index16Count; i += 3)
      SwapAt<uint16_t>(t->Indices16 + i, t->Indices16 + i + 2);
  // A side reference keeps the side number in its low two bits and the triangle above them.
  // Exchanging the corners makes sides 0 and 1 trade places while side 2 keeps its number:
  // reference 20, triangle 5 side 0, becomes 21. All ones passes through unchanged.
  auto flip = [](uint32_t side) {
    if (side == 0xFFFFFFFFu) return side;
    uint32_t s = side & 3;
    return s < 2 ? (side & ~3u) | (1 - s) : side;
  };
  if (t->SideToNeighborCount >= 3) {
    for (int32_t i = 0; i + 2 < t->SideToNeighborCount; i += 3) {
      uint32_t* m = t->SideToNeighborMap + i;
      // All three slots are read before the first store, because slots 0 and 1 trade places. This
      // fits sides that run from corner k to the next one: the new side 0, from c to b, is the old
      // side 1.
      uint32_t a = flip(LoadAt<uint32_t>(m + 1)), b = flip(LoadAt<uint32_t>(m)),
               c = flip(LoadAt<uint32_t>(m + 2));
      StoreAt(m, a);
      StoreAt(m + 1, b);
      StoreAt(m + 2, c);
    }
  }
}

void GrannyRemapTopologyMaterials(granny_tri_topology* t, int32_t remapCount, const int32_t* remap) {
  for (int32_t i = 0; i < t->GroupCount; ++i) {
    int32_t& m = t->Groups[i].MaterialIndex;
    // The reference rewrites the group in place, so applying the same table twice would remap
    // indices that are already new. An index outside the table stays as it was; the value taken
    // from the table is not checked.
    if (m >= 0 && m < remapCount)
      m = remap[m];
    else
      ANIM_WARNING(MeshLogMessage, "tri_topology material group had out-of-range index %d during remapping",
                   m);
  }
}

granny_texture* FindMaterialTexture(const granny_material* material) {
  std::vector<const granny_material*> path;
  return FindTextureOnPath(material, path);
}

// Any name listed for the type matches, regardless of case. A type without rows in the table
// matches nothing and gives null.
granny_texture* GrannyGetMaterialTextureByUsage(const granny_material* material, int32_t type) {
  return TextureByMap(material, [&](const char* usage) {
    for (const usage_row& row : TextureUsageTable)
      if (row.Type == type && StringsEqualNoCase(row.Name, usage)) return true;
    return false;
  });
}

granny_texture* GrannyGetMaterialTextureByUsageName(const granny_material* material, const char* usage) {
  return TextureByMap(material, [&](const char* name) { return StringsEqualNoCase(name, usage); });
}

// ---- Mesh bindings ----

namespace {

// Describes one block for the binding record and its index arrays. Measuring and allocating both
// go through here, so the reported size follows the real layout. The pointers passed by address
// are filled once AggregateAllocate succeeds. With equal skeletons no from array is pushed and its
// pointer stays null.
void PushBindingLayout(granny_aggr_alloc* aggregate, const granny_mesh* mesh, const granny_skeleton* from,
                       const granny_skeleton* to, void** record, void** fromIndices, void** toIndices) {
  AggregateInit(aggregate, __FILE__, __LINE__);
  int32_t bones = mesh->BoneBindingCount < 0 ? 0 : mesh->BoneBindingCount;
  AggregatePushPiece(aggregate, record, sizeof(granny_mesh_binding));
  // The byte count is formed in 64 bits, since a large bone count times 4 can leave the 32-bit
  // range.
  AggregatePushPiece(aggregate, toIndices, 4 * static_cast<uint64_t>(bones));
  if (from != to) AggregatePushPiece(aggregate, fromIndices, 4 * static_cast<uint64_t>(bones));
}

}  // namespace

int32_t GrannyGetMeshBindingMemorySize(const granny_mesh* mesh, const granny_skeleton* from,
                                       const granny_skeleton* to) {
  granny_aggr_alloc aggregate;
  void *record = nullptr, *fromIndices = nullptr, *toIndices = nullptr;
  PushBindingLayout(&aggregate, mesh, from, to, &record, &fromIndices, &toIndices);
  uint64_t size = AggregateMeasure(&aggregate, __FILE__, __LINE__);
  // A size that does not fit the return type is reported and answered with 0. For example,
  // 600,000,000 bones need 2,400,000,000 bytes for one index array alone.
  if (size > static_cast<uint64_t>(INT32_MAX)) {
    ANIM_PARAMETER_CHECK(MeshBindingLogMessage);
    return 0;
  }
  return static_cast<int32_t>(size);
}

// The binding keeps the mesh and skeleton pointers, not copies, so all three must outlive it. A
// null argument or a failed allocation gives null; a bone name that cannot be found does not.
granny_mesh_binding* GrannyCreateMeshBinding(const granny_mesh* mesh, const granny_skeleton* from,
                                             const granny_skeleton* to) {
  if (!mesh || !from || !to) {
    ANIM_PARAMETER_CHECK(MeshBindingLogMessage);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  void *record = nullptr, *fromIndices = nullptr, *toIndices = nullptr;
  PushBindingLayout(&aggregate, mesh, from, to, &record, &fromIndices, &toIndices);
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationBuilder)) return nullptr;
  auto* b = static_cast<granny_mesh_binding*>(record);
  b->Mesh = mesh;
  b->BoneCount = mesh->BoneBindingCount < 0 ? 0 : mesh->BoneBindingCount;
  b->FromSkeleton = from;
  b->ToSkeleton = to;
  b->ToBoneIndices = static_cast<int32_t*>(toIndices);
  // With a single skeleton both pointers share one array. The loop then fills it once, and readers
  // of FromBoneIndices need no special case.
  b->FromBoneIndices = from == to ? b->ToBoneIndices : static_cast<int32_t*>(fromIndices);
  for (int32_t i = 0; i < b->BoneCount; ++i) {
    const char* name = mesh->BoneBindings[i].BoneName;
    int32_t index = 0;
    if (!GrannyFindBoneIndexByName(to, name, &index)) {
      ANIM_ERROR(MeshBindingLogMessage, "NewMeshBinding: Unable to find bone: '%s' in the ToSkeleton", name);
      // The index is set again so that the fallback to bone 0 holds whatever the failed lookup
      // left in it. Each binding thus keeps its slot and the later ones do not shift.
      index = 0;
    }
    b->ToBoneIndices[i] = index;
    if (from == to) continue;
    if (!GrannyFindBoneIndexByName(from, name, &index)) {
      ANIM_ERROR(MeshBindingLogMessage, "NewMeshBinding: Unable to find bone: '%s' in the FromSkeleton",
                 name);
      index = 0;
    }
    b->FromBoneIndices[i] = index;
  }
  return b;
}

// The index arrays lie in the same block as the record, so this one call frees them too. Array
// pointers handed out by the getters end with it.
void GrannyReleaseMeshBinding(granny_mesh_binding* binding) { ANIM_FREE(binding); }
int32_t GrannyGetMeshBindingBoneTotal(const granny_mesh_binding* b) { return b->BoneCount; }
const int32_t* GrannyGetMeshBindingToBoneIndexArray(const granny_mesh_binding* b) { return b->ToBoneIndices; }
const int32_t* GrannyGetMeshBindingFromBoneIndexArray(const granny_mesh_binding* b) {
  return b->FromBoneIndices;
}
const granny_skeleton* GrannyGetMeshBindingFromSkeleton(const granny_mesh_binding* b) {
  return b->FromSkeleton;
}
const granny_skeleton* GrannyGetMeshBindingToSkeleton(const granny_mesh_binding* b) { return b->ToSkeleton; }
const granny_mesh* GrannyGetMeshBindingSourceMesh(const granny_mesh_binding* b) { return b->Mesh; }
bool GrannyIsMeshBindingTransferred(const granny_mesh_binding* b) { return b->FromSkeleton != b->ToSkeleton; }

// Writes one 4x4 matrix for each binding bone from first on. Output starts at slot 0 whatever
// first is: first 10 and count 3 write 48 floats, for bones 10, 11 and 12. The world pose has to
// be one of ToSkeleton, because ToBoneIndices index its buffer.
void GrannyBuildMeshBindingMatrices(const granny_mesh_binding* b, const granny_world_pose* world,
                                    int32_t first, int32_t count, float* matrices) {
  // The sum is taken in 64 bits so that a huge count cannot wrap around and pass. An empty range
  // is accepted only if first itself names a bone.
  if (first < 0 || first >= b->BoneCount || count < 0 || static_cast<int64_t>(first) + count > b->BoneCount) {
    ANIM_PARAMETER_CHECK(MeshBindingLogMessage);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    // A bone missing from a skeleton was bound as its bone 0, which a skeleton without bones lacks.
    const int32_t from = b->FromBoneIndices[first + k];
    const int32_t to = b->ToBoneIndices[first + k];
    if (from < 0 || from >= b->FromSkeleton->BoneCount || to < 0 || to >= world->BoneCount) {
      ANIM_PARAMETER_CHECK(MeshBindingLogMessage);
      // The slot of a skipped bone keeps what the caller had in it, and later bones still land in
      // their own slots.
      continue;
    }
    alignas(16) float inverse[16];
    std::memcpy(inverse, b->FromSkeleton->Bones[from].InverseWorld4x4, sizeof(inverse));
    // The inverse undoes the bone's placement in FromSkeleton, then the world transform applies
    // the current pose of the matching bone in ToSkeleton.
    MultiplyAffine(matrices + 16 * k, inverse, world->WorldTransformBuffer[to]);
  }
}

// ---- Half floats ----

void GrannyReal16ToReal32(uint16_t half, float* out) {
  if (!out) {
    ANIM_PARAMETER_CHECK(MathLogMessage);
    return;
  }
  uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  uint32_t exponent = (half >> 10) & 0x1f;
  uint32_t fraction = half & 0x3ff;
  uint32_t bits;
  // Exponent 31 is infinity or NaN; the shifted fraction stays zero for the one and keeps the
  // payload of the other.
  if (exponent == 31) {
    bits = sign | 0x7F800000u | (fraction << 13);
  } else if (exponent == 0) {
    if (fraction == 0) {
      bits = sign;
    } else {
      // A subnormal half is a normal float: shift its fraction up to the hidden bit.
      int32_t e = -1;
      // The fraction is nonzero here, so the loop must end. For 0x0001 ten shifts reach the hidden
      // bit and leave e at 9; the exponent is 112 - 9 = 103, which is 2 to the power -24.
      do {
        fraction <<= 1;
        ++e;
      } while (!(fraction & 0x400));
      bits = sign | static_cast<uint32_t>(127 - 15 - e) << 23 | (fraction & 0x3ff) << 13;
    }
  } else {
    // The bias changes from 15 to 127, hence the 112: 0x3C00 has exponent 15, which becomes 127
    // and reads as 1.0.
    bits = sign | (exponent + 112) << 23 | fraction << 13;
  }
  std::memcpy(out, &bits, 4);
}

// Rounds to the nearest half, with ties away from zero. Values too large become infinity and
// values too small become zero, both with their sign.
uint16_t GrannyReal32ToReal16(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint32_t sign = (bits >> 16) & 0x8000;
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff) - 127 + 15;
  uint32_t fraction = bits & 0x7fffff;
  if (((bits >> 23) & 0xff) == 0xff && fraction != 0) {
    // Dropping 13 bits can empty the payload, and an empty one would read as infinity, so at least
    // one bit is kept set.
    uint32_t payload = fraction >> 13;
    return static_cast<uint16_t>(sign | 0x7C00 | (payload ? payload : 1));
  }
  if (exponent > 30) return static_cast<uint16_t>(sign | 0x7C00);
  // Anything below 2 to the power -25 is less than half the smallest subnormal, so it rounds to
  // zero.
  if (exponent < -10) return static_cast<uint16_t>(sign);
  if (exponent <= 0) {
    // Makes the hidden bit explicit and shifts it into subnormal position before rounding. For 2
    // to the power -25 the exponent is -10: the shift by 11 gives 0x1000, rounding makes it
    // 0x2000, and the result is 0x0001. A carry into bit 10 needs no care, as it forms the
    // smallest normal half.
    uint32_t m = ((fraction | 0x800000) >> (1 - exponent)) + 0x1000;
    return static_cast<uint16_t>(sign | (m >> 13));
  }
  uint32_t m = fraction + 0x1000;
  // Rounding carried out of the fraction, so the exponent steps up. 65520 goes from exponent 30 to
  // 31 here and becomes infinity, while 65519 still rounds to 65504.
  if (m & 0x800000) {
    m = 0;
    ++exponent;
    if (exponent > 30) return static_cast<uint16_t>(sign | 0x7C00);
  }
  return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | (m >> 13));
}

}  // namespace animation

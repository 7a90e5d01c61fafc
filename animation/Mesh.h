// Mesh vertex members.
#pragma once

#include "animation/DataType.h"
#include "animation/FileInfo.h"

namespace animation {

// Converts a direction member (a name containing "normal" or "tangent") between three floats and one
// packed 10:10:10 word. Returns false for any other pair, which the general conversion then handles.
bool ConvertPackedDirectionMember(const granny_data_type_definition* sourceMember, const void* sourceValue,
                                  const granny_data_type_definition* destinationMember,
                                  void* destinationValue);

}  // namespace animation

#include "animation/WorldPose.h"

namespace animation {

// Vertices and indices of a mesh; a mesh without vertex data or topology answers 0 or null.
int32_t GrannyGetMeshVertexTotal(const granny_mesh* mesh);
const granny_data_type_definition* GrannyGetMeshVertexLayout(const granny_mesh* mesh);
void* GrannyGetMeshVertexPointer(const granny_mesh* mesh);
void GrannyCopyMeshVertexData(const granny_mesh* mesh, const granny_data_type_definition* layout,
                              void* destination);
int32_t GrannyGetMeshMorphTargetTotal(const granny_mesh* mesh);
// Vertices of one morph target; an index outside the mesh's targets is an argument error.
int32_t GrannyGetMeshMorphVertexTotal(const granny_mesh* mesh, int32_t index);
const granny_data_type_definition* GrannyGetMeshMorphVertexLayout(const granny_mesh* mesh, int32_t index);
void* GrannyGetMeshMorphVertexPointer(const granny_mesh* mesh, int32_t index);
void GrannyCopyMeshMorphVertexData(const granny_mesh* mesh, int32_t index,
                                   const granny_data_type_definition* layout, void* destination);
int32_t GrannyGetMeshIndexSize(const granny_mesh* mesh);
int32_t GrannyGetMeshIndexTotal(const granny_mesh* mesh);
int32_t GrannyGetMeshTriangleTotal(const granny_mesh* mesh);
void* GrannyGetMeshIndexPointer(const granny_mesh* mesh);
void GrannyCopyMeshIndexData(const granny_mesh* mesh, int32_t bytesPerIndex, void* destination);
int32_t GrannyGetMeshTriangleGroupTotal(const granny_mesh* mesh);
granny_tri_material_group* GrannyGetMeshTriangleGroupArray(const granny_mesh* mesh);
bool GrannyIsMeshRigid(const granny_mesh* mesh);
void GrannyConvertIndices(int32_t count, int32_t fromBytes, const void* source, int32_t toBytes,
                          void* destination);
void GrannyInvertTopologyWinding(granny_tri_topology* topology);
void GrannyRemapTopologyMaterials(granny_tri_topology* topology, int32_t remapCount, const int32_t* remap);

// Materials.
granny_texture* GrannyGetMaterialTextureByUsage(const granny_material* material, int32_t type);
granny_texture* GrannyGetMaterialTextureByUsageName(const granny_material* material, const char* usage);
granny_texture* FindMaterialTexture(const granny_material* material);

// Which skeleton bone drives each bone of a mesh.
struct granny_mesh_binding {
  const granny_mesh* Mesh;
  int32_t BoneCount;
  const granny_skeleton* FromSkeleton;
  int32_t* FromBoneIndices;
  const granny_skeleton* ToSkeleton;
  int32_t* ToBoneIndices;
};
int32_t GrannyGetMeshBindingMemorySize(const granny_mesh* mesh, const granny_skeleton* from,
                                       const granny_skeleton* to);
granny_mesh_binding* GrannyCreateMeshBinding(const granny_mesh* mesh, const granny_skeleton* from,
                                             const granny_skeleton* to);
void GrannyReleaseMeshBinding(granny_mesh_binding* binding);
int32_t GrannyGetMeshBindingBoneTotal(const granny_mesh_binding* binding);
const int32_t* GrannyGetMeshBindingToBoneIndexArray(const granny_mesh_binding* binding);
const int32_t* GrannyGetMeshBindingFromBoneIndexArray(const granny_mesh_binding* binding);
const granny_skeleton* GrannyGetMeshBindingFromSkeleton(const granny_mesh_binding* binding);
const granny_skeleton* GrannyGetMeshBindingToSkeleton(const granny_mesh_binding* binding);
const granny_mesh* GrannyGetMeshBindingSourceMesh(const granny_mesh_binding* binding);
bool GrannyIsMeshBindingTransferred(const granny_mesh_binding* binding);
void GrannyBuildMeshBindingMatrices(const granny_mesh_binding* binding, const granny_world_pose* world,
                                    int32_t first, int32_t count, float* matrices);

// 16-bit floats.
void GrannyReal16ToReal32(uint16_t half, float* out);
uint16_t GrannyReal32ToReal16(float value);

}  // namespace animation

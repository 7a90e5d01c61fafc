// Mesh deformers: skinning routines chosen once per mesh from a registry by vertex layouts, run every frame.
#pragma once

#include "animation/DataType.h"

namespace animation {

enum granny_deformation_type : int32_t {
  PositionOnly = 1,
  PositionAndNormal = 2,
  PositionNormalTangent = 3,
  PositionNormalTangentBinormal = 4,
};

// The two nonzero values are separate bits, so 1 | 2 = 3 can carry both, and 0 carries neither.
// GrannyFindDeformer takes the same two permissions as separate bools.
enum granny_deformer_tail_flags : int32_t {
  TailMustMatch = 0,
  TailDestIsPrefix = 1,
  TailCommonPrefix = 2,
};

using deform_routine = void (*)(int32_t count, const void* source, void* destination, const float* matrices,
                                int32_t tailDwords, int32_t sourceStride, int32_t destinationStride);
using deform_indexed_routine = void (*)(int32_t count, const void* source, void* destination,
                                        const int32_t* remap, const float* matrices, int32_t tailDwords,
                                        int32_t sourceStride, int32_t destinationStride);
using deform_post_step = void (*)(int32_t count, void* destination, int32_t destinationStride);

// Deform and DeformIndexed differ only in the remap argument. PostStep gets no source, so it can
// only rework vertices already in the destination; GrannyReorderTangentTexCoords has the signature
// it needs.
struct granny_deformer_entry {
  int32_t DeformationType;
  deform_routine Deform;
  deform_indexed_routine DeformIndexed;
  deform_post_step PostStep;
  const granny_data_type_definition* SourceLayout;
  const granny_data_type_definition* DestLayout;
  int32_t TailCopyAllowed;
  int32_t TailMismatchAllowed;
  int32_t Reserved;
};

// TailDwords counts 4-byte units, so a tail of 3 is 12 bytes. Both deform routine types take these
// three values as their last arguments, in this order.
struct granny_deformer_tail {
  int32_t TailDwords;
  int32_t SourceStride;
  int32_t DestStride;
};

// Deriving from both parts lets one pointer convert to either, so a mesh deformer can serve as
// both the entry and the tail output of GrannyFindDeformer.
struct granny_mesh_deformer : granny_deformer_entry, granny_deformer_tail {};

granny_mesh_deformer* GrannyCreateMeshDeformer(const granny_data_type_definition* sourceLayout,
                                               const granny_data_type_definition* destinationLayout,
                                               int32_t deformationType, int32_t tailMode);
// No layout or stride is passed here: they come with the deformer, so both buffers must match the
// layouts it was created for.
void GrannyRunMeshDeformer(const granny_mesh_deformer* deformer, const int32_t* remap, const float* matrices,
                           int32_t vertexCount, const void* source, void* destination);
void GrannyReleaseMeshDeformer(granny_mesh_deformer* deformer);
bool GrannyFindDeformer(const granny_data_type_definition* sourceLayout,
                        const granny_data_type_definition* destinationLayout, int32_t deformationType,
                        bool permitDestIsPrefix, bool permitCommonPrefix, granny_deformer_entry* entry,
                        granny_deformer_tail* tail);
void GrannyAddDeformer(const granny_deformer_entry& entry);
void GrannyAddDeformers(int32_t count, const granny_deformer_entry* entries);
void GrannyRegisterBuiltInDeformers();
void GrannyReorderTangentTexCoords(int32_t count, void* destination, int32_t destinationStride);
int32_t DeformerRegistryCount();

// The plain destination layout the game skins into, and the skinned source layout of its meshes.
extern const granny_data_type_definition PlainVertexLayout[];
extern const granny_data_type_definition SkinnedVertexLayout[];

}  // namespace animation

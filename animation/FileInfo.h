// The records of a file's object tree, their built-in type descriptions and the root accessor.
#pragma once

#include "animation/File.h"
#include "animation/Transform.h"

namespace animation {

#pragma pack(push, 1)
// The records down to the pack pop have no padding, so field order and width are the layout
// itself: inserting or reordering a field shifts everything after it. Here the 8-byte name pointer
// and three 4-byte integers put UnitsPerMeter at offset 20. A record's type description,
// GrannyArtToolInfoType for this one, has to change together with it.
struct granny_art_tool_info {
  char* FromArtToolName;
  int32_t ArtToolMajorRevision;
  int32_t ArtToolMinorRevision;
  int32_t ArtToolPointerSize;
  float UnitsPerMeter;
  float Origin[3];
  float RightVector[3];
  float UpVector[3];
  float BackVector[3];
  granny_variant ExtendedData;
};

struct granny_exporter_info {
  char* ExporterName;
  int32_t ExporterMajorRevision;
  int32_t ExporterMinorRevision;
  int32_t ExporterCustomization;
  int32_t ExporterBuildNumber;
  granny_variant ExtendedData;
};

// The two arrays are read in parallel: component i takes BitsForComponent[i] bits starting at bit
// ShiftForComponent[i]. A shift of 8 with 8 bits means (pixel >> 8) & 0xFF.
struct granny_pixel_layout {
  int32_t BytesPerPixel;
  int32_t ShiftForComponent[4];
  int32_t BitsForComponent[4];
};

// PixelByteCount bounds PixelBytes. Rows lie Stride bytes apart, which need not equal the width
// times BytesPerPixel.
struct granny_texture_mip_level {
  int32_t Stride;
  int32_t PixelByteCount;
  uint8_t* PixelBytes;
};

struct granny_texture_image {
  int32_t MIPLevelCount;
  granny_texture_mip_level* MIPLevels;
};

// Layout is stored inline, not behind a pointer: 28 bytes before it, 36 of its own and 28 after it
// give the 92 bytes asserted below.
struct granny_texture {
  char* FromFileName;
  int32_t TextureType;
  int32_t Width;
  int32_t Height;
  int32_t Encoding;
  int32_t SubFormat;
  granny_pixel_layout Layout;
  int32_t ImageCount;
  granny_texture_image* Images;
  granny_variant ExtendedData;
};

// Declared ahead because the two records refer to each other: a material has an array of maps and
// each map points to a material. These links can share a material or form a loop, so code that
// follows them needs its own way to stop.
struct granny_material;
struct granny_material_map {
  char* Usage;
  granny_material* Map;
};

struct granny_material {
  char* Name;
  int32_t MapCount;
  granny_material_map* Maps;
  granny_texture* Texture;
  granny_variant ExtendedData;
};

struct granny_bone {
  char* Name;
  // Index into the Bones array of the same skeleton, with -1 for a root. It is not a pointer, so
  // reordering bones means renumbering it.
  int32_t ParentIndex;
  granny_transform LocalTransform;
  float InverseWorld4x4[4][4];
  // GrannyFinishPoseAccumulation compares this with the allowed error: the further it lies below
  // that error, the more the bone is pulled to its rest transform.
  float LODError;
  granny_variant ExtendedData;
};

struct granny_skeleton {
  char* Name;
  int32_t BoneCount;
  granny_bone* Bones;
  // Zero switches off the level-of-detail fade for the whole skeleton, whatever error the caller
  // allows.
  int32_t LODType;
  granny_variant ExtendedData;
};

struct granny_vertex_annotation_set {
  char* Name;
  granny_variant_array VertexAnnotations;
  // An integer used as a flag for the direction of the index array: from vertex to annotation when
  // nonzero, otherwise from annotation to vertex.
  int32_t IndicesMapFromVertexToAnnotation;
  int32_t VertexAnnotationIndexCount;
  int32_t* VertexAnnotationIndices;
};

struct granny_vertex_data {
  // A typed array, so the vertex layout comes from its type description and no C++ struct here
  // fixes the size of a vertex.
  granny_variant_array Vertices;
  int32_t VertexComponentNameCount;
  char** VertexComponentNames;
  int32_t VertexAnnotationSetCount;
  granny_vertex_annotation_set* VertexAnnotationSets;
};

// TriFirst and TriCount count triangles, not indices. With TriFirst 10 and TriCount 4 the group
// covers indices 30 to 41.
struct granny_tri_material_group {
  int32_t MaterialIndex;
  int32_t TriFirst;
  int32_t TriCount;
};

struct granny_tri_annotation_set {
  char* Name;
  granny_variant_array TriAnnotations;
  int32_t IndicesMapFromTriToAnnotation;
  int32_t TriAnnotationIndexCount;
  int32_t* TriAnnotationIndices;
};

// Eleven pairs of a 4-byte count and an 8-byte pointer, which makes 132 bytes. Each count belongs
// to the pointer right after it. Triangle indices can be held in 32-bit or 16-bit form, so a
// reader has to look at both IndexCount and Index16Count.
struct granny_tri_topology {
  int32_t GroupCount;
  granny_tri_material_group* Groups;
  int32_t IndexCount;
  int32_t* Indices;
  int32_t Index16Count;
  uint16_t* Indices16;
  int32_t VertexToVertexCount;
  int32_t* VertexToVertexMap;
  int32_t VertexToTriangleCount;
  int32_t* VertexToTriangleMap;
  int32_t SideToNeighborCount;
  uint32_t* SideToNeighborMap;
  int32_t PolygonIndexStartCount;
  int32_t* PolygonIndexStarts;
  int32_t PolygonIndexCount;
  int32_t* PolygonIndices;
  int32_t BonesForTriangleCount;
  int32_t* BonesForTriangle;
  int32_t TriangleToBoneCount;
  int32_t* TriangleToBoneIndices;
  int32_t TriAnnotationSetCount;
  granny_tri_annotation_set* TriAnnotationSets;
};

struct granny_morph_target {
  char* ScalarName;
  granny_vertex_data* VertexData;
  int32_t DataIsDeltas;
};

// Wraps a single pointer, so an array of bindings is a run of records that each lead to a
// material, not an array of materials.
struct granny_material_binding {
  granny_material* Material;
};

// The bone is identified by name, not by index, so a mesh is not tied to one skeleton's bone
// order; using it takes a name lookup.
struct granny_bone_binding {
  char* BoneName;
  float OBBMin[3];
  float OBBMax[3];
  int32_t TriangleCount;
  int32_t* TriangleIndices;
};

struct granny_mesh {
  char* Name;
  granny_vertex_data* PrimaryVertexData;
  int32_t MorphTargetCount;
  granny_morph_target* MorphTargets;
  granny_tri_topology* PrimaryTopology;
  int32_t MaterialBindingCount;
  granny_material_binding* MaterialBindings;
  int32_t BoneBindingCount;
  granny_bone_binding* BoneBindings;
  granny_variant ExtendedData;
};

struct granny_model_mesh_binding {
  granny_mesh* Mesh;
};

struct granny_model {
  char* Name;
  granny_skeleton* Skeleton;
  granny_transform InitialPlacement;
  int32_t MeshBindingCount;
  granny_model_mesh_binding* MeshBindings;
  granny_variant ExtendedData;
};

// The curve's format is chosen by the type held in the variant, so one track record can carry
// differently encoded curves without changing size.
struct granny_curve2 {
  granny_variant CurveData;
};

struct granny_vector_track {
  char* Name;
  uint32_t TrackKey;
  int32_t Dimension;
  granny_curve2 ValueCurve;
};

// Orientation, position and scale/shear have separate curves, so each can have its own format and
// its own knots.
struct granny_transform_track {
  char* Name;
  int32_t Flags;
  granny_curve2 OrientationCurve;
  granny_curve2 PositionCurve;
  granny_curve2 ScaleShearCurve;
};

struct granny_text_track_entry {
  float TimeStamp;
  char* Text;
};

struct granny_text_track {
  char* Name;
  int32_t EntryCount;
  granny_text_track_entry* Entries;
};

struct granny_periodic_loop {
  float Radius;
  float dAngle;
  float dZ;
  float BasisX[3];
  float BasisY[3];
  float Axis[3];
};

// The four count and pointer pairs take 48 bytes, and InitialPlacement is embedded rather than
// pointed to. With the name, flags, loop data and variant this comes to the 164 bytes asserted
// below.
struct granny_track_group {
  char* Name;
  int32_t VectorTrackCount;
  granny_vector_track* VectorTracks;
  int32_t TransformTrackCount;
  granny_transform_track* TransformTracks;
  int32_t TransformLODErrorCount;
  float* TransformLODErrors;
  int32_t TextTrackCount;
  granny_text_track* TextTracks;
  granny_transform InitialPlacement;
  int32_t AccumulationFlags;
  float LoopTranslation[3];
  granny_periodic_loop* PeriodicLoop;
  granny_variant ExtendedData;
};

struct granny_animation {
  char* Name;
  float Duration;
  float TimeStep;
  float Oversampling;
  int32_t TrackGroupCount;
  // An array of pointers, unlike the tracks inside a group, which are stored as consecutive
  // records. Stepping through it needs one more dereference.
  granny_track_group** TrackGroups;
  int32_t DefaultLoopCount;
  int32_t Flags;
  granny_variant ExtendedData;
};

// The root of the tree. Its lists hold pointers to objects, so an object can be reached both from
// a list here and from another object, as a mesh can through Meshes and through a model's
// MeshBindings. Freeing or changing it through one path affects the other.
struct granny_file_info {
  granny_art_tool_info* ArtToolInfo;
  granny_exporter_info* ExporterInfo;
  char* FromFileName;
  int32_t TextureCount;
  granny_texture** Textures;
  int32_t MaterialCount;
  granny_material** Materials;
  int32_t SkeletonCount;
  granny_skeleton** Skeletons;
  int32_t VertexDataCount;
  granny_vertex_data** VertexDatas;
  int32_t TriTopologyCount;
  granny_tri_topology** TriTopologies;
  int32_t MeshCount;
  granny_mesh** Meshes;
  int32_t ModelCount;
  granny_model** Models;
  int32_t TrackGroupCount;
  granny_track_group** TrackGroups;
  int32_t AnimationCount;
  granny_animation** Animations;
  granny_variant ExtendedData;
};

struct granny_spu_transform_track {
  // Index into TrackNames of the owning track group, used in place of a name pointer.
  uint32_t FromNameIndex;
  uint32_t Flags;
  float AnimLODValue;
  granny_transform Transform;
  // The three curve offsets are byte positions inside CurveBytes of the owning track group, so
  // curve data can be moved as one block without patching the tracks.
  uint32_t PosCurveOffset;
  uint32_t OriCurveOffset;
  uint32_t SSCurveOffset;
  uint32_t BytesRequiredToSample;
};

struct granny_spu_track_group {
  char* Name;
  int32_t Flags;
  int32_t TrackNameCount;
  char** TrackNames;
  int32_t TransformTrackCount;
  granny_spu_transform_track* TransformTracks;
  // The extent of CurveBytes, and so the limit for the curve offsets kept in the tracks.
  int32_t CurveByteCount;
  uint8_t* CurveBytes;
};

struct granny_spu_animation {
  char* Name;
  float Duration;
  float TimeStep;
  float Oversampling;
  int32_t TrackGroupCount;
  granny_spu_track_group** TrackGroups;
};

struct granny_spu_animation_info {
  int32_t SPUAnimationCount;
  granny_spu_animation** SPUAnimations;
  granny_variant ExtendedData;
};
#pragma pack(pop)

// These checks stop the build when a field changes or the packing is lost. The root has three
// pointers (24 bytes), nine count and pointer pairs (108) and a variant (16), which is 148; with
// natural alignment it would be 184. They also require 8-byte pointers.
static_assert(sizeof(granny_file_info) == 148);
static_assert(sizeof(granny_bone) == 164);
static_assert(sizeof(granny_track_group) == 164);
static_assert(sizeof(granny_model) == 112);
static_assert(sizeof(granny_mesh) == 76);
static_assert(sizeof(granny_tri_topology) == 132);
static_assert(sizeof(granny_texture) == 92);

// The arrays are declared without a length, so sizeof cannot be used on them here; a walk over a
// description has to find its end from the entries themselves.
extern const granny_data_type_definition GrannyFileInfoType[];
extern const granny_data_type_definition GrannyArtToolInfoType[];
extern const granny_data_type_definition GrannyExporterInfoType[];
extern const granny_data_type_definition GrannyTextureType[];
extern const granny_data_type_definition GrannyPixelLayoutType[];
extern const granny_data_type_definition GrannyTextureImageType[];
extern const granny_data_type_definition GrannyTextureMIPLevelType[];
extern const granny_data_type_definition GrannyMaterialType[];
extern const granny_data_type_definition GrannyMaterialMapType[];
extern const granny_data_type_definition GrannySkeletonType[];
extern const granny_data_type_definition GrannyBoneType[];
extern const granny_data_type_definition GrannyVertexDataType[];
extern const granny_data_type_definition GrannyVertexAnnotationSetType[];
extern const granny_data_type_definition GrannyTriTopologyType[];
extern const granny_data_type_definition GrannyTriMaterialGroupType[];
extern const granny_data_type_definition GrannyTriAnnotationSetType[];
extern const granny_data_type_definition GrannyMeshType[];
extern const granny_data_type_definition GrannyMorphTargetType[];
extern const granny_data_type_definition GrannyMaterialBindingType[];
extern const granny_data_type_definition GrannyBoneBindingType[];
extern const granny_data_type_definition GrannyModelType[];
extern const granny_data_type_definition GrannyModelMeshBindingType[];
extern const granny_data_type_definition GrannyTrackGroupType[];
extern const granny_data_type_definition GrannyVectorTrackType[];
extern const granny_data_type_definition GrannyTransformTrackType[];
extern const granny_data_type_definition GrannyTextTrackType[];
extern const granny_data_type_definition GrannyTextTrackEntryType[];
extern const granny_data_type_definition GrannyPeriodicLoopType[];
extern const granny_data_type_definition GrannyAnimationType[];
extern const granny_data_type_definition GrannySPUAnimationInfoType[];
extern const granny_data_type_definition GrannySPUAnimationType[];
extern const granny_data_type_definition GrannySPUTrackGroupType[];
extern const granny_data_type_definition GrannySPUTransformTrackType[];
// Element types of arrays of plain values and of strings.
extern const granny_data_type_definition GrannyInt32Type[];
extern const granny_data_type_definition GrannyUInt32Type[];
extern const granny_data_type_definition GrannyInt16Type[];
extern const granny_data_type_definition GrannyUInt8Type[];
extern const granny_data_type_definition GrannyReal32Type[];
extern const granny_data_type_definition GrannyStringType[];

granny_file_info* GrannyGetFileInfoTree(granny_file* file);
void GrannyGetPeriodicLoopRotation(const granny_periodic_loop* loop, float seconds, float* out);
void GrannyGetPeriodicLoopTranslation(const granny_periodic_loop* loop, float seconds, float* out);
void ComputeSPUTrackSampleBytes(granny_spu_track_group* trackGroup);
bool GrannyTypeHasPointers(const granny_data_type_definition* type);
void* GrannyGetModFileInfo();
int32_t GrannyGetModFileInfoCompanion();

// Checks that an object tree described by a type lies in the file's loaded memory: objects, arrays,
// strings and the type descriptions the file carries. Trusted types are the runtime's own.
bool ValidateFileObjectTree(const granny_file* file, const granny_data_type_definition* type, const void* object,
                            bool typeIsTrusted);
bool ValidateFileTypeDefinition(const granny_file* file, const granny_data_type_definition* type);

}  // namespace animation

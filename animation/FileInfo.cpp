/*
 * Describes the layout of the file's object tree in static tables and turns a loaded file into a
 * usable granny_file_info tree. Each table lists the members of one struct, and tables point to
 * each other to form the whole graph below GrannyFileInfoType. GrannyGetFileInfoTree uses the
 * file's data in place when its type tag matches, and otherwise converts it with the type stored
 * in the file as source and these tables as target. The outcome is kept on the file in TreeState
 * and ConversionBuffer for later calls. The remaining functions compute periodic loop motion and
 * fill in the sample sizes of SPU tracks.
 */
#include "animation/FileInfo.h"

#include <cmath>
#include <cstring>

#include "animation/Convert.h"

namespace animation {

// Pastes the Granny prefix onto the member kind. The sub argument is the table of the nested or
// referenced type, or null when there is none. The width argument is the number of elements of a
// fixed array, such as 3 for a vector, with 0 used for a single value.
#define MEMBER(kind, name, sub, width) {Granny##kind, name, sub, width, {0, 0, 0}, 0}
// Terminates a table. The tables carry no member count, so code walking one relies on this entry
// to stop.
#define END_MEMBER {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}
// The sub type is null because the table cannot know it: a variant's type has to come with the
// data.
#define EXTENDED MEMBER(VariantReferenceMember, "ExtendedData", nullptr, 0)

// Single-member tables like this one let arrays of plain values use the same array member as
// arrays of structs, since that member names its element type by table.
const granny_data_type_definition GrannyInt32Type[] = {MEMBER(Int32Member, "Int32", nullptr, 0), END_MEMBER};
const granny_data_type_definition GrannyUInt32Type[] = {MEMBER(UInt32Member, "UInt32", nullptr, 0), END_MEMBER};
const granny_data_type_definition GrannyInt16Type[] = {MEMBER(Int16Member, "Int16", nullptr, 0), END_MEMBER};
const granny_data_type_definition GrannyUInt8Type[] = {MEMBER(UInt8Member, "UInt8", nullptr, 0), END_MEMBER};
const granny_data_type_definition GrannyReal32Type[] = {MEMBER(Real32Member, "Real32", nullptr, 0), END_MEMBER};
const granny_data_type_definition GrannyStringType[] = {MEMBER(StringMember, "String", nullptr, 0), END_MEMBER};

// Member order, kinds and widths have to mirror the C++ struct, because a file with the current
// tag is used in place through a plain cast. Swapping two entries here would make validation and
// conversion disagree with the code that reads the fields.
const granny_data_type_definition GrannyArtToolInfoType[] = {
    MEMBER(StringMember, "FromArtToolName", nullptr, 0), MEMBER(Int32Member, "ArtToolMajorRevision", nullptr, 0),
    MEMBER(Int32Member, "ArtToolMinorRevision", nullptr, 0), MEMBER(Int32Member, "ArtToolPointerSize", nullptr, 0),
    MEMBER(Real32Member, "UnitsPerMeter", nullptr, 0), MEMBER(Real32Member, "Origin", nullptr, 3),
    MEMBER(Real32Member, "RightVector", nullptr, 3), MEMBER(Real32Member, "UpVector", nullptr, 3),
    MEMBER(Real32Member, "BackVector", nullptr, 3), EXTENDED, END_MEMBER};

const granny_data_type_definition GrannyExporterInfoType[] = {
    MEMBER(StringMember, "ExporterName", nullptr, 0), MEMBER(Int32Member, "ExporterMajorRevision", nullptr, 0),
    MEMBER(Int32Member, "ExporterMinorRevision", nullptr, 0), MEMBER(Int32Member, "ExporterCustomization", nullptr, 0),
    MEMBER(Int32Member, "ExporterBuildNumber", nullptr, 0), EXTENDED, END_MEMBER};

// Nine 32-bit integers in a row: one for the pixel size, four shifts and four bit counts, 36 bytes
// in all. GrannyTextureType embeds them directly instead of pointing to them.
const granny_data_type_definition GrannyPixelLayoutType[] = {
    MEMBER(Int32Member, "BytesPerPixel", nullptr, 0), MEMBER(Int32Member, "ShiftForComponent", nullptr, 4),
    MEMBER(Int32Member, "BitsForComponent", nullptr, 4), END_MEMBER};

// A ReferenceToArrayMember is one entry here but two fields in the struct, a count and a pointer,
// like TransformTrackCount and TransformTracks used further down.
const granny_data_type_definition GrannyTextureMIPLevelType[] = {
    MEMBER(Int32Member, "Stride", nullptr, 0), MEMBER(ReferenceToArrayMember, "PixelBytes", GrannyUInt8Type, 0),
    END_MEMBER};

const granny_data_type_definition GrannyTextureImageType[] = {
    MEMBER(ReferenceToArrayMember, "MIPLevels", GrannyTextureMIPLevelType, 0), END_MEMBER};

// Pixels are reached through three nested arrays: images, then MIP levels, then bytes.
const granny_data_type_definition GrannyTextureType[] = {
    MEMBER(StringMember, "FromFileName", nullptr, 0), MEMBER(Int32Member, "TextureType", nullptr, 0),
    MEMBER(Int32Member, "Width", nullptr, 0), MEMBER(Int32Member, "Height", nullptr, 0),
    MEMBER(Int32Member, "Encoding", nullptr, 0), MEMBER(Int32Member, "SubFormat", nullptr, 0),
    MEMBER(InlineMember, "Layout", GrannyPixelLayoutType, 0),
    MEMBER(ReferenceToArrayMember, "Images", GrannyTextureImageType, 0), EXTENDED, END_MEMBER};

// Map points back to a material, so the two tables form a cycle. Code that follows the types
// rather than the data must not recurse through them without a stop.
const granny_data_type_definition GrannyMaterialMapType[] = {
    MEMBER(StringMember, "Usage", nullptr, 0), MEMBER(ReferenceMember, "Map", GrannyMaterialType, 0), END_MEMBER};

const granny_data_type_definition GrannyMaterialType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceToArrayMember, "Maps", GrannyMaterialMapType, 0),
    MEMBER(ReferenceMember, "Texture", GrannyTextureType, 0), EXTENDED, END_MEMBER};

// The parent is stored as an integer and not as a reference, so bones add no pointers to one
// another. InverseWorldTransform is a flat run of 16 floats.
const granny_data_type_definition GrannyBoneType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(Int32Member, "ParentIndex", nullptr, 0),
    MEMBER(TransformMember, "Transform", nullptr, 0), MEMBER(Real32Member, "InverseWorldTransform", nullptr, 16),
    MEMBER(Real32Member, "LODError", nullptr, 0), EXTENDED, END_MEMBER};

const granny_data_type_definition GrannySkeletonType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceToArrayMember, "Bones", GrannyBoneType, 0),
    MEMBER(Int32Member, "LODType", nullptr, 0), EXTENDED, END_MEMBER};

// The annotations are a variant array with a null sub type, so their element layout comes from the
// data and can differ from set to set.
const granny_data_type_definition GrannyVertexAnnotationSetType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceToVariantArrayMember, "VertexAnnotations", nullptr, 0),
    MEMBER(Int32Member, "IndicesMapFromVertexToAnnotation", nullptr, 0),
    MEMBER(ReferenceToArrayMember, "VertexAnnotationIndices", GrannyInt32Type, 0), END_MEMBER};

// The vertex format is not fixed here, since Vertices is a variant array. Readers have to consult
// the type that comes with the array before they touch a vertex.
const granny_data_type_definition GrannyVertexDataType[] = {
    MEMBER(ReferenceToVariantArrayMember, "Vertices", nullptr, 0),
    MEMBER(ReferenceToArrayMember, "VertexComponentNames", GrannyStringType, 0),
    MEMBER(ReferenceToArrayMember, "VertexAnnotationSets", GrannyVertexAnnotationSetType, 0), END_MEMBER};

const granny_data_type_definition GrannyTriMaterialGroupType[] = {
    MEMBER(Int32Member, "MaterialIndex", nullptr, 0), MEMBER(Int32Member, "TriFirst", nullptr, 0),
    MEMBER(Int32Member, "TriCount", nullptr, 0), END_MEMBER};

const granny_data_type_definition GrannyTriAnnotationSetType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceToVariantArrayMember, "TriAnnotations", nullptr, 0),
    MEMBER(Int32Member, "IndicesMapFromTriToAnnotation", nullptr, 0),
    MEMBER(ReferenceToArrayMember, "TriAnnotationIndices", GrannyInt32Type, 0), END_MEMBER};

// Indices and Indices16 are independent arrays of different element size, and nothing in the table
// says which one is filled, so readers have to look at both.
const granny_data_type_definition GrannyTriTopologyType[] = {
    MEMBER(ReferenceToArrayMember, "Groups", GrannyTriMaterialGroupType, 0),
    MEMBER(ReferenceToArrayMember, "Indices", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "Indices16", GrannyInt16Type, 0),
    MEMBER(ReferenceToArrayMember, "VertexToVertexMap", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "VertexToTriangleMap", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "SideToNeighborMap", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "PolygonIndexStarts", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "PolygonIndices", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "BonesForTriangle", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "TriangleToBoneIndices", GrannyInt32Type, 0),
    MEMBER(ReferenceToArrayMember, "TriAnnotationSets", GrannyTriAnnotationSetType, 0), END_MEMBER};

// Uses the same vertex data type as the mesh's primary vertices, so whatever handles one can
// handle the other.
const granny_data_type_definition GrannyMorphTargetType[] = {
    MEMBER(StringMember, "ScalarName", nullptr, 0), MEMBER(ReferenceMember, "VertexData", GrannyVertexDataType, 0),
    MEMBER(Int32Member, "DataIsDeltas", nullptr, 0), END_MEMBER};

// An array of these holds small records with one reference each. That is a different member kind
// from ArrayOfReferencesMember, which names the target type directly, so the two are not
// interchangeable in a table.
const granny_data_type_definition GrannyMaterialBindingType[] = {
    MEMBER(ReferenceMember, "Material", GrannyMaterialType, 0), END_MEMBER};

const granny_data_type_definition GrannyBoneBindingType[] = {
    MEMBER(StringMember, "BoneName", nullptr, 0), MEMBER(Real32Member, "OBBMin", nullptr, 3),
    MEMBER(Real32Member, "OBBMax", nullptr, 3), MEMBER(ReferenceToArrayMember, "TriangleIndices", GrannyInt32Type, 0),
    END_MEMBER};

const granny_data_type_definition GrannyMeshType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceMember, "PrimaryVertexData", GrannyVertexDataType, 0),
    MEMBER(ReferenceToArrayMember, "MorphTargets", GrannyMorphTargetType, 0),
    MEMBER(ReferenceMember, "PrimaryTopology", GrannyTriTopologyType, 0),
    MEMBER(ReferenceToArrayMember, "MaterialBindings", GrannyMaterialBindingType, 0),
    MEMBER(ReferenceToArrayMember, "BoneBindings", GrannyBoneBindingType, 0), EXTENDED, END_MEMBER};

const granny_data_type_definition GrannyModelMeshBindingType[] = {
    MEMBER(ReferenceMember, "Mesh", GrannyMeshType, 0), END_MEMBER};

const granny_data_type_definition GrannyModelType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceMember, "Skeleton", GrannySkeletonType, 0),
    MEMBER(TransformMember, "InitialPlacement", nullptr, 0),
    MEMBER(ReferenceToArrayMember, "MeshBindings", GrannyModelMeshBindingType, 0), EXTENDED, END_MEMBER};

const granny_data_type_definition GrannyVectorTrackType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(UInt32Member, "TrackKey", nullptr, 0),
    MEMBER(Int32Member, "Dimension", nullptr, 0), MEMBER(InlineMember, "ValueCurve", GrannyCurve2Type, 0),
    END_MEMBER};

// The three curves are embedded in the track, orientation first, then position, then scale and
// shear. The SPU track below puts position before orientation, so code must not assume a common
// order.
const granny_data_type_definition GrannyTransformTrackType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(Int32Member, "Flags", nullptr, 0),
    MEMBER(InlineMember, "OrientationCurve", GrannyCurve2Type, 0),
    MEMBER(InlineMember, "PositionCurve", GrannyCurve2Type, 0),
    MEMBER(InlineMember, "ScaleShearCurve", GrannyCurve2Type, 0), END_MEMBER};

const granny_data_type_definition GrannyTextTrackEntryType[] = {
    MEMBER(Real32Member, "TimeStamp", nullptr, 0), MEMBER(StringMember, "Text", nullptr, 0), END_MEMBER};

const granny_data_type_definition GrannyTextTrackType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(ReferenceToArrayMember, "Entries", GrannyTextTrackEntryType, 0),
    END_MEMBER};

// Twelve floats, 48 bytes, which the two GrannyGetPeriodicLoop functions below turn into rotation
// and translation.
const granny_data_type_definition GrannyPeriodicLoopType[] = {
    MEMBER(Real32Member, "Radius", nullptr, 0), MEMBER(Real32Member, "dAngle", nullptr, 0),
    MEMBER(Real32Member, "dZ", nullptr, 0),     MEMBER(Real32Member, "BasisX", nullptr, 3),
    MEMBER(Real32Member, "BasisY", nullptr, 3), MEMBER(Real32Member, "Axis", nullptr, 3),
    END_MEMBER};

// TransformLODErrors is an array of its own beside TransformTracks, with its own count, and not a
// field of each track.
const granny_data_type_definition GrannyTrackGroupType[] = {
    MEMBER(StringMember, "Name", nullptr, 0),
    MEMBER(ReferenceToArrayMember, "VectorTracks", GrannyVectorTrackType, 0),
    MEMBER(ReferenceToArrayMember, "TransformTracks", GrannyTransformTrackType, 0),
    MEMBER(ReferenceToArrayMember, "TransformLODErrors", GrannyReal32Type, 0),
    MEMBER(ReferenceToArrayMember, "TextTracks", GrannyTextTrackType, 0),
    MEMBER(TransformMember, "InitialPlacement", nullptr, 0),
    MEMBER(Int32Member, "AccumulationFlags", nullptr, 0),
    MEMBER(Real32Member, "LoopTranslation", nullptr, 3),
    MEMBER(ReferenceMember, "PeriodicLoop", GrannyPeriodicLoopType, 0),
    EXTENDED,
    END_MEMBER};

const granny_data_type_definition GrannyAnimationType[] = {
    MEMBER(StringMember, "Name", nullptr, 0),       MEMBER(Real32Member, "Duration", nullptr, 0),
    MEMBER(Real32Member, "TimeStep", nullptr, 0),   MEMBER(Real32Member, "Oversampling", nullptr, 0),
    MEMBER(ArrayOfReferencesMember, "TrackGroups", GrannyTrackGroupType, 0),
    MEMBER(Int32Member, "DefaultLoopCount", nullptr, 0), MEMBER(Int32Member, "Flags", nullptr, 0),
    EXTENDED,                                       END_MEMBER};

// The root of all tables above it that make up a normal file, used both to validate files with the
// current tag and as the target of conversion. If a layout reachable from here changed while
// GrannyCurrentTypeTag stayed the same, older files would skip conversion and be read with the new
// layout.
const granny_data_type_definition GrannyFileInfoType[] = {
    MEMBER(ReferenceMember, "ArtToolInfo", GrannyArtToolInfoType, 0),
    MEMBER(ReferenceMember, "ExporterInfo", GrannyExporterInfoType, 0),
    MEMBER(StringMember, "FromFileName", nullptr, 0),
    MEMBER(ArrayOfReferencesMember, "Textures", GrannyTextureType, 0),
    MEMBER(ArrayOfReferencesMember, "Materials", GrannyMaterialType, 0),
    MEMBER(ArrayOfReferencesMember, "Skeletons", GrannySkeletonType, 0),
    MEMBER(ArrayOfReferencesMember, "VertexDatas", GrannyVertexDataType, 0),
    MEMBER(ArrayOfReferencesMember, "TriTopologies", GrannyTriTopologyType, 0),
    MEMBER(ArrayOfReferencesMember, "Meshes", GrannyMeshType, 0),
    MEMBER(ArrayOfReferencesMember, "Models", GrannyModelType, 0),
    MEMBER(ArrayOfReferencesMember, "TrackGroups", GrannyTrackGroupType, 0),
    MEMBER(ArrayOfReferencesMember, "Animations", GrannyAnimationType, 0),
    EXTENDED,
    END_MEMBER};

// Curves are given as 32-bit offsets instead of pointers, with 0xFFFFFFFF meaning that the track
// lacks that curve. BytesRequiredToSample is derived from them by ComputeSPUTrackSampleBytes.
const granny_data_type_definition GrannySPUTransformTrackType[] = {
    MEMBER(UInt32Member, "FromNameIndex", nullptr, 0), MEMBER(UInt32Member, "Flags", nullptr, 0),
    MEMBER(Real32Member, "AnimLODValue", nullptr, 0), MEMBER(TransformMember, "Transform", nullptr, 0),
    MEMBER(UInt32Member, "PosCurveOffset", nullptr, 0), MEMBER(UInt32Member, "OriCurveOffset", nullptr, 0),
    MEMBER(UInt32Member, "SSCurveOffset", nullptr, 0), MEMBER(UInt32Member, "BytesRequiredToSample", nullptr, 0),
    END_MEMBER};

// All curves of the group share the one CurveBytes block.
const granny_data_type_definition GrannySPUTrackGroupType[] = {
    MEMBER(StringMember, "Name", nullptr, 0), MEMBER(Int32Member, "Flags", nullptr, 0),
    MEMBER(ReferenceToArrayMember, "TrackNames", GrannyStringType, 0),
    MEMBER(ReferenceToArrayMember, "TransformTracks", GrannySPUTransformTrackType, 0),
    MEMBER(ReferenceToArrayMember, "CurveBytes", GrannyUInt8Type, 0), END_MEMBER};

// Starts with the same four members as GrannyAnimationType but has no loop count, flags or
// extended data, so the two structs cannot stand in for each other.
const granny_data_type_definition GrannySPUAnimationType[] = {
    MEMBER(StringMember, "Name", nullptr, 0),     MEMBER(Real32Member, "Duration", nullptr, 0),
    MEMBER(Real32Member, "TimeStep", nullptr, 0), MEMBER(Real32Member, "Oversampling", nullptr, 0),
    MEMBER(ArrayOfReferencesMember, "TrackGroups", GrannySPUTrackGroupType, 0), END_MEMBER};

// A separate root: these animations are not reachable from GrannyFileInfoType.
const granny_data_type_definition GrannySPUAnimationInfoType[] = {
    MEMBER(ArrayOfReferencesMember, "SPUAnimations", GrannySPUAnimationType, 0), EXTENDED, END_MEMBER};

// Returns null on failure. The result is tied to the file, since it points either into the file's
// sections or to the ConversionBuffer stored on it. TreeState is 0 before any check, 1 once the
// tree has passed in place, and -1 once it has been refused.
granny_file_info* GrannyGetFileInfoTree(granny_file* file) {
  if (!file) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return nullptr;
  }
  // A tree converted earlier is returned first, so conversion and its warning are not repeated.
  // TreeState cannot tell this case, because a successful conversion leaves it unchanged.
  if (file->ConversionBuffer) return static_cast<granny_file_info*>(file->ConversionBuffer);
  // A file refused before fails again at once, without a second log entry.
  if (file->TreeState < 0) return nullptr;
  const granny_data_type_definition* rootType = nullptr;
  void* root = nullptr;
  GrannyGetFileRoot(file, &rootType, &root);
  if (!root) {
    ANIM_ERROR(FileReadingLogMessage, "File has no root object");
    file->TreeState = -1;
    return nullptr;
  }
  // With equal tags the data already has the layout of the structs compiled in, so the file's own
  // rootType is not needed and nothing is copied.
  if (file->Header->TypeTag == GrannyCurrentTypeTag) {
    if (file->TreeState == 0) {
      // The check runs before the caller can follow a pointer in the tree, and only while
      // TreeState is 0, so repeated calls do not walk the tree again.
      file->TreeState = ValidateFileObjectTree(file, GrannyFileInfoType, root, true) ? 1 : -1;
      if (file->TreeState < 0) {
        ANIM_ERROR(FileReadingLogMessage, "File's object tree does not lie within its sections");
        return nullptr;
      }
    }
    return static_cast<granny_file_info*>(root);
  }
  ANIM_WARNING(FileReadingLogMessage,
               "File has run-time type tag of 0x%x, which doesn't match this version of Granny (0x%x).  Automatic "
               "conversion will be attempted.\n -- Consider using 'preprocessor TouchVersion' to remove this "
               "conversion step",
               file->Header->TypeTag, GrannyCurrentTypeTag);
  // The order matters: the object tree is walked as rootType directs, and here rootType comes from
  // the file itself, so the definition has to pass before it can guide the second check.
  if (!rootType || !ValidateFileTypeDefinition(file, rootType) ||
      !ValidateFileObjectTree(file, rootType, root, false)) {
    ANIM_ERROR(FileReadingLogMessage, "File's object tree does not lie within its sections");
    file->TreeState = -1;
    return nullptr;
  }
  // Converting repeats shared arrays for every referrer; a tree far larger than the file is refused.
  uint64_t loaded = 0;
  // Sections without memory add nothing, so the limit follows the data actually loaded and not the
  // totals in the header.
  for (int32_t i = 0; i < file->SectionCount; ++i)
    if (file->Sections[i]) loaded += GrannyGetFileSectionArray(file->Header)[i].ExpandedDataSize;
  int64_t size = 0;
  // The limit is 16 times the loaded bytes plus 1 MiB. With 100000 bytes loaded that is 1600000 +
  // 1048576 = 2648576 bytes. The fixed part leaves small files room to grow when converted.
  void* converted = ConvertTreeWithin(rootType, root, GrannyFileInfoType, &size,
                                      static_cast<int64_t>(16 * loaded + (1u << 20)));
  // TreeState is left as it was here, so a later call goes through validation and conversion
  // again.
  if (!converted) return nullptr;
  // Storing the pointer is what makes the early return at the top work on the next call.
  file->ConversionBuffer = converted;
  file->ConversionBufferSize = static_cast<uint64_t>(size);
  return static_cast<granny_file_info*>(converted);
}

// Writes three floats, the axis scaled by the angle turned so far. The angle is not wrapped to one
// turn, so it keeps growing with time. With dAngle 0.5, 4 seconds and axis (0, 0, 1) the result is
// (0, 0, 2).
void GrannyGetPeriodicLoopRotation(const granny_periodic_loop* loop, float seconds, float* out) {
  float angle = loop->dAngle * seconds;
  for (int i = 0; i < 3; ++i) out[i] = loop->Axis[i] * angle;
}

// Gives the displacement since time zero along a helix: a circular part in the plane of BasisX and
// BasisY plus a steady advance along Axis.
void GrannyGetPeriodicLoopTranslation(const granny_periodic_loop* loop, float seconds, float* out) {
  // The same angle as in GrannyGetPeriodicLoopRotation, in radians as std::cos expects. The two
  // must agree, or turning and moving would drift apart.
  float a = loop->dAngle * seconds;
  // Subtracting 1 measures from the starting point on the circle rather than from its centre, so
  // the displacement is zero at time zero. With Radius 2 after half a turn, c is 2 * (-1 - 1) = -4
  // and s is about 0: the far side of the circle, one diameter away.
  float c = loop->Radius * (std::cos(a) - 1.0f), s = loop->Radius * std::sin(a);
  // dZ is a rate per second like dAngle, so a dZ of 0.5 over 4 seconds advances 2 units along
  // Axis.
  for (int i = 0; i < 3; ++i) out[i] = loop->Axis[i] * (loop->dZ * seconds) + loop->BasisX[i] * c + loop->BasisY[i] * s;
}

// Sets each track's size to the distance from its first curve byte to that of the next track that
// has curves. This needs the curve bytes stored in track order, with a track's first present
// curve, in the order position, orientation, scale and shear, at its lowest offset. The
// subtraction is unsigned, so offsets out of order would wrap to huge sizes.
void ComputeSPUTrackSampleBytes(granny_spu_track_group* group) {
  for (int32_t i = 0; i < group->TransformTrackCount; ++i) {
    granny_spu_transform_track& t = group->TransformTracks[i];
    // The first pass borrows the result field to hold the start offset. If position and
    // orientation are both absent, SSCurveOffset is taken even when it is 0xFFFFFFFF, so that
    // value then marks a track with no curves at all.
    t.BytesRequiredToSample = t.PosCurveOffset != 0xFFFFFFFFu   ? t.PosCurveOffset
                              : t.OriCurveOffset != 0xFFFFFFFFu ? t.OriCurveOffset
                                                                : t.SSCurveOffset;
  }
  // The last track with curves has no successor, so its data runs to the end of the block.
  uint32_t nextStart = static_cast<uint32_t>(group->CurveByteCount);
  // Runs backwards because a size depends on the start of a later track. With 100 curve bytes and
  // starts 0, none and 40, the last track gets 100 - 40 = 60, the middle one 0 and the first 40 -
  // 0 = 40.
  for (int32_t i = group->TransformTrackCount - 1; i >= 0; --i) {
    granny_spu_transform_track& t = group->TransformTracks[i];
    // nextStart stays untouched here, so the track before this one still measures up to the next
    // track that has data.
    if (t.BytesRequiredToSample == 0xFFFFFFFFu) {
      t.BytesRequiredToSample = 0;
    } else {
      // The start has to be saved first, because the next line overwrites the field that holds it,
      // and the preceding track needs it as its end.
      uint32_t start = t.BytesRequiredToSample;
      t.BytesRequiredToSample = nextStart - start;
      nextStart = start;
    }
  }
}

// The same rule the object-tree conversion uses to decide whether a type needs a pointer pass.
bool GrannyTypeHasPointers(const granny_data_type_definition* type) { return GrannyTypeHoldsReferences(type); }

// Logs an error and returns null on each call, so callers get no tree from here.
void* GrannyGetModFileInfo() {
  ANIM_ERROR(FileReadingLogMessage,
             "This version of granny not compiled for MOD support, invalid call to GetModFileInfo\n");
  return nullptr;
}

int32_t GrannyGetModFileInfoCompanion() { return 30; }

}  // namespace animation

/*
 * Deforms mesh vertices on the CPU: positions and directions go through blended bone matrices and
 * trailing words are copied. One template, Skin, is instantiated for several mixes of bone
 * influences and directions, and a registry pairs those routines with the vertex layouts they
 * accept. A lookup fills the registry on first use, takes the first entry that fits both layouts
 * and works out how many tail words to copy. A created deformer holds its own copy of that entry
 * and tail, so running it does not touch the registry.
 */
#include "animation/MeshDeformer.h"

#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace animation {

namespace {

// A row carries no offset: where a member lies follows from the sizes of the rows before it, so
// row order is part of the layout.
constexpr granny_data_type_definition Member(uint32_t kind, const char* name, int32_t width) {
  return {kind, name, nullptr, width, {0, 0, 0}, 0};
}
// Layouts are passed without a count, so each array needs this row at its end to stop the
// functions that walk it.
constexpr granny_data_type_definition End{GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};
// These macros stay defined to the end of the file, where the public layouts use them again. Until
// then P, N, T, B and UV cannot serve as names, not even as template parameters.
#define P Member(GrannyReal32Member, "Position", 3)
#define N Member(GrannyReal32Member, "Normal", 3)
#define T Member(GrannyReal32Member, "Tangent", 3)
#define B Member(GrannyReal32Member, "Binormal", 3)
#define UV Member(GrannyReal32Member, "TextureCoordinates0", 2)
#define W(n) Member(GrannyNormalUInt8Member, "BoneWeights", n)
#define I(n) Member(GrannyUInt8Member, "BoneIndices", n)
#define I1 Member(GrannyUInt32Member, "BoneIndices", 0)

// Bones are stored as one 32-bit index, or as weight bytes followed by index bytes. SourceI1N and
// SourceW2N both take 12 + 4 + 12 = 28 bytes, SourceW4N takes 12 + 4 + 4 + 12 = 32. Skin reads at
// fixed offsets, so position, bones, normal, tangent and binormal must keep this order.
const granny_data_type_definition SourceI1N[] = {P, I1, N, End};
const granny_data_type_definition SourceI1NT[] = {P, I1, N, T, End};
const granny_data_type_definition SourceI1NTB[] = {P, I1, N, T, B, End};
const granny_data_type_definition SourceW2N[] = {P, W(2), I(2), N, End};
const granny_data_type_definition SourceW2NT[] = {P, W(2), I(2), N, T, End};
const granny_data_type_definition SourceW2NTB[] = {P, W(2), I(2), N, T, B, End};
const granny_data_type_definition SourceW4N[] = {P, W(4), I(4), N, End};
const granny_data_type_definition SourceW4NT[] = {P, W(4), I(4), N, T, End};
const granny_data_type_definition SourceW4NTB[] = {P, W(4), I(4), N, T, B, End};
const granny_data_type_definition RigidN[] = {P, N, End};
const granny_data_type_definition RigidNT[] = {P, N, T, End};
const granny_data_type_definition RigidNTB[] = {P, N, T, B, End};
const granny_data_type_definition SourceW2UV[] = {P, W(2), I(2), UV, End};
const granny_data_type_definition DestUV[] = {P, UV, End};
const granny_data_type_definition DestNUVT[] = {P, N, UV, T, End};
// Source layouts the derived entries are found for.
const granny_data_type_definition ProbeI1[] = {
    P, I1, N, T, Member(GrannyReal32Member, "TextureCoordinates0", 3), End};
const granny_data_type_definition ProbeW2[] = {P, W(2), I(2), N, T, UV, End};
const granny_data_type_definition ProbeW4[] = {P, W(4), I(4), N, T, UV, End};
const granny_data_type_definition DestNTUV[] = {P, N, T, UV, End};

// Copies the words after the skinned members; the usual tail is one set of texture coordinates.
inline void CopyTail(const uint8_t* in, uint8_t* out, int32_t tailDwords, int32_t sourceHead,
                     int32_t destinationHead) {
  // The heads are byte offsets from the start of each vertex, and they differ because the
  // destination drops the bone members. A tail of 0 copies nothing.
  if (tailDwords == 2)
    StoreAt(out + destinationHead, LoadAt<uint64_t>(in + sourceHead));
  else
    for (int32_t w = 0; w < tailDwords; ++w)
      StoreAt(out + destinationHead + 4 * w, LoadAt<uint32_t>(in + sourceHead + 4 * w));
}

// Four lanes per matrix row: lanes 0-2 are the row's columns, lane 3 is carried along and never stored.
#if defined(__SSE2__)
using lanes = __m128;
// The unaligned load lets callers pass matrices at any float address.
inline lanes LoadLanes(const float* p) { return _mm_loadu_ps(p); }
inline lanes SplatLanes(float x) { return _mm_set1_ps(x); }
inline lanes ZeroLanes() { return _mm_setzero_ps(); }
inline lanes AddLanes(lanes a, lanes b) { return _mm_add_ps(a, b); }
inline lanes MultiplyLanes(lanes a, lanes b) { return _mm_mul_ps(a, b); }
// Writes exactly 12 bytes: lanes 0 and 1 together, then lane 2 after it is moved to the low place.
// A 16-byte store would spill into the next member, or past the buffer at the last vertex.
inline void StoreThree(uint8_t* out, lanes v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
  _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(v, v));
}
#else
// Does the same work lane by lane where SSE2 is absent. Skin is written once against both sets, so
// a helper changed here needs the same change in its twin above.
struct lanes {
  float V[4];
};
inline lanes LoadLanes(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline lanes SplatLanes(float x) { return {{x, x, x, x}}; }
inline lanes ZeroLanes() { return {{0, 0, 0, 0}}; }
inline lanes AddLanes(lanes a, lanes b) { return {{a.V[0] + b.V[0], a.V[1] + b.V[1], a.V[2] + b.V[2], a.V[3] + b.V[3]}}; }
inline lanes MultiplyLanes(lanes a, lanes b) {
  return {{a.V[0] * b.V[0], a.V[1] * b.V[1], a.V[2] * b.V[2], a.V[3] * b.V[3]}};
}
inline void StoreThree(uint8_t* out, lanes v) { std::memcpy(out, v.V, 12); }
#endif

inline lanes SplatAt(const uint8_t* at) { return SplatLanes(LoadAt<float>(at)); }

// One vertex: the blended matrix of its bones (rows 0-3), then the position and directions through it,
// then the tail words. Bones: 0 whole mesh on one bone, 1 one 32-bit index, 2 or 4 weighted. The sums
// are taken in the plain formula's order, so every lane width gives the same bits.
template <int Bones, int Directions, bool Remapped>
void Skin(int32_t count, const void* source, void* destination, const int32_t* remap, const float* matrices,
          int32_t tailDwords, int32_t sourceStride, int32_t destinationStride, int32_t sourceHead,
          int32_t destinationHead) {
  // Byte offset of the first direction: 12 without bone members, 16 for one index or for two
  // weights and two indices, 20 for four of each.
  constexpr int32_t Vectors = Bones == 0 ? 12 : Bones == 1 ? 16 : 12 + 2 * Bones;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  lanes fixed[4];
  if constexpr (Bones == 0) {
    // No bone is stored in the vertex, so matrix 0, or the one remap[0] names, serves the whole
    // run. It is loaded before the loop, even for a count of zero.
    const float* m = matrices + 16 * static_cast<int64_t>(Remapped ? remap[0] : 0);
    for (int r = 0; r < 4; ++r) fixed[r] = LoadLanes(m + 4 * r);
  }
  // About 1/255, which turns a weight byte of 255 into one. Weights are not normalized here: a
  // pair such as 128 and 127 has to add up to 255 in the source, or the blend also scales the
  // vertex.
  const lanes toUnit = SplatLanes(0.003921569f);
  for (int32_t v = 0; v < count; ++v, in += sourceStride, out += destinationStride) {
    lanes row[4];
    if constexpr (Bones == 0) {
      for (int r = 0; r < 4; ++r) row[r] = fixed[r];
    } else if constexpr (Bones == 1) {
      // The index is used as read, with no range check, so it must lie inside the remap table or,
      // without one, inside the matrix array.
      uint32_t index = LoadAt<uint32_t>(in + 12);
      const float* b =
          matrices + 16 * static_cast<int64_t>(Remapped ? remap[index] : static_cast<int32_t>(index));
      for (int r = 0; r < 4; ++r) row[r] = LoadLanes(b + 4 * r);
    } else {
      for (int r = 0; r < 4; ++r) row[r] = ZeroLanes();
      for (int k = 0; k < Bones; ++k) {
        lanes w = MultiplyLanes(SplatLanes(static_cast<float>(in[12 + k])), toUnit);
        // All weights come before the indices: with four influences, weight k is at byte 12 + k
        // and its index at 16 + k.
        int32_t index = in[12 + Bones + k];
        const float* b = matrices + 16 * static_cast<int64_t>(Remapped ? remap[index] : index);
        for (int r = 0; r < 4; ++r) row[r] = AddLanes(row[r], MultiplyLanes(w, LoadLanes(b + 4 * r)));
      }
    }
    // The position is a row vector: x, y and z scale rows 0 to 2, and the translation in row 3 is
    // added last.
    lanes o = AddLanes(MultiplyLanes(SplatAt(in), row[0]), MultiplyLanes(SplatAt(in + 4), row[1]));
    StoreThree(out, AddLanes(AddLanes(o, MultiplyLanes(SplatAt(in + 8), row[2])), row[3]));
    // Directions skip row 3, since a translation must not change them. They are not brought back
    // to unit length, so a matrix that scales also changes their length.
    for (int d = 0; d < Directions; ++d) {
      const uint8_t* x = in + Vectors + 12 * d;
      lanes n = AddLanes(MultiplyLanes(SplatAt(x), row[0]), MultiplyLanes(SplatAt(x + 4), row[1]));
      StoreThree(out + 12 + 12 * d, AddLanes(n, MultiplyLanes(SplatAt(x + 8), row[2])));
    }
    CopyTail(in, out, tailDwords, sourceHead, destinationHead);
  }
}

// Gives each Skin variant the two signatures that an entry stores. Deform can pass a null remap
// because its variant, compiled with Remapped false, never reads it.
template <int Bones, int Directions, int32_t SourceHead, int32_t DestinationHead>
struct routines {
  static void Deform(int32_t count, const void* source, void* destination, const float* matrices,
                     int32_t tail, int32_t sourceStride, int32_t destinationStride) {
    Skin<Bones, Directions, false>(count, source, destination, nullptr, matrices, tail, sourceStride,
                                   destinationStride, SourceHead, DestinationHead);
  }
  static void DeformIndexed(int32_t count, const void* source, void* destination, const int32_t* remap,
                            const float* matrices, int32_t tail, int32_t sourceStride,
                            int32_t destinationStride) {
    Skin<Bones, Directions, true>(count, source, destination, remap, matrices, tail, sourceStride,
                                  destinationStride, SourceHead, DestinationHead);
  }
};

// Nothing ties the template arguments to the layouts, so they have to be kept in step by hand:
// Bones and Directions pick the offsets Skin reads, and the heads say where the tail starts.
template <int Bones, int Directions, int32_t SourceHead, int32_t DestinationHead>
constexpr granny_deformer_entry Entry(int32_t type, const granny_data_type_definition* source,
                                      const granny_data_type_definition* destination) {
  using r = routines<Bones, Directions, SourceHead, DestinationHead>;
  return {type, r::Deform, r::DeformIndexed, nullptr, source, destination, 1, 1, 0};
}

// The type number is one more than the count of directions the routine writes. In Entry<4, 2, 44,
// 36> the source head is 12 + 4 + 4 + 12 + 12 = 44 bytes and the destination head is 12 + 12 + 12
// = 36.
const granny_deformer_entry BuiltIn[] = {
    Entry<1, 1, 28, 24>(2, SourceI1N, RigidN),     Entry<1, 2, 40, 36>(3, SourceI1NT, RigidNT),
    Entry<1, 3, 52, 48>(4, SourceI1NTB, RigidNTB), Entry<2, 1, 28, 24>(2, SourceW2N, RigidN),
    Entry<2, 2, 40, 36>(3, SourceW2NT, RigidNT),   Entry<2, 3, 52, 48>(4, SourceW2NTB, RigidNTB),
    Entry<4, 1, 32, 24>(2, SourceW4N, RigidN),     Entry<4, 2, 44, 36>(3, SourceW4NT, RigidNT),
    Entry<4, 3, 56, 48>(4, SourceW4NTB, RigidNTB), Entry<0, 1, 24, 24>(2, RigidN, RigidN),
    Entry<0, 2, 36, 36>(3, RigidNT, RigidNT),      Entry<0, 3, 48, 48>(4, RigidNTB, RigidNTB),
    Entry<2, 0, 24, 20>(1, SourceW2UV, DestUV),
};

// Entries fill this array from the front and are not removed. Their order matters, because a
// search stops at the first one that fits.
constexpr int32_t RegistryCapacity = 64;
granny_deformer_entry g_registry[RegistryCapacity];
int32_t g_registryCount = 0;
std::once_flag g_registryOnce;

void FillRegistry() {
  // Workers may make the first deformer: the registry fills exactly once.
  std::call_once(g_registryOnce, [] { GrannyRegisterBuiltInDeformers(); });
}

bool FindIn(const granny_data_type_definition* source, const granny_data_type_definition* destination,
            int32_t type, bool permitPrefix, bool permitCommon, granny_deformer_entry* found,
            granny_deformer_tail* tail) {
  // Strides come from the caller's full layouts, not from the entry, so they span the tail as
  // well. They are written even if the search then fails.
  tail->SourceStride = GrannyTypeStorageSize(source);
  tail->DestStride = GrannyTypeStorageSize(destination);
  for (int32_t i = 0; i < g_registryCount; ++i) {
    const granny_deformer_entry& e = g_registry[i];
    if (e.DeformationType != type) continue;
    // Without tail copying both layouts must match the entry completely, not just at their start.
    if (!e.TailCopyAllowed) {
      if (GrannyTypesMatchStructurally(source, e.SourceLayout) &&
          GrannyTypesMatchStructurally(destination, e.DestLayout)) {
        *found = e;
        tail->TailDwords = 0;
        return true;
      }
      continue;
    }
    // Both layouts must begin with the entry's own; what remains on either side is the tail.
    const granny_data_type_definition* sourceTail = GrannyMatchTypePrefix(source, e.SourceLayout, false);
    const granny_data_type_definition* destinationTail =
        GrannyMatchTypePrefix(destination, e.DestLayout, false);
    if (!sourceTail || !destinationTail) continue;
    int32_t sourceSize = GrannyTypeStorageSize(sourceTail),
            destinationSize = GrannyTypeStorageSize(destinationTail);
    // Equal tails are copied as raw words. P, W(4), I(4), N, T, UV into P, N, T, UV leaves 8 bytes
    // on each side: 2 words, with strides 52 and 44. A size that is not a multiple of 4 cannot be
    // given in words, so the entry is passed over. Equal size with different members draws a
    // warning, and the entry is still used.
    if (sourceSize == destinationSize) {
      if (sourceSize % 4 != 0) continue;
      if (!GrannyTypesMatchStructurally(sourceTail, destinationTail))
        ANIM_WARNING(DeformerLogMessage,
                     "Using deformer whose tail copy size matches, but whose layout may not be correct.");
      *found = e;
      tail->TailDwords = sourceSize / 4;
      return true;
    }
    if (!e.TailMismatchAllowed || !(permitPrefix || permitCommon)) continue;
    const granny_data_type_definition* rest =
        GrannyMatchTypePrefix(sourceTail, destinationTail, permitCommon);
    // The tails share nothing at their start. The head is still deformed, and the destination's
    // tail bytes keep their old content.
    if (!rest) {
      *found = e;
      tail->TailDwords = 0;
      return true;
    }
    // Only the shared start of the tails is copied. A 12-byte source tail with 4 bytes left after
    // the match shares 8 bytes, which is 2 words.
    int32_t common = sourceSize - GrannyTypeStorageSize(rest);
    if (common % 4 != 0) continue;
    *found = e;
    tail->TailDwords = common / 4;
    return true;
  }
  return false;
}

}  // namespace

// PlainVertexLayout takes 32 bytes a vertex and SkinnedVertexLayout 40; the 8 extra bytes are the
// four weights and four indices.
const granny_data_type_definition PlainVertexLayout[] = {P, N, UV, End};
const granny_data_type_definition SkinnedVertexLayout[] = {P, W(4), I(4), N, UV, End};

// The entry is copied but its layout pointers are kept, so those arrays must live as long as the
// registry. No lock is taken, so additions must not overlap a search on another thread. Entries
// added before the first lookup come ahead of the built-in ones and win where both fit. A full
// registry reports the call and drops the entry.
void GrannyAddDeformer(const granny_deformer_entry& entry) {
  if (g_registryCount >= RegistryCapacity) {
    ANIM_PARAMETER_CHECK(DeformerLogMessage);
    return;
  }
  g_registry[g_registryCount++] = entry;
}

void GrannyAddDeformers(int32_t count, const granny_deformer_entry* entries) {
  for (int32_t i = 0; i < count; ++i) GrannyAddDeformer(entries[i]);
}

void GrannyRegisterBuiltInDeformers() {
  // Each call appends the table again, which is why lookups reach it through FillRegistry.
  GrannyAddDeformers(static_cast<int32_t>(sizeof(BuiltIn) / sizeof(BuiltIn[0])), BuiltIn);
  for (const granny_data_type_definition* probe : {ProbeI1, ProbeW2, ProbeW4}) {
    granny_deformer_entry found;
    granny_deformer_tail tail;
    // The search goes to FindIn directly: GrannyFindDeformer would enter call_once again on the
    // flag that is still running this function, and hang. The result is a copy, so changing it
    // leaves the registered entry alone.
    if (!FindIn(probe, DestNTUV, 3, false, false, &found, &tail)) continue;
    // Texture coordinates ahead of the tangent: the routine writes P, N, T and the post step moves T.
    found.DestLayout = DestNUVT;
    found.PostStep = GrannyReorderTangentTexCoords;
    found.TailCopyAllowed = 0;
    GrannyAddDeformer(found);
  }
}

// Fills first, so the count includes the built-in entries even before a lookup.
int32_t DeformerRegistryCount() {
  FillRegistry();
  return g_registryCount;
}

bool GrannyFindDeformer(const granny_data_type_definition* sourceLayout,
                        const granny_data_type_definition* destinationLayout, int32_t deformationType,
                        bool permitDestIsPrefix, bool permitCommonPrefix, granny_deformer_entry* entry,
                        granny_deformer_tail* tail) {
  FillRegistry();
  return FindIn(sourceLayout, destinationLayout, deformationType, permitDestIsPrefix, permitCommonPrefix,
                entry, tail);
}

// Any tail mode other than the two named here accepts only tails of equal size. Null means a
// missing layout, no fitting entry or a failed allocation, and the caller cannot tell which.
granny_mesh_deformer* GrannyCreateMeshDeformer(const granny_data_type_definition* sourceLayout,
                                               const granny_data_type_definition* destinationLayout,
                                               int32_t deformationType, int32_t tailMode) {
  granny_deformer_entry entry;
  granny_deformer_tail tail;
  if (!sourceLayout || !destinationLayout ||
      !GrannyFindDeformer(sourceLayout, destinationLayout, deformationType, tailMode == TailDestIsPrefix,
                          tailMode == TailCommonPrefix, &entry, &tail))
    return nullptr;
  auto* deformer = static_cast<granny_mesh_deformer*>(
      ANIM_ALLOCATE(4, sizeof(granny_mesh_deformer), GrannyAllocationInstance));
  if (!deformer) return nullptr;
  // The memory comes raw from the allocator with no constructor run, so both base parts are
  // assigned whole before the pointer leaves.
  static_cast<granny_deformer_entry&>(*deformer) = entry;
  static_cast<granny_deformer_tail&>(*deformer) = tail;
  return deformer;
}

// With a remap table, bone index i of a vertex picks matrix remap[i]: if remap[3] is 17, index 3
// reads from float 272 on. Without one the index picks the matrix directly.
void GrannyRunMeshDeformer(const granny_mesh_deformer* d, const int32_t* remap, const float* matrices,
                           int32_t vertexCount, const void* source, void* destination) {
  if (!d || vertexCount <= 0) return;
  if (remap)
    d->DeformIndexed(vertexCount, source, destination, remap, matrices, d->TailDwords, d->SourceStride,
                     d->DestStride);
  else
    d->Deform(vertexCount, source, destination, matrices, d->TailDwords, d->SourceStride, d->DestStride);
  // The post step rewrites finished vertices in the destination, so it can run only after the
  // routine has written them all.
  if (d->PostStep) d->PostStep(vertexCount, destination, d->DestStride);
}

void GrannyReleaseMeshDeformer(granny_mesh_deformer* deformer) { ANIM_FREE(deformer); }

// Moves the 12-byte tangent at byte 24 behind the 8 bytes that follow it, leaving texture
// coordinates at 24 and the tangent at 32. The stride must be at least 44. It has to run once per
// deformation, as a second pass would shuffle the words again.
void GrannyReorderTangentTexCoords(int32_t count, void* destination, int32_t stride) {
  if (!destination) {
    ANIM_PARAMETER_CHECK(DeformerLogMessage);
    return;
  }
  uint8_t* v = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i < count; ++i, v += stride) {
    uint32_t w[5];
    // All five words are read first, because the old and new places overlap.
    std::memcpy(w, v + 24, 20);
    const uint32_t reordered[5] = {w[3], w[4], w[0], w[1], w[2]};
    std::memcpy(v + 24, reordered, 20);
  }
}

}  // namespace animation

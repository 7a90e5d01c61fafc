// Mesh deformers against a plain reference, the deformer registry's choices, mesh bindings, index and
// half-float conversions, and skinning on several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "animation/Mesh.h"
#include "animation/MeshDeformer.h"
#include "animation/WorldPose.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Runs the mesh deformers over small vertex buffers and compares them with a double-precision
// reference, then covers index, half-float, morph target, binding and material calls with
// hand-made data. Vertex layouts are lists of the member constants below, closed by End; the
// parameterised test walks a layout once to fill random vertices and Reference walks the same
// layout to work out what the deformer should give. The other tests build their meshes and
// skeletons on the stack, so the library structures point into locals that must outlive the calls.
// A log capture is made before the calls whose messages it is asked for, and what a create call
// returns is released by the test that made it.
constexpr granny_data_type_definition Member(uint32_t kind, const char* name, int32_t width) {
  return {kind, name, nullptr, width, {0, 0, 0}, 0};
}
// Layouts are passed as bare pointers with no length, so this entry is what stops a walk; a list
// without it would be read past its end.
constexpr granny_data_type_definition End{GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};
// Three floats, 12 bytes. A member's offset is the sum of the sizes before it, so the order in a
// layout decides where each one lies.
const granny_data_type_definition P = Member(GrannyReal32Member, "Position", 3);
const granny_data_type_definition N = Member(GrannyReal32Member, "Normal", 3);
const granny_data_type_definition T = Member(GrannyReal32Member, "Tangent", 3);
const granny_data_type_definition B = Member(GrannyReal32Member, "Binormal", 3);
const granny_data_type_definition UV = Member(GrannyReal32Member, "TextureCoordinates0", 2);
const granny_data_type_definition UV1 = Member(GrannyReal32Member, "TextureCoordinates1", 2);
// Each weight byte stands for its value over 255. Two weights and two indices fill 4 bytes, which
// puts the normal of a two-bone vertex at byte 16; with W4 and I4 it is at byte 20.
const granny_data_type_definition W2 = Member(GrannyNormalUInt8Member, "BoneWeights", 2);
const granny_data_type_definition I2 = Member(GrannyUInt8Member, "BoneIndices", 2);
const granny_data_type_definition W4 = Member(GrannyNormalUInt8Member, "BoneWeights", 4);
const granny_data_type_definition I4 = Member(GrannyUInt8Member, "BoneIndices", 4);
// Width 0 means one plain value, not an empty member: it still takes 4 bytes, and the reference
// reads it as such.
const granny_data_type_definition I1 = Member(GrannyUInt32Member, "BoneIndices", 0);
// Four 16-bit values take 8 bytes, the same as UV's two floats. The tail size check below depends
// on that match.
const granny_data_type_definition Short4 = Member(GrannyInt16Member, "Extra", 4);

// Random bone matrices: rotation-free scales and shears are fine, skinning is linear.
std::vector<float> Matrices(int count, uint32_t seed) {
  // A fixed seed gives the same matrices on every run, so a failing vertex can be reproduced.
  // Matrix b starts at float 16 * b.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::vector<float> m(16 * static_cast<size_t>(count));
  for (float& x : m) x = value(random);
  return m;
}

// A plain reading of the skinning formula, member by member from the layouts.
struct reference_vertex {
  // Directions is indexed first by direction and then by x, y, z. Slots are filled in layout
  // order, so a tangent is slot 1 only because a normal comes before it.
  float Position[3], Directions[3][3];
};
// Blends whole matrices first and transforms once, which equals blending the transformed points
// because skinning is linear. The sums stay in double and are rounded to float only at the end, so
// the reference adds little error of its own to the comparison.
void Reference(const std::vector<granny_data_type_definition>& layout, const uint8_t* vertex,
               const float* matrices, const int32_t* remap, int bones, reference_vertex* out) {
  float p[3] = {}, d[3][3] = {};
  // These defaults serve layouts without weights or indices: full weight on index 0, which is
  // matrix 0 directly or remap[0] through a table.
  uint8_t weights[4] = {255, 0, 0, 0};
  uint32_t indices[4] = {0, 0, 0, 0};
  int directions = 0;
  const uint8_t* at = vertex;
  for (const granny_data_type_definition& m : layout) {
    if (m.Kind == GrannyEndMember) break;
    std::string name = m.Name;
    if (name == "Position") std::memcpy(p, at, 12);
    if (name == "Normal" || name == "Tangent" || name == "Binormal") std::memcpy(d[directions++], at, 12);
    if (name == "BoneWeights") std::memcpy(weights, at, m.Width);
    if (name == "BoneIndices") {
      if (m.Kind == GrannyUInt32Member) {
        std::memcpy(&indices[0], at, 4);
      } else {
        // Byte indices are widened one at a time, since a plain copy would pack four of them into
        // the first 32-bit slot.
        for (int k = 0; k < m.Width; ++k) indices[k] = at[k];
      }
    }
    // Every member moves the cursor, including ones the reference ignores such as texture
    // coordinates; otherwise the members after them would be read from the wrong place.
    at += GrannyMemberStorageSize(&m);
  }
  double blended[16] = {};
  // A whole mesh has 0 bones but still needs one pass, to pick up the single matrix that moves it.
  for (int k = 0; k < (bones == 0 ? 1 : bones); ++k) {
    // Weights are not normalised. Bytes 200, 55, 63 and 63 add up to 381, so the blended matrix is
    // scaled by about 1.49, translation included, and a deformer has to agree with that.
    double w = bones <= 1 ? 1.0 : weights[k] / 255.0;
    int32_t matrix = remap ? remap[indices[k]] : static_cast<int32_t>(indices[k]);
    for (int i = 0; i < 16; ++i) blended[i] += w * matrices[16 * matrix + i];
  }
  for (int c = 0; c < 3; ++c) {
    // Points are row vectors: x, y and z scale the matrix rows at 0, 4 and 8, and the translation
    // sits in elements 12 to 14.
    out->Position[c] = static_cast<float>(p[0] * blended[c] + p[1] * blended[4 + c] + p[2] * blended[8 + c] +
                                          blended[12 + c]);
    // Directions go through the same three rows without the translation. There is no inverse
    // transpose and no renormalising, so they may come out with any length.
    for (int v = 0; v < 3; ++v)
      out->Directions[v][c] =
          static_cast<float>(d[v][0] * blended[c] + d[v][1] * blended[4 + c] + d[v][2] * blended[8 + c]);
  }
}

// Bones and Directions steer only the reference and the comparison. The deformer is never told
// them; it is chosen from the two layouts and Type.
struct deformer_case {
  const char* Name;
  int32_t Type;
  std::vector<granny_data_type_definition> Source, Destination;
  int Bones;  // 0 whole mesh, 1 one index, 2 or 4 weighted
  int Directions;
};

class Deformers : public ::testing::TestWithParam<deformer_case> {};

// Each case skins the same random vertices twice, once with the vertex indices naming matrices
// directly and once through a remap table, and checks positions, directions and tail bytes vertex
// by vertex.
TEST_P(Deformers, MatchThePlainFormulaDirectAndRemapped) {
  const deformer_case& c = GetParam();
  granny_mesh_deformer* d =
      GrannyCreateMeshDeformer(c.Source.data(), c.Destination.data(), c.Type, TailDestIsPrefix);
  ASSERT_NE(d, nullptr);
  int32_t sourceStride = GrannyTypeStorageSize(c.Source.data());
  int32_t destinationStride = GrannyTypeStorageSize(c.Destination.data());
  // 37 is not a multiple of 2, 4 or 8, so a routine that works in blocks is left with a remainder
  // to handle too.
  const int32_t count = 37;
  std::mt19937 random(7);
  std::vector<uint8_t> source(static_cast<size_t>(sourceStride) * count);
  for (int32_t v = 0; v < count; ++v) {
    uint8_t* at = &source[static_cast<size_t>(v) * sourceStride];
    for (const granny_data_type_definition& m : c.Source) {
      if (m.Kind == GrannyEndMember) break;
      std::string name = m.Name;
      int32_t size = GrannyMemberStorageSize(&m);
      if (m.Kind == GrannyReal32Member) {
        for (int k = 0; k < size / 4; ++k) {
          // Gives steps of 0.002 from -2.0 to 1.998. Such small values keep the fixed tolerance of
          // 1e-4 meaningful.
          float x = static_cast<float>(random() % 2000) / 500.0f - 2.0f;
          std::memcpy(at + 4 * k, &x, 4);
        }
      } else if (name == "BoneWeights") {
        uint8_t first = static_cast<uint8_t>(random() % 256);
        at[0] = first;
        // The first two weights add up to 255, for example 200 and 55, so two-bone vertices get a
        // total weight of exactly 1.
        at[1] = static_cast<uint8_t>(255 - first);
        for (int k = 2; k < m.Width; ++k) at[k] = static_cast<uint8_t>(random() % 64);  // need not sum to 255
      } else if (name == "BoneIndices") {
        if (m.Kind == GrannyUInt32Member) {
          // Indices stay in 0 to 5 because the remap table has six entries; used directly they
          // also stay inside the twelve matrices.
          uint32_t index = random() % 6;
          std::memcpy(at, &index, 4);
        } else {
          for (int k = 0; k < m.Width; ++k) at[k] = static_cast<uint8_t>(random() % 6);
        }
      } else {
        for (int k = 0; k < size; ++k) at[k] = static_cast<uint8_t>(random());
      }
      at += size;
    }
  }
  std::vector<float> matrices = Matrices(12, 3);
  // A vertex index of 1 selects matrix 3 through this table, and the largest entry, 11, is the
  // last of the twelve matrices.
  const int32_t remap[6] = {11, 3, 7, 0, 5, 9};
  // The cast gives both list elements the same pointer type; a bare nullptr would leave the loop's
  // list without one.
  for (const int32_t* table : {static_cast<const int32_t*>(nullptr), remap}) {
    SCOPED_TRACE(table ? "remapped" : "direct");
    // A new buffer for each pass, filled with a marker byte, keeps results of the direct pass from
    // standing in for anything the remapped pass fails to write.
    std::vector<uint8_t> destination(static_cast<size_t>(destinationStride) * count, 0xCD);
    GrannyRunMeshDeformer(d, table, matrices.data(), count, source.data(), destination.data());
    for (int32_t v = 0; v < count; ++v) {
      reference_vertex expected;
      Reference(c.Source, &source[static_cast<size_t>(v) * sourceStride], matrices.data(), table, c.Bones,
                &expected);
      const uint8_t* out = &destination[static_cast<size_t>(v) * destinationStride];
      float got[3];
      // The vertices are raw bytes, so floats are copied out rather than read through a cast
      // pointer. This counts on the destination layout starting with the position.
      std::memcpy(got, out, 12);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], expected.Position[k], 1e-4f) << "vertex " << v;
      for (int dir = 0; dir < c.Directions; ++dir) {
        // Directions follow the position without gaps: direction 0 at byte 12, direction 1 at 24,
        // direction 2 at 36.
        std::memcpy(got, out + 12 + 12 * dir, 12);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], expected.Directions[dir][k], 1e-4f) << "vertex " << v;
      }
      // The tail words are copied unchanged.
      int32_t tail = 4 * d->TailDwords;
      const uint8_t* in = &source[static_cast<size_t>(v) * sourceStride];
      // Both tails are measured back from the end of the vertex. FourBonesNormal has strides 40
      // and 32 and a tail of 2 words, so source bytes 32 to 39 must equal output bytes 24 to 31.
      // With no tail, zero bytes are compared and the check holds.
      ASSERT_EQ(std::memcmp(out + destinationStride - tail, in + sourceStride - tail, tail), 0);
    }
  }
  GrannyReleaseMeshDeformer(d);
}

// In each row Type is one more than Directions, and the destination lists its directions right
// after the position, which the offsets in the test rely on. A new row has to keep to both.
const deformer_case Cases[] = {
    {"OneIndexNormal", 2, {P, I1, N, UV, End}, {P, N, UV, End}, 1, 1},
    {"OneIndexTangent", 3, {P, I1, N, T, End}, {P, N, T, End}, 1, 2},
    {"OneIndexBinormal", 4, {P, I1, N, T, B, UV, End}, {P, N, T, B, UV, End}, 1, 3},
    {"TwoBonesNormal", 2, {P, W2, I2, N, UV, End}, {P, N, UV, End}, 2, 1},
    {"TwoBonesTangent", 3, {P, W2, I2, N, T, End}, {P, N, T, End}, 2, 2},
    {"TwoBonesBinormal", 4, {P, W2, I2, N, T, B, End}, {P, N, T, B, End}, 2, 3},
    {"FourBonesNormal", 2, {P, W4, I4, N, UV, End}, {P, N, UV, End}, 4, 1},
    {"FourBonesTangent", 3, {P, W4, I4, N, T, UV, End}, {P, N, T, UV, End}, 4, 2},
    {"FourBonesBinormal", 4, {P, W4, I4, N, T, B, End}, {P, N, T, B, End}, 4, 3},
    {"WholeMeshNormal", 2, {P, N, UV, End}, {P, N, UV, End}, 0, 1},
    {"WholeMeshTangent", 3, {P, N, T, End}, {P, N, T, End}, 0, 2},
    {"WholeMeshBinormal", 4, {P, N, T, B, End}, {P, N, T, B, End}, 0, 3},
    {"TwoBonesPositionOnly", 1, {P, W2, I2, UV, End}, {P, UV, End}, 2, 0},
};
// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Routines, Deformers, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DeformerRegistry, TailRulesChooseTheEntryAndTheCopy) {
  struct row {
    const char* What;
    std::vector<granny_data_type_definition> Source, Destination;
    // TailMode 1 sets the first of the two tail flags handed to the search, 2 sets the second and
    // 0 clears both.
    int32_t Type, TailMode;
    bool Found;
    int32_t TailDwords;
  };
  // Tails are counted in 4-byte words after the last deformed member. UV is two floats, hence 2.
  // In the second row the source tail starts with a tangent and the destination tail with UV, so
  // an entry is still found but nothing is copied. The third and fourth rows have equal layouts
  // and differ only in the mode.
  const row rows[] = {
      {"texture coordinates copied", {P, W4, I4, N, UV, End}, {P, N, UV, End}, 2, 1, true, 2},
      {"tails that do not start alike copy nothing",
       {P, W4, I4, N, T, UV, End},
       {P, N, UV, End},
       2,
       1,
       true,
       0},
      {"the first of two coordinate sets", {P, W4, I4, N, UV, UV1, End}, {P, N, UV, End}, 2, 1, true, 2},
      {"different tails need a tail mode", {P, W4, I4, N, UV, UV1, End}, {P, N, UV, End}, 2, 0, false, 0},
      {"no such deformation type", {P, W4, I4, N, UV, End}, {P, N, UV, End}, 5, 1, false, 0},
      {"position not first", {UV, P, N, End}, {P, N, End}, 2, 1, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.What);
    granny_deformer_entry entry;
    granny_deformer_tail tail;
    // entry and tail are not initialised here, so tail is read only after a successful search. The
    // 0 in rows that expect no match is just a filler.
    bool found = GrannyFindDeformer(r.Source.data(), r.Destination.data(), r.Type, r.TailMode == 1,
                                    r.TailMode == 2, &entry, &tail);
    EXPECT_EQ(found, r.Found);
    if (found) {
      EXPECT_EQ(tail.TailDwords, r.TailDwords);
    }
  }
  // The total is pinned, so adding or removing a registry entry needs this number changed as well.
  EXPECT_EQ(DeformerRegistryCount(), 15);
  // Equal tail sizes of different kinds are taken with a warning and copied as raw words.
  const granny_data_type_definition source[] = {P, W4, I4, N, UV, End};
  const granny_data_type_definition destination[] = {P, N, Short4, End};
  // The warning is issued while the deformer is being created, so the capture has to be listening
  // by then.
  testing::log_capture log;
  granny_mesh_deformer* d = GrannyCreateMeshDeformer(source, destination, 2, TailMustMatch);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->TailDwords, 2);
  EXPECT_TRUE(
      log.Contains("Using deformer whose tail copy size matches, but whose layout may not be correct."));
  GrannyReleaseMeshDeformer(d);
}

TEST(DeformerRegistry, WeightsAndRemapEdgeCases) {
  const granny_data_type_definition layout[] = {P, W4, I4, N, End};
  const granny_data_type_definition destination[] = {P, N, End};
  granny_mesh_deformer* d = GrannyCreateMeshDeformer(layout, destination, 2, TailMustMatch);
  std::vector<float> matrices = Matrices(8, 5);
  // This struct is handed over as raw vertex bytes and must mirror the layout above: 12 + 4 + 4 +
  // 12 = 32 bytes without padding. Changing a field means changing the layout too.
  struct vertex {
    float Position[3];
    uint8_t Weights[4], Indices[4];
    float Normal[3];
  } v = {{1, 2, 3}, {255, 0, 0, 0}, {3, 1, 1, 1}, {0, 0, 1}};
  float out[6];
  GrannyRunMeshDeformer(d, nullptr, matrices.data(), 1, &v, out);
  // The whole weight of 255 lies on index 3, so the result is matrix 3 alone. The other three
  // slots name bone 1 with weight 0 and must add nothing.
  const float* m = &matrices[16 * 3];
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], 1 * m[c] + 2 * m[4 + c] + 3 * m[8 + c] + m[12 + c]);
  // Zero vertices: nothing written.
  float untouched[6] = {9, 9, 9, 9, 9, 9};
  GrannyRunMeshDeformer(d, nullptr, matrices.data(), 0, &v, untouched);
  EXPECT_EQ(untouched[0], 9.0f);
  GrannyReleaseMeshDeformer(d);
  // Whole mesh on one bone with the remap [7] uses matrix 7 for every vertex.
  const granny_data_type_definition rigid[] = {P, N, End};
  d = GrannyCreateMeshDeformer(rigid, rigid, 2, TailMustMatch);
  const int32_t remap[1] = {7};
  // Two vertices of six floats, position then normal. The second position is (0, 1, 0), so its x,
  // at result[6], is element 4 of the matrix plus the translation in element 12.
  float in[12] = {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1};
  float result[12];
  GrannyRunMeshDeformer(d, remap, matrices.data(), 2, in, result);
  EXPECT_FLOAT_EQ(result[6], matrices[16 * 7 + 4] + matrices[16 * 7 + 12]);
  GrannyReleaseMeshDeformer(d);
}

// The character manager skins meshes on worker threads: eight threads, one shared deformer, read-only
// source data, each its own output.
TEST(DeformerRegistry, ThreadsSkinDisjointInstances) {
  const granny_data_type_definition source[] = {P, W4, I4, N, UV, End};
  const granny_data_type_definition destination[] = {P, N, UV, End};
  std::vector<granny_mesh_deformer*> deformers(8);
  std::vector<std::thread> creators;
  // Creation runs in parallel as well. The vector already has its eight slots, so each thread
  // writes its own element and nothing is reallocated; t is captured by value because the loop
  // goes on changing it.
  for (int t = 0; t < 8; ++t)
    creators.emplace_back([&, t] { deformers[t] = GrannyCreateMeshDeformer(source, destination, 2, 1); });
  for (std::thread& t : creators) t.join();
  const int32_t count = 500;
  // A vertex is 12 + 4 + 4 + 12 + 8 = 40 bytes. The buffer starts at zero, so normals, texture
  // coordinates and the unused weights stay 0.
  std::vector<uint8_t> vertices(40 * count);
  for (int32_t v = 0; v < count; ++v) {
    float p[3] = {static_cast<float>(v), 1, 2};
    std::memcpy(&vertices[40 * v], p, 12);
    // Byte 12 is the first weight and byte 16 the first index, so each vertex follows one bone, v
    // % 4, in full.
    vertices[40 * v + 12] = 255;
    vertices[40 * v + 16] = static_cast<uint8_t>(v % 4);
  }
  // An output vertex is eight floats: three for the position, three for the normal, two for the
  // texture coordinates.
  std::vector<std::vector<float>> outputs(8, std::vector<float>(8 * count));
  std::vector<float> matrices = Matrices(4, 11);
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      // The table reverses the bones: vertex 0 has index 0 and uses matrix 3, vertex 1 uses matrix
      // 2.
      const int32_t remap[4] = {3, 2, 1, 0};
      for (int frame = 0; frame < 20; ++frame)
        GrannyRunMeshDeformer(deformers[0], remap, matrices.data(), count, vertices.data(),
                              outputs[t].data());
    });
  }
  for (std::thread& t : workers) t.join();
  // Exact equality is right here, with no tolerance: the same routine on the same input must give
  // the same bits on each thread.
  for (int t = 1; t < 8; ++t) EXPECT_EQ(outputs[t], outputs[0]);
  for (granny_mesh_deformer* d : deformers) {
    ASSERT_NE(d, nullptr);
    GrannyReleaseMeshDeformer(d);
  }
}

TEST(Meshes, IndicesWindingAndHalfFloats) {
  int32_t wide[3] = {70000, 1, 2};
  uint16_t narrow[3];
  // Narrowing from 4 to 2 bytes keeps the low 16 bits without clamping: 70000 - 65536 = 4464.
  GrannyConvertIndices(3, 4, wide, 2, narrow);
  EXPECT_EQ(narrow[0], static_cast<uint16_t>(70000 & 0xFFFF));
  testing::log_capture log;
  GrannyConvertIndices(3, 0, wide, 2, narrow);
  EXPECT_TRUE(log.Contains("Illegal value for FromBytesPerIndex (0)"));

  int32_t indices[6] = {0, 1, 2, 3, 4, 5};
  // A side is written as 4 * triangle + edge, with edges 0 to 2. The entry with all bits set names
  // no neighbour and must not be treated as a side to flip.
  uint32_t sides[6] = {4 * 1 + 0, 4 * 1 + 1, 0xFFFFFFFFu, 4 * 0 + 2, 4 * 0 + 0, 4 * 0 + 1};
  granny_tri_topology topology{};
  topology.IndexCount = 6;
  topology.Indices = indices;
  topology.SideToNeighborCount = 6;
  topology.SideToNeighborMap = sides;
  GrannyInvertTopologyWinding(&topology);
  EXPECT_EQ(indices[0], 2);
  // Triangle (0, 1, 2) becomes (2, 1, 0), so edges 0 and 1 trade places and edge 2 stays. The new
  // entry 0 comes from old entry 1, which was 4 * 1 + 1, and its own edge number flips too, giving
  // 4.
  EXPECT_EQ(sides[0], 4u * 1 + 0);  // flip(old side 1)
  // Inverting twice must restore everything, the entry without a neighbour included.
  GrannyInvertTopologyWinding(&topology);
  const int32_t original[6] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(indices, original, sizeof(original)), 0);
  EXPECT_EQ(sides[2], 0xFFFFFFFFu);
  EXPECT_EQ(sides[3], 4u * 0 + 2);

  struct half_case {
    float Value;
    uint16_t Half;
  };
  // 65504 is the largest finite half, and 65520, midway to 65536, already rounds to infinity. At
  // the small end 2^-24 is the least nonzero half; exactly half of it, 2^-25, rounds up to 1 and
  // not to the even 0, while 2^-26 gives 0.
  for (half_case h : {half_case{65520.0f, 0x7C00},
                      {65504.0f, 0x7BFF},
                      {std::ldexp(1.0f, -26), 0},
                      {std::ldexp(1.0f, -25), 1},
                      {std::ldexp(1.0f, -24), 1},
                      {-2.0f, 0xC000},
                      {1.0f, 0x3C00}}) {
    EXPECT_EQ(GrannyReal32ToReal16(h.Value), h.Half) << h.Value;
  }
  for (uint16_t half :
       {uint16_t{0x0001}, uint16_t{0x03FF}, uint16_t{0x3C00}, uint16_t{0xFBFF}, uint16_t{0x8000}}) {
    // Every half fits a float exactly, so going there and back must return the same bits. The
    // values include the smallest and largest subnormal, the lowest finite value and negative
    // zero, whose sign has to survive.
    float f;
    GrannyReal16ToReal32(half, &f);
    EXPECT_EQ(GrannyReal32ToReal16(f), half) << half;
  }
  float f;
  GrannyReal16ToReal32(0x7E01, &f);
  // A NaN never compares equal, even to itself, so only its being a NaN is checked.
  EXPECT_TRUE(std::isnan(f));
}

TEST(Meshes, MorphTargetVertices) {
  // Target 0 holds positions with normals; target 1 has no vertex data.
  const granny_data_type_definition layout[] = {P, N, End};
  const granny_data_type_definition positions[] = {P, End};
  float vertices[2][6] = {{1, 2, 3, 0, 0, 1}, {4, 5, 6, 0, 1, 0}};
  granny_vertex_data data{};
  data.Vertices = {layout, 2, vertices};
  // Value initialisation leaves the second target's VertexData null, which is the empty case
  // tested further down.
  granny_morph_target targets[2]{};
  targets[0].ScalarName = const_cast<char*>("Smile");
  targets[0].VertexData = &data;
  granny_mesh mesh{};
  mesh.Name = const_cast<char*>("Face");
  mesh.MorphTargetCount = 2;
  mesh.MorphTargets = targets;
  EXPECT_EQ(GrannyGetMeshMorphTargetTotal(&mesh), 2);
  EXPECT_EQ(GrannyGetMeshMorphVertexTotal(&mesh, 0), 2);
  EXPECT_EQ(GrannyGetMeshMorphVertexLayout(&mesh, 0), layout);
  EXPECT_EQ(GrannyGetMeshMorphVertexPointer(&mesh, 0), static_cast<void*>(vertices));
  float copied[2][3] = {};
  // The copy converts between layouts: normals are dropped, so the vertices lie three floats apart
  // instead of six, and copied[1] is the second position.
  GrannyCopyMeshMorphVertexData(&mesh, 0, positions, copied);
  EXPECT_EQ(copied[1][0], 4.0f);
  EXPECT_EQ(copied[1][2], 6.0f);

  testing::log_capture log;
  EXPECT_EQ(GrannyGetMeshMorphVertexTotal(&mesh, 1), 0);
  EXPECT_EQ(GrannyGetMeshMorphVertexLayout(&mesh, 1), nullptr);
  // Asking an empty target for its count or layout is no error and logs nothing. This has to be
  // checked before the copy below, which does log.
  EXPECT_TRUE(log.Messages().empty());
  GrannyCopyMeshMorphVertexData(&mesh, 1, positions, copied);
  EXPECT_TRUE(log.Contains("Mesh \"Face\" has no vertices."));
  // Out of range: the argument error, and for a copy the missing vertices as well.
  for (int32_t index : {-1, 2}) {
    // Clearing before each call ties the message to that call. The indices -1 and 2 lie just
    // outside the two targets.
    log.Clear();
    EXPECT_EQ(GrannyGetMeshMorphVertexPointer(&mesh, index), nullptr);
    EXPECT_TRUE(log.Contains("Parameter check failed"));
    log.Clear();
    GrannyCopyMeshMorphVertexData(&mesh, index, positions, copied);
    EXPECT_TRUE(log.Contains("Parameter check failed"));
    EXPECT_TRUE(log.Contains("Mesh \"Face\" has no vertices."));
  }
  // None of the failed copies touched the destination; it still holds the data of target 0.
  EXPECT_EQ(copied[1][0], 4.0f);
}

TEST(Meshes, BindingsAndMaterials) {
  granny_bone bones[2]{};
  bones[0].Name = const_cast<char*>("Root");
  bones[0].ParentIndex = -1;
  bones[1].Name = const_cast<char*>("Arm");
  bones[1].ParentIndex = 0;
  granny_skeleton skeleton{nullptr, 2, bones, 0, {}};
  granny_bone_binding boneBindings[2]{};
  boneBindings[0].BoneName = const_cast<char*>("Arm");
  boneBindings[1].BoneName = const_cast<char*>("Tail");
  granny_mesh mesh{};
  mesh.Name = const_cast<char*>("Body");
  mesh.BoneBindingCount = 2;
  mesh.BoneBindings = boneBindings;
  testing::log_capture log;
  // The same skeleton serves as source and target, so the binding does not count as transferred.
  granny_mesh_binding* binding = GrannyCreateMeshBinding(&mesh, &skeleton, &skeleton);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(GrannyGetMeshBindingToBoneIndexArray(binding)[0], 1);
  EXPECT_EQ(GrannyGetMeshBindingToBoneIndexArray(binding)[1], 0);  // missing: bone 0
  EXPECT_TRUE(log.Contains("NewMeshBinding: Unable to find bone: 'Tail' in the ToSkeleton"));
  EXPECT_FALSE(GrannyIsMeshBindingTransferred(binding));
  EXPECT_FALSE(GrannyIsMeshRigid(&mesh));
  GrannyReleaseMeshBinding(binding);
  EXPECT_EQ(GrannyGetMeshVertexTotal(&mesh), 0);
  GrannyCopyMeshIndexData(&mesh, 2, nullptr);
  EXPECT_TRUE(log.Contains("Mesh \"Body\" has no indices."));

  // Maps that point at each other without a texture end, with nothing found.
  granny_texture texture{};
  granny_material a{}, b{}, textured{};
  granny_material_map toB{const_cast<char*>("Diffuse Color"), &b}, toA{const_cast<char*>("Opacity"), &a};
  // Material a leads to b and b back to a, so a search that followed maps without a limit would
  // never return.
  a.MapCount = 1;
  a.Maps = &toB;
  b.MapCount = 1;
  b.Maps = &toA;
  EXPECT_EQ(FindMaterialTexture(&a), nullptr);
  EXPECT_EQ(GrannyGetMaterialTextureByUsage(&a, 2), nullptr);
  textured.Texture = &texture;
  granny_material_map maps[2] = {{const_cast<char*>("opacity"), &textured},
                                 {const_cast<char*>("Streufarben"), &textured}};
  granny_material material{};
  material.MapCount = 2;
  material.Maps = maps;
  // Both maps lead to the same texture, so these checks tell found from not found, not one map
  // from the other.
  EXPECT_EQ(GrannyGetMaterialTextureByUsage(&material, 2), &texture);
  EXPECT_EQ(GrannyGetMaterialTextureByUsage(&material, 5), &texture);
  EXPECT_EQ(GrannyGetMaterialTextureByUsage(&material, 6), nullptr);
  EXPECT_EQ(GrannyGetMaterialTextureByUsageName(&material, "OPACITY"), &texture);
}

TEST(Meshes, BindingMatricesTakeOnlyBonesTheSkeletonsHave) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  granny_bone bones[2]{};
  bones[0].Name = const_cast<char*>("Root");
  bones[0].ParentIndex = -1;
  bones[1].Name = const_cast<char*>("Arm");
  bones[1].ParentIndex = 0;
  for (granny_bone& bone : bones) std::memcpy(bone.InverseWorld4x4, identity, sizeof(identity));
  // An inverse bind matrix undoes the bind pose, so standing at +5 is stored as -5 in the
  // translation row.
  bones[1].InverseWorld4x4[3][0] = -5.0f;  // the arm's bind pose stands 5 units along x
  granny_skeleton skeleton{nullptr, 2, bones, 0, {}};
  granny_skeleton empty{nullptr, 0, nullptr, 0, {}};
  granny_bone_binding boneBindings[1]{};
  boneBindings[0].BoneName = const_cast<char*>("Arm");
  granny_mesh mesh{};
  mesh.Name = const_cast<char*>("Sleeve");
  mesh.BoneBindingCount = 1;
  mesh.BoneBindings = boneBindings;
  granny_world_pose* pose = GrannyCreateWorldPose(2);
  ASSERT_NE(pose, nullptr);
  for (int32_t bone = 0; bone < 2; ++bone) std::memcpy(pose->WorldTransformBuffer[bone], identity, sizeof(identity));
  pose->WorldTransformBuffer[1][12] = 7.0f;  // the arm now stands 7 units along x

  // Bound within one skeleton: the inverse bind matrix times the posed one.
  float matrix[16] = {};
  granny_mesh_binding* same = GrannyCreateMeshBinding(&mesh, &skeleton, &skeleton);
  ASSERT_NE(same, nullptr);
  GrannyBuildMeshBindingMatrices(same, pose, 0, 1, matrix);
  // -5 from the inverse bind matrix plus 7 from the pose leaves 2, the distance the arm has moved
  // since it was bound.
  EXPECT_EQ(matrix[12], 2.0f);
  EXPECT_EQ(matrix[0], 1.0f);
  GrannyReleaseMeshBinding(same);

  // Transferred from a skeleton without bones: the arm was bound as bone 0, which that skeleton lacks.
  testing::log_capture log;
  granny_mesh_binding* transferred = GrannyCreateMeshBinding(&mesh, &empty, &skeleton);
  ASSERT_NE(transferred, nullptr);
  EXPECT_TRUE(log.Contains("NewMeshBinding: Unable to find bone: 'Arm' in the FromSkeleton"));
  float untouched[16] = {};
  // A marker value: the refused build must leave the matrix as it was, neither cleared nor set to
  // identity.
  untouched[5] = 3.0f;
  GrannyBuildMeshBindingMatrices(transferred, pose, 0, 1, untouched);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
  EXPECT_EQ(untouched[5], 3.0f);
  EXPECT_EQ(untouched[0], 0.0f);
  GrannyReleaseMeshBinding(transferred);
  GrannyReleaseWorldPose(pose);
}

}  // namespace
}  // namespace animation

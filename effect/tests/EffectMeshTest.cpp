/*
 * Builds effect mesh files in memory, loads them through CEffectMesh and checks what comes back.
 * Files come from CEffectMeshWriter or, where a bad count or magic is wanted, from a bare header
 * or a good file with four bytes overwritten. The first two tests hand the bytes straight to the
 * mesh; the last stores them under a path and goes through the resource lookup, because texture
 * lists and images are found by name. A refused file has to leave the mesh empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "effect/EffectMesh.h"
#include "effect/tests/EffectFiles.h"
#include "render/GraphicImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Load(CEffectMesh& mesh, const Bytes& bytes) { return mesh.LoadFromMemory(static_cast<uint32_t>(bytes.size()), bytes.data()); }

// Stores the value low byte first whatever the byte order of the machine: 0x400001 becomes 01 00
// 40 00. The four bytes must already exist, since nothing here grows the vector.
void SetU32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 19 bytes are ten of magic, one zero, the mesh count at offset 11 and the frame count at
// offset 15. The magic needs at least ten characters, because the copy takes ten without looking
// for an end.
Bytes Header(const char* magic, uint32_t meshes, uint32_t frames) {
  Bytes bytes(19, 0);
  std::memcpy(bytes.data(), magic, 10);
  SetU32(bytes, 11, meshes);
  SetU32(bytes, 15, frames);
  return bytes;
}

}  // namespace

TEST(EffectMeshFile, BothLayoutsExpandIndexedFrames) {
  for (bool shared : {false, true}) {
    CEffectMeshWriter::SMesh first = MeshOfFrames("", 2, 0.5f);
    first.frames[1].flag = 7;
    CEffectMeshWriter::SMesh second = MeshOfFrames("", 2);
    second.name = std::string(40, 'n');  // cut to 31 characters and a zero
    Bytes bytes = CEffectMeshWriter::Write({first, second}, shared);
    CEffectMesh mesh("a.mde");
    ASSERT_TRUE(Load(mesh, bytes)) << shared;
    EXPECT_FALSE(mesh.CallOnIsEmpty());
    ASSERT_EQ(mesh.GetMeshDataCount(), 2u);
    EXPECT_EQ(mesh.GetFrameCount(), 2u);
    const CEffectMesh::SEffectMeshData* data = mesh.GetMeshDataPointer(0);
    ASSERT_EQ(data->frames.size(), 2u);
    EXPECT_FLOAT_EQ(data->frames[0].alpha, 0.5f);
    // A flag set before writing does not come back from the shared layout, which gives 0; the
    // other layout returns the 7.
    EXPECT_EQ(data->frames[1].flag, shared ? 0 : 7);
    ASSERT_EQ(data->frames[1].vertices.size(), 3u);
    const CEffectMesh::SEffectVertex& v = data->frames[1].vertices[1];
    EXPECT_FLOAT_EQ(v.x, 2.0f);  // position 1 of frame 1
    EXPECT_FLOAT_EQ(v.u, 1.0f);
    EXPECT_FLOAT_EQ(data->frames[1].vertices[0].v, -0.75f);  // v flips on load
    EXPECT_EQ(std::strlen(mesh.GetMeshDataPointer(1)->name), 31u);
    // Two meshes make 0 and 1 the valid indices, so 2 is the first one past the end and must give
    // null.
    EXPECT_EQ(mesh.GetTextureVectorPointer(2), nullptr);
    ASSERT_NE(mesh.GetTextureVectorPointer(1), nullptr);
  }
}

TEST(EffectMeshFile, LimitsAndDamage) {
  const Bytes good = CEffectMeshWriter::Write({MeshOfFrames("", 1)});
  struct SCase {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  Bytes shortHeader = Header("MDEData002", 0, 0);
  // 18 bytes, one short of the header, though the magic in front is intact.
  shortHeader.pop_back();
  std::vector<SCase> cases = {
      {"empty file of 19 bytes", Header("MDEData002", 0, 0), true},
      {"18 bytes", shortHeader, false},
      {"wrong magic", Header("MDEData003", 0, 0), false},
      {"256 meshes of no frames", Header("MDEData002", 256, 0), false},  // the meshes themselves are missing
      {"257 meshes", Header("MDEData002", 257, 0), false},
      {"10001 frames", Header("MDEData002", 0, 10001), false},
      {"10000 frames and no mesh", Header("MDEData002", 0, 10000), true},
      {"good", good, true},
      {"cut short", Bytes(good.begin(), good.end() - 1), false},
  };
  {
    Bytes many = Header("MDEData002", 256, 0);
    // A mesh without frames takes 160 bytes, so 256 of them need 19 + 40960 = 40979 bytes. This
    // shows that the same header fails above for want of data and not because of its count.
    many.resize(19 + 256 * 160, 0);
    cases.push_back({"256 empty meshes", many, true});
  }
  {
    CEffectMeshWriter::SMesh mesh = MeshOfFrames("", 1);
    // With three positions the valid indices are 0 to 2.
    mesh.frames[0].positionIndices[2] = 3;  // equal to the position count
    cases.push_back({"position index out of range", CEffectMeshWriter::Write({mesh}), false});
    mesh = MeshOfFrames("", 1);
    mesh.frames[0].texCoordIndices[0] = 2;
    cases.push_back({"coordinate index out of range", CEffectMeshWriter::Write({mesh}), false});
    for (float alpha : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
      mesh = MeshOfFrames("", 1);
      mesh.frames[0].alpha = alpha;
      cases.push_back({"alpha not finite", CEffectMeshWriter::Write({mesh}), false});
    }
    mesh = MeshOfFrames("", 1, -3.0f);
    cases.push_back({"negative alpha", CEffectMeshWriter::Write({mesh}), true});
    mesh = MeshOfFrames("", 1);
    mesh.frames[0].positionIndices.clear();
    mesh.frames[0].texCoordIndices.clear();
    cases.push_back({"frame without vertices", CEffectMeshWriter::Write({mesh}), true});
  }
  {
    Bytes huge = good;
    // The first frame starts after the 19 byte header and one 160 byte mesh record, which puts its
    // position count at offset 184 and its index count at 188.
    SetU32(huge, 19 + 160 + 5, 0x400001);  // position count of the first frame
    cases.push_back({"position count above the limit", huge, false});
    Bytes lying = good;
    SetU32(lying, 19 + 160 + 9, 0x400000);  // index count the file does not hold
    cases.push_back({"index count beyond the file", lying, false});
  }
  for (const SCase& c : cases) {
    CEffectMesh mesh("a.mde");
    EXPECT_EQ(Load(mesh, c.bytes), c.ok) << c.name;
    // Checked after each refusal, so that a file failing halfway cannot leave part of its meshes
    // behind.
    if (!c.ok) {
      EXPECT_TRUE(mesh.CallOnIsEmpty()) << c.name;
      EXPECT_EQ(mesh.GetMeshDataCount(), 0u) << c.name;
    }
  }
}

TEST(EffectMeshFile, TextureListsAndImages) {
  SEffectFiles files;
  files.AddImage("effect/t/a.tga");
  files.AddImage("effect/t/b.tga");
  files.AddImage("effect/t/c.tga");
  // The list mixes line endings and has a blank line, yet must give exactly four entries. The mesh
  // asks for it as Anim.IFL, so the lookup has to ignore case.
  files.AddText("effect/t/anim.ifl", "a.tga\r\n\r\nb.tga\nc:/elsewhere/x.tga\n\rc.tga");
  files.Add("effect/t/m.mde", CEffectMeshWriter::Write(
      {MeshOfFrames("effect/t/Anim.IFL", 1), MeshOfFrames("effect/t/a.tga", 1), MeshOfFrames("effect/t/none.ifl", 1)}));

  CEffectMesh* mesh = GetResourceAsEffectMesh("effect/t/m.mde");
  ASSERT_NE(mesh, nullptr);
  // The reference is held to the end of the test, because the list below is a C++ reference into
  // the mesh.
  mesh->AddReference();
  ASSERT_FALSE(mesh->CallOnIsEmpty());
  const std::vector<CGraphicImage*>& list = *mesh->GetTextureVectorPointer(0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_NE(list[0], nullptr);
  EXPECT_NE(list[1], nullptr);
  ASSERT_NE(list[2], nullptr);  // a drive path is used as it stands
  EXPECT_NE(std::string(list[2]->GetFileName()).find("x.tga"), std::string::npos) << list[2]->GetFileName();
  EXPECT_EQ(list[3], GetResourceAsImage("effect/t/c.tga"));
  ASSERT_EQ(mesh->GetTextureVectorPointer(1)->size(), 1u);
  // A texture named directly and the same one named by a list must be one shared image object, not
  // two copies.
  EXPECT_EQ((*mesh->GetTextureVectorPointer(1))[0], list[0]);
  EXPECT_TRUE(mesh->GetTextureVectorPointer(2)->empty());  // an unreadable list
  EXPECT_EQ(GetResourceAsEffectMesh(""), nullptr);
  EXPECT_EQ(GetResourceAsEffectMesh("effect/t/a.tga"), nullptr);
  mesh->Release();
}

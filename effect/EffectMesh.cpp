/*
 * Reads pre-animated meshes from a binary block into pooled records, and writes the same format.
 * OnLoad has ReadMeshFile parse and check the whole block into temporary records, and only then
 * replaces the old content and looks up the textures. The file stores positions and texture
 * coordinates with separate index lists; reading expands them into plain vertices. Two layouts
 * exist, told apart by their first ten characters: one keeps the element counts in every frame,
 * the other once per mesh.
 */
#include "effect/EffectMesh.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/MappedFileBlock.h"
#include "core/TextFileLoader.h"
#include "effect/EffectElementBase.h"
#include "render/GraphicImage.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

CDynamicPool<CEffectMesh::SEffectMeshData> CEffectMesh::ms_meshDataPool;

// Holds a mesh while the file is being read, so that a broken file never touches a pooled record.
struct CEffectMesh::SParsedMesh {
  char name[32];
  char textureFileName[128];
  std::vector<SEffectFrameData> frames;
};

namespace {

constexpr char kMagicPerFrame[] = "MDEData002";
constexpr char kMagicShared[] = "EffectData";
// Ten characters of layout name, one byte that is skipped, then the mesh count and the frame
// count: 10 + 1 + 4 + 4 = 19.
constexpr size_t kHeaderSize = 19;

// Reads little-endian values from a bounded block; every read says whether the bytes were there.
class CByteReader {
 public:
  // The offset must not lie beyond the size, or Left would wrap to a huge number; ReadMeshFile
  // checks the header size first.
  CByteReader(const uint8_t* bytes, size_t size, size_t offset) : m_bytes(bytes), m_size(size), m_offset(offset) {}
  size_t Left() const { return m_size - m_offset; }
  bool Bytes(void* out, size_t count) {
    // A read that does not fit changes neither the output nor the offset.
    if (Left() < count) return false;
    std::memcpy(out, m_bytes + m_offset, count);
    m_offset += count;
    return true;
  }
  bool U32(uint32_t& value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    // Putting the value together byte by byte makes it independent of the machine's byte order: 01
    // 02 00 00 gives 513.
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }
  bool F32(float& value) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&value, &bits, 4);
    return true;
  }

 private:
  const uint8_t* m_bytes;
  size_t m_size;
  size_t m_offset;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutU32(out, bits);
}
// Short text is filled up with zeros and long text is cut at the width without a terminator. A
// mesh name of 40 characters is stored as 32, of which ReadMeshFile keeps 31.
void PutChars(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace

CEffectMesh::CEffectMesh(const char* fileName) : CResource(fileName) {}

// Gives the mesh records back to the pool, which would not happen by itself since the vector holds
// bare pointers.
CEffectMesh::~CEffectMesh() { CEffectMesh::OnClear(); }

uint32_t CEffectMesh::Type() {
  static const uint32_t type = StringCRC32("CEffectMesh");
  return type;
}

bool CEffectMesh::OnIsType(uint32_t typeId) const { return typeId == Type() || MatchesType(typeId); }

// On failure the meshes may be partly filled and the frame count is not written, so the caller
// must discard both.
bool CEffectMesh::ReadMeshFile(const uint8_t* bytes, size_t size, std::vector<SParsedMesh>& meshes,
                               uint32_t* frameCount) {
  if (size < kHeaderSize) return false;
  bool perFrame;
  if (std::memcmp(bytes, kMagicPerFrame, 10) == 0) {
    perFrame = true;
  } else if (std::memcmp(bytes, kMagicShared, 10) == 0) {
    perFrame = false;
  } else {
    return false;
  }
  CByteReader reader(bytes, size, 11);
  uint32_t meshCount = 0;
  uint32_t frames = 0;
  if (!reader.U32(meshCount) || meshCount > kMaxMeshCount) return false;
  if (!reader.U32(frames) || frames > kMaxFrameCount) return false;

  // These four buffers are reused by every frame, which saves allocations.
  std::vector<float> positions;
  std::vector<uint32_t> positionIndices;
  std::vector<float> texCoords;
  std::vector<uint32_t> texCoordIndices;
  meshes.resize(meshCount);
  for (SParsedMesh& mesh : meshes) {
    if (!reader.Bytes(mesh.name, sizeof(mesh.name))) return false;
    if (!reader.Bytes(mesh.textureFileName, sizeof(mesh.textureFileName))) return false;
    // The order is positions, indices, texture coordinates. In the per-frame layout these stay
    // zero and each frame reads its own.
    uint32_t shared[3] = {0, 0, 0};
    if (!perFrame && (!reader.U32(shared[0]) || !reader.U32(shared[1]) || !reader.U32(shared[2]))) return false;
    // Checked before the frames are allocated, so a false frame count cannot claim much memory. A
    // frame takes at least 17 bytes with its own counts (flag 1, alpha 4, counts 12) and 4
    // without: 1700 bytes left allow at most 100 frames.
    if (reader.Left() / (perFrame ? 17 : 4) < frames) return false;
    mesh.name[sizeof(mesh.name) - 1] = 0;
    mesh.textureFileName[sizeof(mesh.textureFileName) - 1] = 0;

    mesh.frames.resize(frames);
    for (SEffectFrameData& frame : mesh.frames) {
      if (perFrame && !reader.Bytes(&frame.flag, 1)) return false;
      if (!reader.F32(frame.alpha) || !std::isfinite(frame.alpha)) return false;
      uint32_t p = shared[0];
      uint32_t n = shared[1];
      uint32_t t = shared[2];
      if (perFrame && (!reader.U32(p) || !reader.U32(n) || !reader.U32(t))) return false;
      if (p > kMaxArrayCount || n > kMaxArrayCount || t > kMaxArrayCount) return false;
      // A position takes 12 bytes, a texture coordinate 8, and each vertex 4 in both index lists.
      // With 4 positions, 6 indices and 4 coordinates that is 48 + 10 * 8 = 128 bytes. Because of
      // this check the reads below cannot run short, and their results are not looked at.
      if (reader.Left() < uint64_t{p} * 12 + (uint64_t{n} + t) * 8) return false;
      positions.resize(size_t{p} * 3);
      positionIndices.resize(n);
      texCoords.resize(size_t{t} * 2);
      texCoordIndices.resize(n);
      for (float& f : positions) reader.F32(f);
      for (uint32_t& i : positionIndices) reader.U32(i);
      for (float& f : texCoords) reader.F32(f);
      for (uint32_t& i : texCoordIndices) reader.U32(i);

      frame.positionCount = p;
      frame.texCoordCount = t;
      frame.vertexCount = n;
      frame.vertices.clear();
      frame.vertices.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t pi = positionIndices[i];
        uint32_t ti = texCoordIndices[i];
        // One index out of range rejects the whole file, including indices into an empty array.
        if (pi >= p || ti >= t) return false;
        // Every index pair becomes a vertex of its own, so shared corners are repeated and
        // vertexCount equals the index count. The sign of v is turned: a stored 0.25 becomes
        // -0.25.
        frame.vertices.push_back({positions[pi * 3], positions[pi * 3 + 1], positions[pi * 3 + 2], texCoords[ti * 2],
                                  -texCoords[ti * 2 + 1]});
      }
    }
  }
  *frameCount = frames;
  return true;
}

// The old content is cleared only after the new block has been read completely, so a failed load
// leaves it in place.
bool CEffectMesh::OnLoad(uint32_t size, const void* data) {
  if (!data) return false;
  std::vector<SParsedMesh> parsed;
  uint32_t frames = 0;
  if (!ReadMeshFile(static_cast<const uint8_t*>(data), size, parsed, &frames)) return false;
  OnClear();
  m_meshCount = static_cast<uint32_t>(parsed.size());
  m_frameCount = frames;
  // OnClear does nothing without this flag, so it must be set for the records to be released. A
  // valid file with no meshes also counts as loaded.
  m_loaded = true;
  m_meshes.resize(parsed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    SEffectMeshData* mesh = NewMeshData();
    std::memcpy(mesh->name, parsed[i].name, sizeof(mesh->name));
    std::memcpy(mesh->textureFileName, parsed[i].textureFileName, sizeof(mesh->textureFileName));
    mesh->frames = std::move(parsed[i].frames);
    m_meshes[i] = mesh;
    BuildTextureList(*mesh);
  }
  return true;
}

// An ".ifl" name, in upper or lower case, stands for a text file with one image per line, resolved
// against the list's own name; empty lines are skipped. If the list cannot be opened, the mesh is
// left without textures but still loads.
void CEffectMesh::BuildTextureList(SEffectMeshData& mesh) {
  std::string name = mesh.textureFileName;
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The length test comes first, as the subtraction would wrap on a shorter name.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".ifl") == 0) {
    CTivorPackManager* packs = CTivorPackManager::InstancePtr();
    CMappedFileBlock block;
    const void* bytes = nullptr;
    if (!packs || !packs->OpenFile(&block, name.c_str(), &bytes) || !bytes) return;
    CMemoryTextFileLoader lines;
    lines.LoadLines(static_cast<int32_t>(block.GetSize()), static_cast<const char*>(bytes));
    for (uint32_t i = 0; i < lines.CountLines(); ++i) {
      std::string line(lines.LineAt(i));
      if (!line.empty()) mesh.textures.push_back(GetResourceAsImage(ResolveScriptFile(name, line).c_str()));
    }
    return;
  }
  mesh.textures.push_back(GetResourceAsImage(name.c_str()));
}

void CEffectMesh::OnClear() {
  if (!m_loaded) return;
  for (SEffectMeshData* mesh : m_meshes) DeleteMeshData(mesh);
  m_meshes.clear();
  m_meshCount = 0;
  m_frameCount = 0;
  m_loaded = false;
}

CEffectMesh::SEffectMeshData* CEffectMesh::NewMeshData() { return ms_meshDataPool.Acquire(); }

// The record must not be null. It is emptied before it goes back, so that one handed out again
// carries no old frames or image pointers.
void CEffectMesh::DeleteMeshData(SEffectMeshData* data) {
  data->textures.clear();
  data->frames.clear();
  std::memset(data->name, 0, sizeof(data->name));
  std::memset(data->textureFileName, 0, sizeof(data->textureFileName));
  ms_meshDataPool.Release(data);
}

void CEffectMesh::ClearMeshDataPool() { ms_meshDataPool.DestroyAll(); }

CEffectMesh* GetResourceAsEffectMesh(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  CResourceManager* manager = CResourceManager::InstancePtr();
  CResource* resource = manager ? manager->GetResourcePointer(fileName) : nullptr;
  if (!resource || !resource->CallOnIsType(CEffectMesh::Type())) return nullptr;
  return static_cast<CEffectMesh*>(resource);
}

// The frame count in the header is that of the first mesh, so all meshes must have equally many
// frames for the result to read back.
std::vector<uint8_t> CEffectMeshWriter::Write(const std::vector<SMesh>& meshes, bool sharedCounts) {
  const char* magic = sharedCounts ? kMagicShared : kMagicPerFrame;
  std::vector<uint8_t> out(magic, magic + 10);
  // Fills the byte that the reader skips between the layout name and the counts.
  out.push_back(0);
  PutU32(out, static_cast<uint32_t>(meshes.size()));
  uint32_t frames = meshes.empty() ? 0 : static_cast<uint32_t>(meshes[0].frames.size());
  PutU32(out, frames);
  for (const SMesh& mesh : meshes) {
    PutChars(out, mesh.name, 32);
    PutChars(out, mesh.textureFileName, 128);
    // One index count serves both index lists, so texCoordIndices must be as long as
    // positionIndices.
    auto counts = [](const SFrame& f) {
      return std::array<uint32_t, 3>{static_cast<uint32_t>(f.positions.size() / 3),
                                     static_cast<uint32_t>(f.positionIndices.size()),
                                     static_cast<uint32_t>(f.texCoords.size() / 2)};
    };
    if (sharedCounts) {
      // With shared counts, each further frame must have arrays of the same sizes as the first, or
      // the reader would lose its place.
      std::array<uint32_t, 3> c = mesh.frames.empty() ? std::array<uint32_t, 3>{0, 0, 0} : counts(mesh.frames[0]);
      for (uint32_t v : c) PutU32(out, v);
    }
    for (const SFrame& frame : mesh.frames) {
      // The shared layout has no room for the flag; it reads back as 0.
      if (!sharedCounts) out.push_back(frame.flag);
      PutF32(out, frame.alpha);
      if (!sharedCounts) {
        for (uint32_t v : counts(frame)) PutU32(out, v);
      }
      for (float f : frame.positions) PutF32(out, f);
      for (uint32_t i : frame.positionIndices) PutU32(out, i);
      for (float f : frame.texCoords) PutF32(out, f);
      for (uint32_t i : frame.texCoordIndices) PutU32(out, i);
    }
  }
  return out;
}

// Texture lists (".ifl") of effect meshes: a mesh whose texture is a list reads the list from the packs,
// one image name a line, each taken relative to the list's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/MappedFileBlock.h"
#include "effect/EffectMesh.h"
#include "resource/TivorPackManager.h"

namespace {

std::string g_list;

void EmptyPools() { CEffectMesh::ClearMeshDataPool(); }

// One mesh of one triangle whose texture is the list.
std::vector<uint8_t> MeshUsingTheList() {
  CEffectMeshWriter::SFrame frame;
  frame.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  frame.positionIndices = {0, 1, 2};
  frame.texCoords = {0, 0, 1, 1};
  frame.texCoordIndices = {0, 1, 0};
  CEffectMeshWriter::SMesh mesh;
  mesh.name = "mesh";
  mesh.textureFileName = "d:/drel work/effect/fuzz/Textures.IFL";
  mesh.frames = {frame};
  return CEffectMeshWriter::Write({mesh});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const int registered = std::atexit(EmptyPools);
  (void)registered;
  static const std::vector<uint8_t> meshFile = MeshUsingTheList();
  static CTivorPackManager packs([](const std::string& path, CMappedFileBlock* block) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".ifl") != 0) return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(g_list.size()), g_list.data());
    return true;
  });
  g_list.assign(reinterpret_cast<const char*>(data), size);
  CEffectMesh mesh("fuzz.mde");
  if (!mesh.LoadFromMemory(static_cast<uint32_t>(meshFile.size()), meshFile.data())) std::abort();
  // No image exists, so every name of the list resolves to none; there is one entry per named line.
  if (mesh.GetTextureVectorPointer(0)->size() > size) std::abort();
  return 0;
}

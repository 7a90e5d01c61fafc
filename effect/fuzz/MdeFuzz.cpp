// Reads arbitrary bytes as an effect mesh file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effect/EffectMesh.h"

namespace {
void EmptyPools() { CEffectMesh::ClearMeshDataPool(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The static initialiser registers the handler once, on the first input, however many inputs
  // follow.
  static const int registered = std::atexit(EmptyPools);
  (void)registered;
  CEffectMesh mesh("fuzz.mde");
  if (!mesh.LoadFromMemory(static_cast<uint32_t>(size), size ? bytes : nullptr)) return 0;
  uint64_t vertices = 0;
  for (uint32_t i = 0; i < mesh.GetMeshDataCount(); ++i) {
    for (const CEffectMesh::SEffectFrameData& frame : mesh.GetMeshDataPointer(i)->frames) vertices += frame.vertices.size();
  }
  // The result depends on the sum, so the walk over the frames cannot be discarded as unused work.
  return vertices == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}

#pragma once
// Effect files served from memory through the packs, with a resource manager that makes images and
// effect meshes, and a small effect mesh fixture.
#include <cstring>
#include <string>
#include <vector>

#include "effect/EffectMesh.h"
#include "render/tests/ImageFiles.h"
#include "resource/ResourceManager.h"

struct SEffectFiles {
  render_test::CImageFiles files;

  SEffectFiles() {
    CResourceManager::InstancePtr()->RegisterFactory(
        "mde", [](const char* path) -> CResource* { return new CEffectMesh(path); });
  }
  void AddText(const std::string& path, const std::string& text) {
    files.Add(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  void AddImage(const std::string& path) { files.Add(path, render_test::EncodeImage("tga", 4, 4)); }
};

// One triangle (plus extra vertices when asked) per frame, with the given alpha.
inline CEffectMeshWriter::SFrame TriangleFrame(float alpha, float x = 0.0f, uint32_t vertices = 3) {
  CEffectMeshWriter::SFrame frame;
  frame.alpha = alpha;
  frame.positions = {x, 0, 0, x + 1, 0, 0, x, 1, 0};
  frame.texCoords = {0.25f, 0.75f, 1, 0};
  for (uint32_t i = 0; i < vertices; ++i) {
    frame.positionIndices.push_back(i % 3);
    frame.texCoordIndices.push_back(i % 2);
  }
  return frame;
}

inline CEffectMeshWriter::SMesh MeshOfFrames(const std::string& texture, uint32_t frames, float alpha = 1.0f) {
  CEffectMeshWriter::SMesh mesh;
  mesh.name = "mesh";
  mesh.textureFileName = texture;
  for (uint32_t i = 0; i < frames; ++i) mesh.frames.push_back(TriangleFrame(alpha, static_cast<float>(i)));
  return mesh;
}

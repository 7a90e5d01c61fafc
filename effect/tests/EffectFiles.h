#pragma once
// Effect files served from memory through the packs, a resource manager that makes images and effect
// meshes, and a background loader that reads what was asked for only when the test says so. Resources
// nobody asked the background loader for load on their first reference.
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effect/EffectMesh.h"
#include "render/GraphicImage.h"
#include "render/tests/ImageFiles.h"
#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

class CEffectTestLoader : public IFileLoader {
 public:
  bool Request(const std::string& path, bool prefetch, uint8_t priority) override {
    auto request = std::make_unique<SFileLoadRequest>();
    request->path = path;
    request->prefetch = prefetch;
    request->priority = priority;
    requested.push_back(std::move(request));
    return true;
  }
  bool RaisePriority(const std::string&, uint8_t) override { return true; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>& out) override {
    if (finished.empty()) return false;
    out = std::move(finished.front());
    finished.pop_front();
    return true;
  }
  bool HasFinished() override { return !finished.empty(); }
  void SetThreadsPriority(int) override {}

  // Reads every request so far through the packs.
  void Complete() {
    CTivorPackManager& packs = CTivorPackManager::Instance();
    while (!requested.empty()) {
      std::unique_ptr<SFileLoadRequest> r = std::move(requested.front());
      requested.pop_front();
      if (r->prefetch) {
        uint32_t size = 0;
        r->success = packs.PrefetchEntry(r->path.c_str(), &size);
        r->size = size;
      } else if (packs.OpenFile(&r->block, r->path.c_str(), &r->data)) {
        r->size = static_cast<uint32_t>(r->block.GetSize());
        r->success = 1;
      }
      finished.push_back(std::move(r));
    }
  }

  std::deque<std::unique_ptr<SFileLoadRequest>> requested;
  std::deque<std::unique_ptr<SFileLoadRequest>> finished;
};

struct SEffectFiles {
  std::map<std::string, std::vector<uint8_t>> files;  // by pack path: lower case, no drive
  std::unique_ptr<CTivorPackManager> packs;
  CEffectTestLoader loader;
  std::unique_ptr<CResourceManager> manager;

  SEffectFiles() {
    SetResourceShutdown(false);
    packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
      return true;
    });
    manager = std::make_unique<CResourceManager>(&loader);
    for (const char* extension : {"tga", "dds"}) {
      manager->RegisterFactory(extension, [](const char* path) -> CResource* { return new CGraphicImage(path); });
    }
    manager->RegisterFactory("mde", [](const char* path) -> CResource* { return new CEffectMesh(path); });
  }
  ~SEffectFiles() {
    manager.reset();
    packs.reset();
    SetResourceShutdown(false);
  }

  void Add(const std::string& path, std::vector<uint8_t> bytes) { files[path] = std::move(bytes); }
  void AddText(const std::string& path, const std::string& text) {
    files[path] = std::vector<uint8_t>(text.begin(), text.end());
  }
  void AddImage(const std::string& path) { files[path] = render_test::EncodeImage("tga", 4, 4); }
  // Runs the background loads asked for so far.
  void FinishBackgroundLoads() {
    for (int round = 0; round < 4; ++round) {
      manager->PumpBackgroundLoads();
      loader.Complete();
    }
    manager->PumpBackgroundLoads();
  }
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

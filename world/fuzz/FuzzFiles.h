#pragma once
// Serves the fuzz input as one file of the packs, with image resources for the pictures a file may name.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/MappedFileBlock.h"
#include "render/GraphicImage.h"
#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace world_fuzz {

class CNoBackgroundLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

class CFuzzFiles {
 public:
  // The normalised path the input is served under.
  explicit CFuzzFiles(std::string path)
      : m_path(std::move(path)),
        m_packs([this](const std::string& path, CMappedFileBlock* block) {
          const std::string* bytes = path == m_path ? &m_bytes : nullptr;
          if (!bytes) {
            const auto it = m_fixed.find(path);
            if (it == m_fixed.end()) return false;
            bytes = &it->second;
          }
          if (block) block->AttachMemory(static_cast<uint32_t>(bytes->size()), bytes->data());
          return true;
        }),
        m_resources(&m_loader) {
    m_resources.RegisterFactory("tga", [](const char* p) -> CResource* { return new CGraphicImage(p); });
    m_resources.RegisterFactory("dds", [](const char* p) -> CResource* { return new CGraphicImage(p); });
  }
  void Set(const uint8_t* bytes, size_t size) { m_bytes.assign(reinterpret_cast<const char*>(bytes), size); }
  // A file served beside the input, under its normalised path.
  void Add(const std::string& path, std::string bytes) { m_fixed[path] = std::move(bytes); }

 private:
  std::string m_path;
  std::string m_bytes;
  std::map<std::string, std::string> m_fixed;
  CTivorPackManager m_packs;
  CNoBackgroundLoader m_loader;
  CResourceManager m_resources;
};

}  // namespace world_fuzz

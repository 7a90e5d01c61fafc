#pragma once
// Image files held in memory and served through a pack manager, with a resource manager that makes
// image resources for the image extensions. Files are encoded with the image writer at test time.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace render_test {

// Loads nothing in the background: every resource here loads on its first reference.
class CNoBackgroundLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

class CImageFiles {
 public:
  CImageFiles();
  ~CImageFiles();

  // Path as the pack manager normalises it: lower case, "/" separators.
  void Add(const std::string& path, std::vector<uint8_t> bytes) { files[path] = std::move(bytes); }
  std::map<std::string, std::vector<uint8_t>> files;

 private:
  std::unique_ptr<CTivorPackManager> m_packs;
  CNoBackgroundLoader m_loader;
  std::unique_ptr<CResourceManager> m_manager;
};

// An image file of the kind ("png", "tga", "bmp", "jpg") from RGBA8 pixels; a uniform colour when no
// pixels are given.
std::vector<uint8_t> EncodeImage(const char* kind, int width, int height,
                                 const std::vector<uint8_t>& rgba = {}, uint32_t colour = 0xFF0000FFu);

}  // namespace render_test

#pragma once
// Font files served through an in-memory pack manager and a resource manager that makes font and image
// resources. The pack fonts are Debian's DejaVu faces, read at run time.
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/FileLoaderThread.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "ui/FontTexture.h"
#include "ui/TextInstance.h"

namespace ui_test {

// The whole file in one read (empty when it cannot be read). Every text test reads its fonts anew; copied
// through a stream iterator, byte by byte in an unoptimised sanitized build, that took most of their time.
inline std::vector<uint8_t> ReadDiskFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

class CNoBackgroundLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

class CTextFiles {
 public:
  explicit CTextFiles(bool withFonts = true) {
    SetResourceShutdown(true);  // fonts are cleared as soon as their last user lets go
    m_packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      if (block) {
        block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
        ++reads[path];
      }
      return true;
    });
    m_manager = std::make_unique<CResourceManager>(&m_loader);
    RegisterFontResourceFactory();
    for (const char* extension : {"png", "tga"})
      m_manager->RegisterFactory(extension,
                                 [](const char* path) -> CResource* { return new CGraphicImage(path); });
    if (withFonts) {
      files[kRegularFontFile] = ReadDiskFile(kDejaVuSans);
      files[kBoldFontFile] = ReadDiskFile(kDejaVuBold);
      files[kTitleFontFile] = ReadDiskFile(kDejaVuSerif);
    }
  }
  ~CTextFiles() {
    CGraphicTextInstance::DestroyPool();
    CGraphicImageInstance::DestroyPool();
    m_manager.reset();
    m_packs.reset();
    SetResourceShutdown(false);
  }
  std::map<std::string, std::vector<uint8_t>> files;
  // How often each file's bytes were read (existence checks not counted).
  std::map<std::string, int> reads;

 private:
  std::unique_ptr<CTivorPackManager> m_packs;
  CNoBackgroundLoader m_loader;
  std::unique_ptr<CResourceManager> m_manager;
};

}  // namespace ui_test

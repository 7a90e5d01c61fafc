/*
 * Serves image files from memory to the resource system and encodes raw pixels into such files.
 * The constructor gives the pack manager a callback that looks paths up in the files map, then
 * registers a factory for each image extension. A path added to the map can so be requested like a
 * file on disk, and EncodeImage makes the bytes to store there.
 */
#include "render/tests/ImageFiles.h"

#include "core/MappedFileBlock.h"
#include "render/GraphicImage.h"
#include "render/GraphicSubImage.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace render_test {

CImageFiles::CImageFiles() {
  SetResourceShutdown(false);
  m_packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    // A null block only asks whether the path exists, so no bytes are handed over.
    if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
    return true;
  });
  m_manager = std::make_unique<CResourceManager>(&m_loader);
  for (const char* extension : {"png", "tga", "bmp", "jpg", "dds", "mse"})
    m_manager->RegisterFactory(extension,
                               [](const char* path) -> CResource* { return new CGraphicImage(path); });
  m_manager->RegisterFactory("sub",
                             [](const char* path) -> CResource* { return new CGraphicSubImage(path); });
}

CImageFiles::~CImageFiles() {
  // The callback reads the files map and the resource manager was given m_loader's address, so
  // both managers go while those members still exist.
  m_manager.reset();
  m_packs.reset();
  SetResourceShutdown(false);
}

std::vector<uint8_t> EncodeImage(const char* kind, int width, int height, const std::vector<uint8_t>& rgba,
                                 uint32_t colour) {
  std::vector<uint8_t> pixels = rgba;
  if (pixels.empty()) {
    pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      // Red is the lowest byte: 0xFF0000FF becomes 255, 0, 0, 255, opaque red.
      pixels[i] = uint8_t(colour), pixels[i + 1] = uint8_t(colour >> 8);
      pixels[i + 2] = uint8_t(colour >> 16), pixels[i + 3] = uint8_t(colour >> 24);
    }
  }
  std::vector<uint8_t> out;
  // The writer may deliver one image in several pieces, so each call appends.
  auto sink = [](void* context, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  const std::string k = kind;
  if (k == "png") stbi_write_png_to_func(sink, &out, width, height, 4, pixels.data(), width * 4);
  if (k == "tga") stbi_write_tga_to_func(sink, &out, width, height, 4, pixels.data());
  if (k == "bmp") stbi_write_bmp_to_func(sink, &out, width, height, 4, pixels.data());
  if (k == "jpg") stbi_write_jpg_to_func(sink, &out, width, height, 4, pixels.data(), 95);
  return out;
}

}  // namespace render_test

#pragma once
// Image resources ("mse", "dds", "jpg", "png", "tga", "bmp"): loading learns only the size; the texture is
// made at the first draw once the renderer exists.
#include <cstdint>
#include <memory>

#include "render/GraphicBase.h"
#include "render/Texture.h"
#include "resource/Resource.h"

class CGraphicTexture : public CGraphicBase {
 public:
  CGraphicTexture() = default;
  ~CGraphicTexture() override;

  void Initialize();
  void Destroy();
  virtual bool IsEmpty() const { return m_empty; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  // The renderer texture, made from the image file on the first call after the renderer exists.
  quorvan::bgfx_ui::TextureSlot& GetUITexture();

 protected:
  bool m_empty = true;
  int32_t m_width = 0;
  int32_t m_height = 0;
  quorvan::bgfx_ui::TextureSlot m_uiTexture;
  std::shared_ptr<quorvan::bgfx_ui::ImageSource> m_imageSource;
};

class CGraphicImageTexture : public CGraphicTexture {
 public:
  bool CreateFromMemoryFile(const char* fileName, const void* bytes, uint32_t size, bool keepBytes);
  bool Create(uint32_t width, uint32_t height);
  void CopyFrom(const CGraphicImageTexture& other);
  bool Lock(void** pixels, uint32_t* pitch);
  void Unlock();
};

struct SImageRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CGraphicImage : public CResource {
 public:
  explicit CGraphicImage(const char* fileName, bool allowDownload = false);
  ~CGraphicImage() override;

  int32_t GetWidth() const { return m_rect.right - m_rect.left; }
  int32_t GetHeight() const { return m_rect.bottom - m_rect.top; }
  const SImageRect* GetRectPointer() const { return &m_rect; }
  CGraphicImageTexture* GetTexturePointer() { return OnGetTexturePointer(); }
  static uint32_t Type();

 protected:
  // The texture the image draws with; an image that shows part of another draws with that one's.
  virtual CGraphicImageTexture* OnGetTexturePointer() { return &m_imageTexture; }
  bool OnLoad(uint32_t size, const void* data) override;
  void OnClear() override;
  bool OnIsEmpty() const override;
  bool OnIsType(uint32_t typeId) const override;

  CGraphicImageTexture m_imageTexture;
  SImageRect m_rect;
};

// The image resource of a path (sub-images pass), or null.
CGraphicImage* GetResourceAsImage(const char* path);

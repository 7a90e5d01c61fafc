#pragma once
// Screen placements of an image resource: the plain instance, the expanded one (scale, rotation, a
// rendering rectangle that crops or extends, a blend mode) and the mark instance (one 16 x 12 cell of a
// mark image). Each draws one quad through the interface batcher; instances come from per-class pools.
#include <cstdint>
#include <string>

#include "core/Pool.h"
#include "render/GraphicImage.h"

class CGraphicImageInstance {
 public:
  CGraphicImageInstance() = default;
  virtual ~CGraphicImageInstance();
  CGraphicImageInstance(const CGraphicImageInstance&) = delete;
  CGraphicImageInstance& operator=(const CGraphicImageInstance&) = delete;

  static CGraphicImageInstance* New();
  static void Delete(CGraphicImageInstance* instance);
  static void ReservePool(uint32_t count);
  static void DestroyPool();
  static uint32_t Type();

  void Destroy();
  void AttachImage(CGraphicImage* image);
  bool IsEmpty() const;
  void Render(int32_t filterMode = 0);
  void SetDiffuseColor(float r, float g, float b, float a);
  void SetPosition(float x, float y);
  CGraphicImage* GetGraphicImagePointer() const { return m_image; }
  CGraphicImageTexture* GetTexturePointer() const;
  bool IsType(uint32_t typeId) const { return OnIsType(typeId); }
  int32_t GetWidth() const;
  int32_t GetHeight() const;

 protected:
  virtual void OnRender(int32_t filterMode);
  virtual void OnSetImagePointer() {}
  virtual bool OnIsType(uint32_t typeId) const;
  // Restores the initial state of the fields of this class and its image reference.
  void ResetImageInstance();

  float m_diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_x = 0.0f;
  float m_y = 0.0f;
  CGraphicImage* m_image = nullptr;
};

class CGraphicExpandedImageInstance : public CGraphicImageInstance {
 public:
  static CGraphicExpandedImageInstance* New();
  static void Delete(CGraphicExpandedImageInstance* instance);
  static void ReservePool(uint32_t count);
  static void DestroyPool();
  static uint32_t Type();

  // The largest stretch of an image either way (a negative scale mirrors it): an image of any size a
  // texture can have, stretched that far, is still measured in whole pixels.
  static constexpr float kMaxScale = 65536.0f;

  void Destroy();
  // An origin, a scale or a rotation that is no number leaves the one set before; the others are held
  // to what the drawing can take (the world's bound, kMaxScale, one turn).
  void SetOrigin(float x, float y);
  void SetOriginCenter();
  void SetScale(float x, float y);
  float GetScaleX() const { return m_scaleX; }
  float GetScaleY() const { return m_scaleY; }
  void SetRotation(float degrees);
  void SetRenderingMode(int32_t mode);
  // Fractions of the image size added outside the image rectangle on each side (negative values crop,
  // at most the whole image; a side that is no number adds nothing).
  void SetRenderingRect(float left, float top, float right, float bottom);

 protected:
  void OnRender(int32_t filterMode) override;
  void OnSetImagePointer() override;
  bool OnIsType(uint32_t typeId) const override;

  float m_depth = 0.0f;
  float m_originX = 0.0f, m_originY = 0.0f;
  float m_scaleX = 1.0f, m_scaleY = 1.0f;
  float m_rotation = 0.0f;
  int32_t m_renderingRect[4] = {0, 0, 0, 0};
  int32_t m_renderingMode = 0;
};

class CGraphicMarkInstance {
 public:
  CGraphicMarkInstance() = default;
  virtual ~CGraphicMarkInstance();
  CGraphicMarkInstance(const CGraphicMarkInstance&) = delete;
  CGraphicMarkInstance& operator=(const CGraphicMarkInstance&) = delete;

  static constexpr int32_t kCellWidth = 16;
  static constexpr int32_t kCellHeight = 12;

  static CGraphicMarkInstance* New();
  static void Delete(CGraphicMarkInstance* instance);
  static void ReservePool(uint32_t count);
  static void DestroyPool();
  static uint32_t Type();

  void Destroy();
  void AttachImage(CGraphicImage* image);
  bool IsEmpty() const;
  void Render();
  void SetDiffuseColor(float r, float g, float b, float a);
  void SetPosition(float x, float y);
  void SetImageFileName(const char* name) { m_fileName = name ? name : ""; }
  void Load();
  void SetIndex(uint32_t index) { m_index = index; }
  // Held as an expanded image's scale is.
  void SetScale(float scale);
  CGraphicImageTexture* GetTexturePointer() const;
  int32_t GetWidth() const { return IsEmpty() ? 0 : kCellWidth; }
  int32_t GetHeight() const { return IsEmpty() ? 0 : kCellHeight; }

 protected:
  virtual void OnRender();
  virtual void OnSetImagePointer() {}
  virtual bool OnIsType(uint32_t typeId) const { return typeId == Type(); }

  float m_diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_x = 0.0f;
  float m_y = 0.0f;
  uint32_t m_index = 0;
  float m_scale = 1.0f;
  CGraphicImage* m_image = nullptr;
  std::string m_fileName;
};

// An instance colour as a vertex colour 0xAARRGGBB.
uint32_t PackInstanceColor(const float rgba[4]);

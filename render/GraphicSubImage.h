#pragma once
// Sub-image files (".sub"): a named rectangle of a shared texture sheet that behaves like an image of its
// own. Loading one loads the sheet through the resource manager and shares its texture.
#include <cstdint>
#include <map>
#include <string>

#include "render/GraphicImage.h"

class CGraphicSubImage : public CGraphicImage {
 public:
  explicit CGraphicSubImage(const char* fileName);
  ~CGraphicSubImage() override;

  static uint32_t Type();
  // Where first-version files find their sheets.
  static constexpr const char* kDefaultFolder = "D:/Drel Work/UI/";

  bool SetImageFileName(const char* path);
  void SetImagePointer(CGraphicImage* image);
  void SetRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  CGraphicImage* GetParentImage() const { return m_parent; }

  // The key and value lines of a sub-image file, both normalised; false for a malformed line.
  static bool ParseLines(const char* text, size_t size, std::map<std::string, std::string>& out);

 protected:
  bool OnLoad(uint32_t size, const void* data) override;
  void OnClear() override;
  bool OnIsEmpty() const override;
  bool OnIsType(uint32_t typeId) const override;
  // The sheet's own texture, looked up at each use: a sheet that loads (or reloads) after the sub-image
  // is drawn from as it is now.
  CGraphicImageTexture* OnGetTexturePointer() override;

 private:
  CGraphicImage* m_parent = nullptr;
};

#pragma once
// Materials of model files: the images a mesh is drawn with, its two-sided flag and its specular settings;
// and the palette of one model's materials, which model instances copy and change copy-on-write.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ReferenceObject.h"

namespace animation {
struct granny_material;
struct granny_texture;
}  // namespace animation

class CGraphicImage;
class CGraphicImageTexture;
class CGraphicImageInstance;

// What the character layer applies to one material of a part: a replacement image and specular settings.
struct SMaterialData {
  CGraphicImage* pImage = nullptr;
  float fSpecularPower = 0.0f;
  int32_t isSpecularEnable = 0;
  int32_t bSphereMapIndex = 0;
};

class CGrannyMaterial : public CReferenceObject {
 public:
  enum { TYPE_DIFFUSE_PNT = 0, TYPE_BLEND_PNT = 1 };
  enum { SPHERE_MAP_COUNT = 10 };

  CGrannyMaterial() = default;
  ~CGrannyMaterial() override;

  // Relative texture names are looked up in textureFolder, the folder of the model file being loaded.
  bool CreateFromGrannyMaterialPointer(animation::granny_material* material, const std::string& textureFolder = {});
  bool IsIn(const animation::granny_material* material) const { return m_material == material; }
  int32_t GetType() const { return m_type; }
  CGraphicImageTexture* GetDiffuseTexture() const;
  CGraphicImageTexture* GetSecondTexture() const;
  CGraphicImageTexture* GetSphereMapTexture() const;
  CGraphicImage* GetImagePointer(int slot) const { return slot == 0 || slot == 1 ? m_images[slot] : nullptr; }
  bool IsTwoSided() const { return m_twoSided; }
  float GetSpecularPower() const { return m_specularPower; }
  bool IsSpecularEnabled() const { return m_specularEnable != 0; }
  uint8_t GetSphereMapIndex() const { return m_sphereMapIndex; }

  void SetSpecularInfo(bool enable, float power, uint8_t sphereMapIndex);
  void SetImagePointer(int slot, CGraphicImage* image);
  // Runtime material, images and type; the two-sided flag too, so that a skin swap keeps the face culling.
  void CopyFrom(const CGrannyMaterial& other);
  // Everything, specular settings included: the private copy an instance makes before changing them.
  void CopyAllFrom(const CGrannyMaterial& other);
  bool FindTextureSlot(const char* imageName, int* slot) const;

  // The process-wide sphere maps and specular scroll.
  static void CreateSphereMap(uint32_t index, const char* fileName);
  static void DestroySphereMaps();
  static void AdvanceSpecularScroll(float du, float dv, float dw);
  static const float* GetSpecularScroll();

  // The image resource a texture file name stands for (not referenced), or null.
  static CGraphicImage* LoadImage(const char* fileName, const std::string& textureFolder);

 private:
  animation::granny_material* m_material = nullptr;
  std::array<CGraphicImage*, 2> m_images{};
  int32_t m_type = TYPE_DIFFUSE_PNT;
  float m_specularPower = 0.0f;
  int32_t m_specularEnable = 0;
  bool m_twoSided = false;
  uint8_t m_sphereMapIndex = 0;
};

class CGrannyMaterialPalette {
 public:
  CGrannyMaterialPalette() = default;
  ~CGrannyMaterialPalette() { Clear(); }
  CGrannyMaterialPalette(const CGrannyMaterialPalette&) = delete;
  CGrannyMaterialPalette& operator=(const CGrannyMaterialPalette&) = delete;

  size_t RegisterMaterial(animation::granny_material* material, const std::string& textureFolder = {});
  CGrannyMaterial& GetMaterialRef(size_t index) const { return *m_materials[index]; }
  CGrannyMaterial* GetMaterialPointer(size_t index) const {
    return index < m_materials.size() ? m_materials[index] : nullptr;
  }
  size_t GetMaterialCount() const { return m_materials.size(); }
  void Copy(const CGrannyMaterialPalette& other);
  void Clear();

  void SetMaterialImagePointer(const char* imageName, CGraphicImage* image);
  void SetMaterialData(const char* imageName, const SMaterialData& data);
  void SetSpecularInfo(const char* imageName, bool enable, float power);

 private:
  // Puts `material` (a new, unreferenced one) at `index`, releasing the old entry.
  void Replace(size_t index, CGrannyMaterial* material);
  // The entry at `index`, made private to this palette first when another palette shares it.
  CGrannyMaterial* Writable(size_t index);
  int FindMaterial(const char* imageName, int* slot) const;

  std::vector<CGrannyMaterial*> m_materials;
};

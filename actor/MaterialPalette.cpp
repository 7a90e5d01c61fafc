/*
 * Builds drawable materials from the materials of a model file and keeps them in palettes that can
 * share them by reference count. A material holds up to two images, found through the file's
 * texture usages, plus specular settings. Copying a palette shares its materials, so a later
 * change puts a changed copy into one palette's slot, or edits in place when no one else holds the
 * material. Sphere maps and the specular scroll are common to all materials.
 */
#include "actor/MaterialPalette.h"

#include <cctype>
#include <cstring>

#include "animation/Convert.h"
#include "animation/FileInfo.h"
#include "animation/Mesh.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/ResourceManager.h"

using namespace animation;

namespace {

constexpr int32_t kUsageDiffuse = 2;
constexpr int32_t kUsageOpacity = 5;

std::array<CGraphicImageInstance*, CGrannyMaterial::SPHERE_MAP_COUNT> g_sphereMaps{};
float g_specularScroll[3] = {};

// Describes a target object of one 32-bit integer, which is why ReadTwoSided can convert straight
// into a plain int32_t. The end member closes the list.
const granny_data_type_definition kTwoSidedLayout[] = {
    {GrannyInt32Member, "Two-sided", nullptr, 0, {0, 0, 0}, 0},
    {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0},
};

bool StartsWithNoCase(const char* text, const char* prefix) {
  if (!text) return false;
  for (; *prefix; ++text, ++prefix) {
    // The casts matter: std::tolower is undefined for negative char values, which bytes above 127
    // can be.
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

// Makes file names comparable despite case and slash direction: "Tex\Body.DDS" becomes
// "tex/body.dds". Null becomes an empty name.
std::string NormalizeName(const char* name) {
  std::string out = name ? name : "";
  for (char& c : out) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* TextureFileName(const granny_texture* texture) { return texture ? texture->FromFileName : nullptr; }

// A material whose name begins with "Blend" and that has at least two maps takes the diffuse
// texture of each of the first two. Otherwise the pair is the material's own diffuse and opacity
// textures. Either may come back null.
void GetTextures(const granny_material* material, granny_texture** first, granny_texture** second) {
  if (StartsWithNoCase(material->Name, "Blend") && material->MapCount >= 2 && material->Maps) {
    *first = GrannyGetMaterialTextureByUsage(material->Maps[0].Map, kUsageDiffuse);
    *second = GrannyGetMaterialTextureByUsage(material->Maps[1].Map, kUsageDiffuse);
    return;
  }
  *first = GrannyGetMaterialTextureByUsage(material, kUsageDiffuse);
  *second = GrannyGetMaterialTextureByUsage(material, kUsageOpacity);
}

// Extended data without a "Two-sided" member counts as one-sided, and so does a member with a
// value other than 1.
bool ReadTwoSided(granny_material* material) {
  granny_variant& extended = material->ExtendedData;
  if (!extended.Type || !extended.Object) return false;
  granny_variant_member member{};
  if (!GrannyFindMemberOfType(extended.Type, extended.Object, "Two-sided", &member)) return false;
  int32_t value = 0;
  GrannyConvertObjectLayout(extended.Type, extended.Object, kTwoSidedLayout, &value, nullptr);
  return value == 1;
}

}  // namespace

// ---- CGrannyMaterial ----

CGrannyMaterial::~CGrannyMaterial() {
  for (CGraphicImage*& image : m_images) {
    if (image) image->Release();
    image = nullptr;
  }
}

CGraphicImage* CGrannyMaterial::LoadImage(const char* fileName, const std::string& textureFolder) {
  if (!fileName || !*fileName) return nullptr;
  std::string path = fileName;
  size_t length = std::strlen(fileName);
  // The folder is put in front only of names longer than two characters, without a drive colon,
  // and while the joined path stays below the length limit; otherwise the name is used as it is.
  // No separator is added, so the folder must end with one: "d:/npc/" and "body.dds" give
  // "d:/npc/body.dds".
  if (length > 2 && fileName[1] != ':' && textureFolder.size() + length + 1 < 255) path = textureFolder + fileName;
  return GetResourceAsImage(path.c_str());
}

// A null material is accepted and leaves the images and type untouched. An image that fails to
// load leaves its slot as it was and is not reported as failure.
bool CGrannyMaterial::CreateFromGrannyMaterialPointer(granny_material* material, const std::string& textureFolder) {
  m_material = material;
  if (!material) return true;
  granny_texture* textures[2] = {};
  GetTextures(material, &textures[0], &textures[1]);
  m_twoSided = ReadTwoSided(material);
  for (int slot = 0; slot < 2; ++slot) {
    if (!textures[slot]) continue;
    if (CGraphicImage* image = LoadImage(TextureFileName(textures[slot]), textureFolder)) SetImagePointer(slot, image);
  }
  // The type follows the image actually held, not the texture named in the file: if the second
  // image did not load, the material is drawn as plain diffuse.
  m_type = m_images[1] ? TYPE_BLEND_PNT : TYPE_DIFFUSE_PNT;
  return true;
}

CGraphicImageTexture* CGrannyMaterial::GetDiffuseTexture() const {
  return m_images[0] ? m_images[0]->GetTexturePointer() : nullptr;
}

CGraphicImageTexture* CGrannyMaterial::GetSecondTexture() const {
  return m_images[1] ? m_images[1]->GetTexturePointer() : nullptr;
}

// Null means no sphere map is to be used: specular is off, the index is out of range, or that map
// was not created or has no image.
CGraphicImageTexture* CGrannyMaterial::GetSphereMapTexture() const {
  if (!m_specularEnable || m_sphereMapIndex >= SPHERE_MAP_COUNT) return nullptr;
  CGraphicImageInstance* map = g_sphereMaps[m_sphereMapIndex];
  return map && !map->IsEmpty() ? map->GetTexturePointer() : nullptr;
}

void CGrannyMaterial::SetSpecularInfo(bool enable, float power, uint8_t sphereMapIndex) {
  m_specularEnable = enable ? 1 : 0;
  m_specularPower = power;
  m_sphereMapIndex = sphereMapIndex;
}

void CGrannyMaterial::SetImagePointer(int slot, CGraphicImage* image) {
  if (slot != 0 && slot != 1) return;
  // The new image is referenced before the old one is released, so setting the image already held
  // cannot free it in between. A null image just empties the slot.
  if (image) image->AddReference();
  if (m_images[slot]) m_images[slot]->Release();
  m_images[slot] = image;
}

// Leaves the specular settings of this material alone; CopyAllFrom carries those over as well. The
// images are shared, with a reference taken for each.
void CGrannyMaterial::CopyFrom(const CGrannyMaterial& other) {
  m_material = other.m_material;
  for (int slot = 0; slot < 2; ++slot) SetImagePointer(slot, other.m_images[slot]);
  m_type = other.m_type;
  m_twoSided = other.m_twoSided;
}

void CGrannyMaterial::CopyAllFrom(const CGrannyMaterial& other) {
  CopyFrom(other);
  m_specularPower = other.m_specularPower;
  m_specularEnable = other.m_specularEnable;
  m_sphereMapIndex = other.m_sphereMapIndex;
}

// Compares with the texture names in the model file, not with the image now in the slot, so a
// texture that was replaced is still found by its first name. Diffuse is tried first and wins if
// both names match. The slot is written only on success.
bool CGrannyMaterial::FindTextureSlot(const char* imageName, int* slot) const {
  if (!m_material || !imageName) return false;
  std::string wanted = NormalizeName(imageName);
  const char* diffuse = TextureFileName(GrannyGetMaterialTextureByUsage(m_material, kUsageDiffuse));
  if (diffuse && NormalizeName(diffuse) == wanted) {
    *slot = 0;
    return true;
  }
  const char* opacity = TextureFileName(GrannyGetMaterialTextureByUsage(m_material, kUsageOpacity));
  if (opacity && NormalizeName(opacity) == wanted) {
    *slot = 1;
    return true;
  }
  return false;
}

void CGrannyMaterial::CreateSphereMap(uint32_t index, const char* fileName) {
  if (index >= SPHERE_MAP_COUNT) return;
  CGraphicImage* image = GetResourceAsImage(fileName);
  if (!image) return;
  // The instance is made once for each index and reused, so a second call swaps the image. If the
  // image cannot be loaded, the earlier map stays.
  if (!g_sphereMaps[index]) g_sphereMaps[index] = CGraphicImageInstance::New();
  g_sphereMaps[index]->AttachImage(image);
}

void CGrannyMaterial::DestroySphereMaps() {
  for (CGraphicImageInstance*& map : g_sphereMaps) {
    if (map) CGraphicImageInstance::Delete(map);
    // Cleared so that GetSphereMapTexture finds nothing here and CreateSphereMap can make a new
    // instance later.
    map = nullptr;
  }
}

void CGrannyMaterial::AdvanceSpecularScroll(float du, float dv, float dw) {
  const float steps[3] = {du, dv, dw};
  for (int i = 0; i < 3; ++i) {
    g_specularScroll[i] += steps[i];
    // Each component starts again at zero on reaching the bound, so a steady positive scroll
    // cannot grow until small steps are lost in float rounding.
    if (g_specularScroll[i] >= 1000000.0f) g_specularScroll[i] = 0.0f;
  }
}

const float* CGrannyMaterial::GetSpecularScroll() { return g_specularScroll; }

// ---- CGrannyMaterialPalette ----

size_t CGrannyMaterialPalette::RegisterMaterial(granny_material* material, const std::string& textureFolder) {
  for (size_t i = 0; i < m_materials.size(); ++i) {
    if (m_materials[i]->IsIn(material)) return i;
  }
  auto* created = new CGrannyMaterial;
  created->AddReference();
  created->CreateFromGrannyMaterialPointer(material, textureFolder);
  m_materials.push_back(created);
  return m_materials.size() - 1;
}

void CGrannyMaterialPalette::Copy(const CGrannyMaterialPalette& other) {
  if (&other == this) return;
  // References are taken before Clear, since a material held by both palettes could otherwise be
  // freed before it is copied. The self check is needed because Clear would empty the source too.
  for (CGrannyMaterial* material : other.m_materials) material->AddReference();
  Clear();
  m_materials = other.m_materials;
}

void CGrannyMaterialPalette::Clear() {
  for (CGrannyMaterial* material : m_materials) material->Release();
  m_materials.clear();
}

// The index must be valid and the material not null; neither is checked. Taking the new reference
// first keeps the material alive even if it is the one already there.
void CGrannyMaterialPalette::Replace(size_t index, CGrannyMaterial* material) {
  material->AddReference();
  m_materials[index]->Release();
  m_materials[index] = material;
}

// Gives a material that may be changed without affecting other holders. With a count of 1 it is
// the entry itself; with 2 or more a full copy takes its place here, and the others keep the old
// one.
CGrannyMaterial* CGrannyMaterialPalette::Writable(size_t index) {
  CGrannyMaterial* current = m_materials[index];
  if (current->GetReferenceCount() <= 1) return current;
  auto* own = new CGrannyMaterial;
  own->CopyAllFrom(*current);
  Replace(index, own);
  return own;
}

int CGrannyMaterialPalette::FindMaterial(const char* imageName, int* slot) const {
  for (size_t i = 0; i < m_materials.size(); ++i) {
    if (m_materials[i]->FindTextureSlot(imageName, slot)) return static_cast<int>(i);
  }
  return -1;
}

void CGrannyMaterialPalette::SetMaterialImagePointer(const char* imageName, CGraphicImage* image) {
  int slot = 0;
  int index = FindMaterial(imageName, &slot);
  if (index < 0) return;
  // A copy is made even when the material is not shared. CopyFrom omits the specular settings, so
  // the copy has those of a new material.
  auto* copy = new CGrannyMaterial;
  copy->CopyFrom(*m_materials[index]);
  copy->SetImagePointer(slot, image);
  Replace(static_cast<size_t>(index), copy);
}

// With no name, only the specular settings are applied, to every material, and the image in the
// data is ignored. With a name, the first matching material is replaced by a copy with the new
// image and settings; a null image empties the slot.
void CGrannyMaterialPalette::SetMaterialData(const char* imageName, const SMaterialData& data) {
  // Only the low byte of the index is kept: 258 becomes 2.
  uint8_t sphereMap = static_cast<uint8_t>(data.bSphereMapIndex & 0xFF);
  if (!imageName) {
    for (size_t i = 0; i < m_materials.size(); ++i)
      Writable(i)->SetSpecularInfo(data.isSpecularEnable != 0, data.fSpecularPower, sphereMap);
    return;
  }
  int slot = 0;
  int index = FindMaterial(imageName, &slot);
  if (index < 0) return;
  auto* copy = new CGrannyMaterial;
  copy->CopyFrom(*m_materials[index]);
  copy->SetImagePointer(slot, data.pImage);
  copy->SetSpecularInfo(data.isSpecularEnable != 0, data.fSpecularPower, sphereMap);
  Replace(static_cast<size_t>(index), copy);
}

// Sets the sphere map index back to 0 as well. Unlike SetMaterialData it leaves the images alone,
// and an unknown name changes nothing.
void CGrannyMaterialPalette::SetSpecularInfo(const char* imageName, bool enable, float power) {
  if (!imageName) {
    for (size_t i = 0; i < m_materials.size(); ++i) Writable(i)->SetSpecularInfo(enable, power, 0);
    return;
  }
  int slot = 0;
  int index = FindMaterial(imageName, &slot);
  if (index >= 0) Writable(static_cast<size_t>(index))->SetSpecularInfo(enable, power, 0);
}

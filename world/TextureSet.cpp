/*
 * Turns a texture list file into the table of ground textures that terrain tiles index, and keeps
 * a pointer to the current table. Load empties the set, then fills the numbered entries through
 * SetTexture and the setters of the two extras. Diffuse images are attached at once, while normal
 * and enhanced images are only named and wait for their first use. Reload keeps the parsed
 * settings and renews images and matrices from them.
 */
#include "world/TextureSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/PackFiles.h"

namespace {

const char kErrorTextureFileName[] = "d:/drel work/special/error.tga";

CTextureSet* g_currentTextureSet = nullptr;

// Scales only the two diagonal terms and leaves the offset row alone: at scale 2, a texture that
// repeats every 800 units repeats every 400.
Matrix4 EnhancedMatrix(const Matrix4& transform, float scale) {
  Matrix4 m = transform;
  m.m[0][0] *= scale;
  m.m[1][1] *= scale;
  return m;
}

float ParseTextureFloat(const std::string& text) { return ParseFiniteFloatOrZero(text); }

// The picture of a file that is there; a resource exists for any name, so the file is looked for first.
CGraphicImage* ExistingImage(const char* fileName) {
  if (!fileName || !*fileName || !IsFileInPacksOrDisk(fileName)) return nullptr;
  return GetResourceAsImage(fileName);
}

}  // namespace

// The offsets sit in the last row, so u = x * factor * uScale + uOffset and v = -y * factor *
// vScale - vOffset. With factor 1/3200 and scale 4 the texture repeats every 800 units, and y =
// -800 gives v = 1 at offset 0.
Matrix4 BuildTerrainTextureMatrix(float factor, float uScale, float vScale, float uOffset, float vOffset) {
  Matrix4 m;
  m.m[0][0] = factor * uScale;
  m.m[1][1] = -factor * vScale;
  m.m[3][0] = uOffset;
  m.m[3][1] = -vOffset;
  m.m[3][3] = 1.0f;
  return m;
}

// All three instances exist from construction on, so the set's methods dereference them without a
// null check.
TTerrainTexture::TTerrainTexture()
    : ImageInstance(std::make_unique<CGraphicImageInstance>()),
      NormalImageInstance(std::make_unique<CGraphicImageInstance>()),
      EnhancedImageInstance(std::make_unique<CGraphicImageInstance>()) {
  m_matTransform = BuildTerrainTextureMatrix(1.0f / 3200.0f, UScale, VScale, UOffset, VOffset);
  m_matEnhancedTransform = m_matTransform;
}

// Defaulted here and not in the header, which only forward-declares CGraphicImageInstance:
// unique_ptr needs the complete type to delete it.
TTerrainTexture::~TTerrainTexture() = default;
TTerrainTexture::TTerrainTexture(TTerrainTexture&&) noexcept = default;
TTerrainTexture& TTerrainTexture::operator=(TTerrainTexture&&) noexcept = default;

CTextureSet::CTextureSet() = default;

// The global pointer does not own the set, so a dying current set takes itself out; the next
// GetCurrentTextureSet then falls back to the default set.
CTextureSet::~CTextureSet() {
  if (g_currentTextureSet == this) g_currentTextureSet = nullptr;
  Clear();
}

void CTextureSet::Clear() {
  m_ErrorTexture.ImageInstance->Destroy();
  m_Textures.clear();
}

TTerrainTexture& CTextureSet::GetTexture(uint32_t index) {
  return index < m_Textures.size() ? m_Textures[index] : m_ErrorTexture;
}

bool CTextureSet::Load(const char* fileName, float terrainTexCoordBase) {
  // Emptied before anything is checked, so after a failed load GetTexture returns the error entry
  // for every index.
  Clear();
  std::map<std::string, std::vector<std::string>> keys;
  if (!fileName || !ReadKeyedTokenFile(fileName, keys)) {
    SysErrFormat("TextureSet::Load : cannot load %s", fileName ? fileName : "<null>");
    return false;
  }
  if (!keys.count("textureset")) {
    SysErrFormat("TextureSet::Load : syntax error, TextureSet (filename: %s)", fileName);
    return false;
  }
  const auto count = keys.find("texturecount");
  if (count == keys.end()) {
    SysErrFormat("TextureSet::Load : syntax error, TextureCount (filename: %s)", fileName);
    return false;
  }

  // Has to come before the entries are read, because SetTexture borrows this image for a missing
  // file.
  m_ErrorTexture.ImageInstance->AttachImage(GetResourceAsImage(kErrorTextureFileName));
  m_Textures.emplace_back();

  // Only 255 indices can ever be painted; a larger count in a data file would only cost memory.
  const int64_t declared = count->second.empty() ? 0 : ParseDecimalSaturated(count->second.front());
  // A count of 300 is logged and cut to 255, and a negative one becomes 0. Index 0 needs an entry
  // of its own, so 255 textures make 256 entries.
  const uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(declared, 0, kMaxTextureCount));
  if (declared > int64_t(kMaxTextureCount))
    SysErrFormat("CTextureSet::Load : TextureCount %lld is more than %u (filename: %s)", (long long)declared,
                 kMaxTextureCount, fileName);
  m_Textures.resize(n + 1);

  for (uint32_t i = 1; i <= n; ++i) {
    char key[32];
    // Padded to three digits: entry 7 is looked up as texture007. A number the file leaves out
    // keeps a default entry, so later indices do not shift.
    std::snprintf(key, sizeof(key), "texture%03u", i);
    const auto entry = keys.find(key);
    if (entry == keys.end()) continue;
    const std::vector<std::string>& t = entry->second;
    // Tokens go by position: file, two scales, two offsets, splat, begin and end, then optionally
    // normal file and sign, enhanced file and scale, and specular value. An extra can only be
    // given together with all tokens before it.
    if (t.size() < 8) {
      SysErrFormat("CTextureSet::Load : incomplete texture entry: %s", key);
      continue;
    }
    if (!SetTexture(i, t[0].c_str(), ParseTextureFloat(t[1]), ParseTextureFloat(t[2]), ParseTextureFloat(t[3]), ParseTextureFloat(t[4]),
                    ParseDecimalSaturated(t[5]) != 0, uint16_t(ParseDecimalSaturated(t[6])),
                    uint16_t(ParseDecimalSaturated(t[7])), terrainTexCoordBase))
      SysErrFormat("CTextureSet::Load : SetTexture failed : Filename: %s", t[0].c_str());
    if (t.size() >= 9) SetNormalTexture(i, t[8].c_str(), t.size() >= 10 ? ParseTextureFloat(t[9]) : 1.0f);
    if (t.size() >= 11)
      SetEnhancedDiffuseTexture(i, t[10].c_str(), t.size() >= 12 ? ParseTextureFloat(t[11]) : 1.0f);
    if (t.size() >= 13) m_Textures[i].fSpecularValue = std::clamp(ParseTextureFloat(t[12]), 0.0f, 8.0f);
  }
  m_stFileName = fileName;
  return true;
}

bool CTextureSet::SetTexture(uint32_t index, const char* fileName, float uScale, float vScale, float uOffset,
                             float vOffset, bool splat, uint16_t begin, uint16_t end,
                             float terrainTexCoordBase) {
  if (index >= m_Textures.size()) {
    SysErrFormat("CTextureSet::SetTexture : Index Error : Index(%u) is Larger than TextureSet Size(%u)",
                 index, GetTextureCount());
    return false;
  }
  if (!fileName || !*fileName) {
    SysErrFormat("CTextureSet::SetTexture : empty texture filename");
    return false;
  }
  bool result = true;
  CGraphicImage* image = ExistingImage(fileName);
  if (!image) {
    SysErrFormat("CTerrainImpl::GenerateTexture : %s is NOT Image File", fileName);
    // With the error image standing in, the entry is still filled in full, and false only makes
    // Load log it. Without an error image the entry is left untouched.
    image = m_ErrorTexture.ImageInstance->GetGraphicImagePointer();
    if (!image) return false;
    result = false;
  }
  TTerrainTexture& texture = m_Textures[index];
  texture.stFilename = fileName;
  texture.bSplat = splat ? 1 : 0;
  texture.Begin = begin;
  texture.End = end;
  texture.UScale = uScale;
  texture.VScale = vScale;
  texture.UOffset = uOffset;
  texture.VOffset = vOffset;
  texture.ImageInstance->AttachImage(image);
  texture.m_matTransform = BuildTerrainTextureMatrix(terrainTexCoordBase, uScale, vScale, uOffset, vOffset);
  // SetEnhancedDiffuseTexture rebuilds this matrix as well, so the two setters give the same
  // result in either order.
  texture.m_matEnhancedTransform = EnhancedMatrix(texture.m_matTransform, texture.fEnhancedScale);
  return result;
}

bool CTextureSet::SetNormalTexture(uint32_t index, const char* fileName, float sign) {
  if (index >= m_Textures.size() || !fileName || !*fileName) return false;
  TTerrainTexture& texture = m_Textures[index];
  texture.stNormalFilename = fileName;
  texture.fNormalSign = sign < 0.0f ? -1.0f : 1.0f;
  texture.NormalImageInstance->Destroy();
  // Cleared along with the old image so that the next LoadNormalTexture looks up the new name;
  // with the mark still set it would only report the emptied instance.
  texture.bNormalLoadTried = 0;
  if (!IsFileInPacksOrDisk(fileName)) {
    SysErrFormat("CTextureSet::SetNormalTexture : missing file %s", fileName);
    return false;
  }
  return true;
}

bool CTextureSet::SetEnhancedDiffuseTexture(uint32_t index, const char* fileName, float scale) {
  if (index >= m_Textures.size() || !fileName || !*fileName) return false;
  TTerrainTexture& texture = m_Textures[index];
  texture.stEnhancedFilename = fileName;
  // A scale of 0 becomes 0.25, so the enhanced matrix cannot be flattened to zero.
  texture.fEnhancedScale = std::clamp(scale, 0.25f, 8.0f);
  texture.m_matEnhancedTransform = EnhancedMatrix(texture.m_matTransform, texture.fEnhancedScale);
  texture.EnhancedImageInstance->Destroy();
  texture.bEnhancedLoadTried = 0;
  if (!IsFileInPacksOrDisk(fileName)) {
    SysErrFormat("CTextureSet::SetEnhancedDiffuseTexture : missing file %s", fileName);
    return false;
  }
  return true;
}

namespace {

// The lazy load both extras share: one attempt per reload, then whether the texture is there.
bool LoadExtraTexture(const std::string& fileName, uint8_t& tried, CGraphicImageInstance& instance) {
  if (!tried) {
    // Marked before the lookup, so a missing file is searched for once and not on every call.
    // Later calls go straight to the check at the end.
    tried = 1;
    CGraphicImage* image = ExistingImage(fileName.c_str());
    if (!image) return false;
    instance.AttachImage(image);
  }
  return instance.GetTexturePointer() && !instance.IsEmpty();
}

}  // namespace

bool CTextureSet::LoadNormalTexture(uint32_t index) {
  if (index >= m_Textures.size()) return false;
  TTerrainTexture& t = m_Textures[index];
  return LoadExtraTexture(t.stNormalFilename, t.bNormalLoadTried, *t.NormalImageInstance);
}

bool CTextureSet::LoadEnhancedDiffuseTexture(uint32_t index) {
  if (index >= m_Textures.size()) return false;
  TTerrainTexture& t = m_Textures[index];
  return LoadExtraTexture(t.stEnhancedFilename, t.bEnhancedLoadTried, *t.EnhancedImageInstance);
}

void CTextureSet::Reload(float terrainTexCoordBase) {
  // Load gives the base entry no file name, so starting at 0 would attach the error image to it.
  for (size_t i = 1; i < m_Textures.size(); ++i) {
    TTerrainTexture& t = m_Textures[i];
    CGraphicImage* image = ExistingImage(t.stFilename.c_str());
    t.ImageInstance->AttachImage(image ? image : m_ErrorTexture.ImageInstance->GetGraphicImagePointer());
    t.NormalImageInstance->Destroy();
    t.EnhancedImageInstance->Destroy();
    t.bNormalLoadTried = 0;
    t.bEnhancedLoadTried = 0;
    t.m_matTransform =
        BuildTerrainTextureMatrix(terrainTexCoordBase, t.UScale, t.VScale, t.UOffset, t.VOffset);
    t.m_matEnhancedTransform = EnhancedMatrix(t.m_matTransform, t.fEnhancedScale);
  }
}

// The caller keeps ownership of the set it passes, and null selects a default set that is built on
// the first call.
void SetCurrentTextureSet(CTextureSet* textureSet) {
  static CTextureSet s_defaultSet;
  g_currentTextureSet = textureSet ? textureSet : &s_defaultSet;
}

CTextureSet* GetCurrentTextureSet() {
  if (!g_currentTextureSet) SetCurrentTextureSet(nullptr);
  return g_currentTextureSet;
}

/*
 * Reads a map's environment settings, such as lights, material, fog, sky box and lens flare, from
 * a grouped text file into a TEnvironmentData. LoadEnvironmentData fetches the bytes and passes
 * them to LoadEnvironmentDataFromText, which checks that the text is whole, parses it and lets
 * ReadAll walk the groups. The reading is done on a copy of the caller's record, which replaces
 * the original only at the end, so a refused file changes nothing. Groups that a file lacks keep
 * the values the record had before.
 */
#include "world/EnvironmentData.h"

#include <cstdlib>
#include <vector>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "resource/GameFileDamage.h"
#include "resource/PackFiles.h"

namespace {

// Indexes of DirLights and bDirLightsEnable; the group names in ReadAll stand in the same order.
enum { LIGHT_BACKGROUND = 0, LIGHT_CHARACTER = 1 };

// The colour is written only after all four values were read, so a failed read keeps the former
// one.
bool ReadColor(const CTextFileLoader& loader, const char* key, SLightColor& color) {
  float v[4];
  if (!loader.ReadTokenVec4(key, v)) return false;
  color = {v[0], v[1], v[2], v[3]};
  return true;
}

// The colours of a list of values, four each; false when a value is no finite number.
bool ColorsAt(const std::vector<std::string>& values, size_t first, size_t count, SLightColor* colors) {
  // The caller must have checked that the list holds first + count * 4 values, as no bound is
  // tested here. When a later value fails, earlier colours have already been written, which is why
  // callers pass temporary storage.
  for (size_t c = 0; c < count; ++c) {
    float v[4];
    for (size_t i = 0; i < 4; ++i)
      if (!ParseFiniteFloat(values[first + c * 4 + i], v[i])) return false;
    colors[c] = {v[0], v[1], v[2], v[3]};
  }
  return true;
}

// The enable flag and colours of one light group; the caller has entered it.
void ReadLightGroup(const CTextFileLoader& loader, int32_t& enable, SLightRecord& light) {
  loader.ReadTokenInt("enable", enable);
  ReadColor(loader, "diffuse", light.diffuse);
  ReadColor(loader, "ambient", light.ambient);
}

void ReadSkyBox(const CTextFileLoader& loader, TEnvironmentData& data) {
  // The order fixes which face each file name belongs to: the position of a key is the index into
  // strSkyBoxFaceFileName.
  static const char* const kFaceKeys[TEnvironmentData::SKYBOX_FACE_NUM] = {
      "frontfacefilename", "backfacefilename", "leftfacefilename",
      "rightfacefilename", "topfacefilename",  "bottomfacefilename"};
  loader.ReadTokenInt("btexturerendermode", data.bSkyBoxTextureRenderMode);
  loader.ReadTokenVec3("scale", data.v3SkyBoxScale);
  // Both levels have to be read before the gradient below, whose expected length is computed from
  // them.
  loader.ReadTokenByte("gradientlevelupper", data.bySkyBoxGradientLevelUpper);
  loader.ReadTokenByte("gradientlevellower", data.bySkyBoxGradientLevelLower);
  for (int i = 0; i < TEnvironmentData::SKYBOX_FACE_NUM; ++i)
    loader.ReadTokenString(kFaceKeys[i], data.strSkyBoxFaceFileName[i]);
  loader.ReadTokenVec2("cloudscale", data.v2CloudScale);
  loader.ReadTokenFloat("cloudheight", data.fCloudHeight);
  loader.ReadTokenVec2("cloudtexturescale", data.v2CloudTextureScale);
  loader.ReadTokenVec2("cloudspeed", data.v2CloudSpeed);
  loader.ReadTokenString("cloudtexturefilename", data.strCloudTextureFileName);

  const std::vector<std::string>* values = nullptr;
  SLightColor colors[2];
  // Two colours of four values make 8. A longer list is accepted if its length is a multiple of 8,
  // but only its first 8 values are used.
  if (loader.FindTokens("cloudcolor", &values) && !values->empty() && values->size() % 8 == 0 &&
      ColorsAt(*values, 0, 2, colors)) {
    data.CloudGradientColor[0] = colors[0];
    data.CloudGradientColor[1] = colors[1];
  }
  if (loader.FindTokens("gradient", &values) && values->size() % 8 == 0) {
    // One pair of top and bottom colours for each level. Upper 3 and lower 2 give 5 pairs, so
    // exactly 40 values are required; with any other number the former gradient stays.
    const size_t pairs = size_t(data.bySkyBoxGradientLevelUpper) + data.bySkyBoxGradientLevelLower;
    // Parsed aside first, so that one bad number cannot leave the record with a half-replaced
    // gradient.
    std::vector<SLightColor> read(pairs * 2);
    if (values->size() == pairs * 8 && ColorsAt(*values, 0, pairs * 2, read.data())) {
      data.SkyBoxGradientColorVector.resize(pairs);
      for (size_t i = 0; i < pairs; ++i) {
        data.SkyBoxGradientColorVector[i].top = read[i * 2];
        data.SkyBoxGradientColorVector[i].bottom = read[i * 2 + 1];
      }
    }
  }
}

// Each group is left only if it was entered. An unpaired LeaveToParent would shift the level at
// which the following groups are looked up.
void ReadAll(CTextFileLoader& loader, TEnvironmentData& data) {
  loader.ReadTokenInt("reserved", data.bReserve);

  if (loader.EnterChildByName("directionallight")) {
    // One direction serves both lights. It starts from the background light's present value, so
    // the array is filled before the file's own direction is asked for.
    float direction[3] = {data.DirLights[LIGHT_BACKGROUND].direction.x,
                          data.DirLights[LIGHT_BACKGROUND].direction.y,
                          data.DirLights[LIGHT_BACKGROUND].direction.z};
    loader.ReadTokenVec3("direction", direction);
    const char* const groups[2] = {"background", "character"};
    for (int i = 0; i < 2; ++i) {
      // A missing group leaves its light entirely as it was, the shared direction included.
      if (!loader.EnterChildByName(groups[i])) continue;
      data.DirLights[i].direction = {direction[0], direction[1], direction[2]};
      ReadLightGroup(loader, data.bDirLightsEnable[i], data.DirLights[i]);
      loader.LeaveToParent();
    }
    loader.LeaveToParent();
  }

  if (loader.EnterChildByName("material")) {
    ReadColor(loader, "diffuse", data.MaterialDiffuse);
    ReadColor(loader, "ambient", data.MaterialAmbient);
    ReadColor(loader, "emissive", data.MaterialEmissive);
    loader.LeaveToParent();
  }

  if (loader.EnterChildByName("fog")) {
    loader.ReadTokenInt("enable", data.bFogEnable);
    loader.ReadTokenInt("isdensity", data.bDensityFog);
    loader.ReadTokenFloat("neardistance", data.fFogNearDistance);
    loader.ReadTokenFloat("fardistance", data.fFogFarDistance);
    ReadColor(loader, "color", data.FogColor);
    loader.LeaveToParent();
  }

  if (loader.EnterChildByName("skybox")) {
    ReadSkyBox(loader, data);
    loader.LeaveToParent();
  }

  if (loader.EnterChildByName("lensflare")) {
    loader.ReadTokenInt("enable", data.bLensFlareEnable);
    ReadColor(loader, "brightnesscolor", data.LensFlareBrightnessColor);
    loader.ReadTokenFloat("maxbrightness", data.fLensFlareMaxBrightness);
    loader.ReadTokenInt("mainflareenable", data.bMainFlareEnable);
    loader.ReadTokenString("mainflaretexturefilename", data.strMainFlareTextureFileName);
    loader.ReadTokenFloat("mainflaresize", data.fMainFlareSize);
    loader.LeaveToParent();
  }
}

}  // namespace

// The braces zero the whole record first, so a field not set below is 0. The direction has a
// length of about 0.87, not 1.
SLightRecord DefaultEnvironmentLight() {
  SLightRecord light{};
  light.type = 3;
  light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  light.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  light.specular = {1.0f, 1.0f, 1.0f, 1.0f};
  light.position = {0.0f, 0.0f, 0.0f};
  light.direction = {0.5f, 0.5f, -0.5f};
  light.range = 0.0f;
  light.falloff = 1.0f;
  light.attenuation0 = 0.0f;
  light.attenuation1 = 1.0f;
  light.attenuation2 = 0.0f;
  light.theta = 0.0f;
  light.phi = 0.0f;
  return light;
}

// Both lights begin alike, so a new record has usable lights even if the file names none.
TEnvironmentData::TEnvironmentData() {
  DirLights[LIGHT_BACKGROUND] = DefaultEnvironmentLight();
  DirLights[LIGHT_CHARACTER] = DefaultEnvironmentLight();
}

bool LoadEnvironmentData(const char* fileName, TEnvironmentData* data) {
  if (!data) return false;
  CMappedFileBlock block;
  // The length is passed on as a signed 32-bit number, so a larger block is refused before the
  // cast could turn it negative.
  if (!ReadFileThroughPacks(&block, fileName) || block.GetSize() > 0x7FFFFFFF) {
    ReportDamagedGameFile(fileName ? fileName : "");
    return false;
  }
  // The text points into the block, which lives until this call has returned.
  return LoadEnvironmentDataFromText(fileName, reinterpret_cast<const char*>(block.GetData()),
                                     static_cast<int32_t>(block.GetSize()), data);
}

bool LoadEnvironmentDataFromText(const char* sourceName, const char* text, int32_t length,
                                 TEnvironmentData* data) {
  if (!data) return false;
  // Every file the installation ships ends its last group and its last line: one that does not was cut
  // short (or emptied), and a map drawn from the part of it that is left would show a sky it was never
  // given. It is named, and the record keeps what it held.
  const bool whole = text && length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r');
  CTextFileLoader loader;
  // The parser's verdict and the check of the last character lead to the same refusal. An empty or
  // null text already counts as not whole, without its last character being read.
  if (!loader.LoadFromText(sourceName, text, length) || !whole) {
    SysErrFormat("%s is empty or ends in the middle of a group or a line: it was cut short",
                 sourceName ? sourceName : "");
    ReportDamagedGameFile(sourceName ? sourceName : "");
    return false;
  }
  // Starting from the caller's record rather than a new one carries over what the file does not
  // mention: without a fog group, the former fog stays.
  TEnvironmentData read = *data;
  ReadAll(loader, read);
  *data = std::move(read);
  return true;
}

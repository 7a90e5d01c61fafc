#pragma once
// The look of a map, read from an environment file (".msenv"): the directional lights of the background
// and of characters, the material, the fog, the sky box with its gradient and cloud layer, and the lens
// flare. Fields whose keys a file leaves out keep their defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "render/LightRecord.h"

struct SEnvironmentColorPair {
  SLightColor top;
  SLightColor bottom;
};

struct TEnvironmentData {
  enum {
    SKYBOX_FACE_FRONT,
    SKYBOX_FACE_BACK,
    SKYBOX_FACE_LEFT,
    SKYBOX_FACE_RIGHT,
    SKYBOX_FACE_TOP,
    SKYBOX_FACE_BOTTOM,
    SKYBOX_FACE_NUM
  };

  int32_t bDirLightsEnable[2] = {0, 0};  // background, character
  SLightRecord DirLights[2];             // background, character

  SLightColor MaterialDiffuse = {0.8f, 0.8f, 0.8f, 1.0f};
  SLightColor MaterialAmbient = {0.8f, 0.8f, 0.8f, 1.0f};
  SLightColor MaterialSpecular = {0.0f, 0.0f, 0.0f, 1.0f};
  SLightColor MaterialEmissive = {0.8f, 0.8f, 0.8f, 1.0f};
  float fMaterialPower = 0.0f;

  int32_t bFogEnable = 0;
  int32_t bDensityFog = 0;
  float fFogNearDistance = 12800.0f;
  float fFogFarDistance = 17920.0f;
  SLightColor FogColor = {0.5f, 0.5f, 0.5f, 1.0f};
  float fFogDensity = 0.2f;
  float fReservedFloat = 0.0f;

  float v3SkyBoxScale[3] = {3500.0f, 3500.0f, 3500.0f};
  int32_t bSkyBoxTextureRenderMode = 0;
  uint8_t bySkyBoxGradientLevelUpper = 0;
  uint8_t bySkyBoxGradientLevelLower = 0;
  std::string strSkyBoxFaceFileName[SKYBOX_FACE_NUM];
  float v2CloudScale[2] = {200000.0f, 200000.0f};
  float fCloudHeight = 30000.0f;
  float v2CloudTextureScale[2] = {4.0f, 4.0f};
  float v2CloudSpeed[2] = {0.001f, 0.001f};
  std::string strCloudTextureFileName;
  SLightColor CloudGradientColor[2] = {};
  std::vector<SEnvironmentColorPair> SkyBoxGradientColorVector;

  int32_t bLensFlareEnable = 0;
  SLightColor LensFlareBrightnessColor = {1.0f, 1.0f, 1.0f, 1.0f};
  float fLensFlareMaxBrightness = 1.0f;
  int32_t bMainFlareEnable = 0;
  std::string strMainFlareTextureFileName;
  float fMainFlareSize = 0.2f;

  // Whether the selected view-distance set may overwrite the fog distances and the sky box scale.
  int32_t bReserve = 0;

  TEnvironmentData();
};

// The light both directional lights start as: white, half ambient, pointing down at 45 degrees.
SLightRecord DefaultEnvironmentLight();

// Overwrites the fields whose keys the file holds. False, the record untouched and the file named as
// damaged, when it cannot be read, is empty or was cut short (a group or its last line left open).
bool LoadEnvironmentData(const char* fileName, TEnvironmentData* data);
// The same over a text already in memory (the name is for messages).
bool LoadEnvironmentDataFromText(const char* sourceName, const char* text, int32_t length,
                                 TEnvironmentData* data);

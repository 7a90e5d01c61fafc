#pragma once
// Maps of the map writer served from memory with an atlas of the test's own, and a game background over
// them whose settings the test holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UserInterface/background/PythonBackground.h"
#include "effect/EffectManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/tests/WorldTestSupport.h"

namespace background_test {

class CRecordingHost : public IBackgroundHost {
 public:
  SShadowSettings GetShadowSettings() override { return settings; }

  SShadowSettings settings;
};

// A flat map of size x size cells with one ground texture, named by the atlas line the test writes.
inline mapwriter::SMapDescription FlatMap(const std::string& name, int size, float groundHeight = 400.0f) {
  mapwriter::SMapDescription map;
  map.name = name;
  map.sizeX = map.sizeY = size;
  map.writeAtlas = false;
  map.baseHeight = groundHeight;
  map.textureSetName = name + ".txt";
  map.environmentName = name + ".msenv";
  mapwriter::SGroundTexture grass;
  grass.file = "d:/drel work/terrainmaps/test/grass.tga";
  map.textures = {grass};
  return map;
}

class CBackgroundFixture {
 public:
  CBackgroundFixture() { files.AddErrorPicture(); }
  ~CBackgroundFixture() {
    background.reset();
    effects.Destroy();
    CTerrain::DestroySystem();
  }

  void AddMap(const mapwriter::SMapDescription& map) { files.AddMap(map); }
  // Makes the background over the atlas text, as the application does at start-up.
  CPythonBackground& Make(const std::string& atlas) {
    files.Add("AtlasInfo.txt", atlas);
    background.reset();
    background = std::make_unique<CPythonBackground>();
    background->SetHost(&host);
    return *background;
  }
  // The warp of the game protocol: the old map goes, a new one is made and loaded.
  bool Warp(uint32_t x, uint32_t y) {
    background->Destroy();
    background->Initialize();
    return background->WarpToGlobalPosition(x, y);
  }
  CMapOutdoor& Map() { return *background->GetCurrentMap(); }

  world_test::CWorldFiles files;
  CEffectManager effects;
  CRecordingHost host;
  std::unique_ptr<CPythonBackground> background;
};

}  // namespace background_test

#pragma once
// The sample map as the world benchmarks load it: its files with the trees and the crate house its
// objects name, and the property files registered as the game registers them before it loads a map.
#include <cstdint>
#include <string>
#include <vector>

#include "actor/tests/fixture/ModelFixture.h"
#include "tools/mapwriter/MapWriter.h"
#include "tree/tests/SampleTrees.h"
#include "world/MapManager.h"

namespace world_bench {

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A 16 x 16 picture of one colour.
inline std::string Picture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return mapwriter::DdsPicture(16, 16, rgba);
}

// The map's own files, the placed trees and the crate house with their pictures, and the picture drawn
// in place of a missing one.
inline void WriteSampleMapFiles(const mapwriter::SMapDescription& map, mapwriter::FileMap& files) {
  mapwriter::WriteMapFiles(map, files);
  const uint8_t magenta[3] = {255, 0, 255};
  files["drel work/special/error.tga"] = mapwriter::GroundTexturePicture(magenta, 4, 1);
  files["tree/sample/conifer.spt"] = Bytes(ConiferTree());
  files["tree/sample/palm.spt"] = Bytes(PalmTree());
  files["tree/sample/pine_bark.dds"] = Picture(96, 70, 48);
  files["tree/sample/palm_bark.dds"] = Picture(130, 104, 70);
  files["npc/sample/crate.gr2"] = Bytes(model_fixture::PropFile(100.0f, "prop.dds"));
  files["npc/sample/prop.dds"] = Picture(170, 120, 64);
}

// The map's property files, as the game registers them before it loads a map.
inline void RegisterSampleProperties(const mapwriter::SMapDescription& map, CMapManager& manager) {
  for (const mapwriter::SPropertyFile& property : map.properties)
    manager.GetPropertyManager().RegisterFile(("property/" + property.name).c_str());
}

}  // namespace world_bench

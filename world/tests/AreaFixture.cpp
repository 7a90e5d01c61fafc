/*
 * Builds the in-memory cell, property and model files the area tests load, and connects the area
 * code to the fixture's renderer, sound recorder and hand-set clock. A test registers properties
 * by CRC, then loads an area whose object lines name those CRCs. The fixture keeps the loaded
 * areas and deletes them at the end.
 */
#include "world/tests/AreaFixture.h"

#include "tools/mapwriter/MapWriter.h"

namespace world_test {

std::vector<uint8_t> QuadModelsFile(const std::vector<std::pair<float, float>>& spans) {
  using namespace model_fixture;
  CModelFileBuilder builder;
  builder.AddBone("Bip01", -1, 0, 0, 0);
  const int32_t material = builder.AddMaterial({"block", "block.png", "", -1, {}});
  int index = 0;
  for (const auto& [x0, x1] : spans) {
    SMesh quad;
    quad.name = "quad" + std::to_string(index);
    quad.kind = EVertexKind::Plain;
    quad.boneNames = {"Bip01"};
    quad.materials = {material};
    // The low bit of k picks the x end and the high bit the height, so k = 2 is (x0, 0, 100).
    for (int k = 0; k < 4; ++k) {
      SVertex v;
      v.position[0] = (k & 1) ? x1 : x0;
      v.position[2] = (k >> 1) ? 100.0f : 0.0f;
      quad.vertices.push_back(v);
    }
    quad.indices = {0, 1, 2, 2, 1, 3};
    builder.AddModel("model" + std::to_string(index++), {builder.AddMesh(quad)});
  }
  return builder.Write();
}

CAreaFixture::CAreaFixture() {
  CResourceManager& resources = CResourceManager::Instance();
  resources.RegisterFactory("gr2", &CGraphicThing::Create);
  resources.RegisterFactory("mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
  SetModelRenderer(&renderer);
  CArea::SetSoundPlayer(&sounds);
  // Reads the field at each call, so a test moves time by assigning it.
  CArea::SetClock([this] { return now; });
  CArea::SetNightMode(false);
}

CAreaFixture::~CAreaFixture() {
  // Areas go before the pools are cleared, since their models return there; a test that deletes an
  // area itself must first take it out of this list.
  for (CArea* area : areas) CArea::Delete(area);
  CArea::ReleaseAllInstances();
  CGraphicThingInstance::ClearPool();
  CGrannyModelInstance::ClearPool();
  forest.RemoveAllTrees();
  effects.Destroy();
  // The player and the clock point into this fixture and would dangle after it.
  CArea::SetSoundPlayer(nullptr);
  CArea::SetClock(nullptr);
  CArea::SetNightMode(false);
  SetModelRenderer(nullptr);
}

void CAreaFixture::AddProperty(uint32_t crc, const PropertyKeys& keys) {
  mapwriter::SPropertyFile file;
  file.name = "test/" + std::to_string(crc) + ".pr";
  file.crc = crc;
  file.keys = keys;
  const std::string path = "property/" + file.name;
  files.Add(path, mapwriter::PropertyFileText(file));
  // A failed assertion leaves only this method; the test itself runs on.
  ASSERT_TRUE(properties.RegisterFile(path.c_str()));
}

CArea* CAreaFixture::LoadArea(const std::string& areaData, const std::string& ambienceData) {
  // Clears what an earlier call in the same test left, or an empty argument would load the old
  // file.
  files.Remove("cell/areadata.txt");
  files.Remove("cell/areaambiencedata.txt");
  if (!areaData.empty()) files.Add("cell/areadata.txt", areaData);
  if (!ambienceData.empty()) files.Add("cell/areaambiencedata.txt", ambienceData);
  CArea* area = CArea::New();
  area->Load("cell/");
  areas.push_back(area);
  return area;
}

// A negative count means the number of lines; another value can disagree with them.
std::string CAreaFixture::AreaFile(const std::vector<std::string>& objectLines, int count) {
  std::string text =
      "AreaDataFile\nObjectCount " + std::to_string(count < 0 ? int(objectLines.size()) : count) + "\n";
  for (const std::string& line : objectLines) text += line + "\n";
  return text;
}

std::string CAreaFixture::AmbienceFile(const std::vector<std::string>& objectLines) {
  std::string text = "AreaAmbienceDataFile\nObjectCount " + std::to_string(objectLines.size()) + "\n";
  for (const std::string& line : objectLines) text += line + "\n";
  return text;
}

int CAreaFixture::KindOf(const CArea& area, uint32_t slot) {
  const CArea::SObjectInstance* instance = nullptr;
  return area.GetObjectInstancePointer(slot, &instance) ? int(instance->dwType) : -1;
}

}  // namespace world_test

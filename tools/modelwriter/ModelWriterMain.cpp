// modelwriter <folder> [--check]: writes into the folder (made when missing) the sample figure
// (character.gr2, its lower level of detail character_lod_01.gr2) with its motions (character_wait.gr2,
// character_walk.gr2, character_attack.gr2, character_damage.gr2, character_dead.gr2 and
// character_turn.gr2), the wolf (wolf.gr2) with the same motions (wolf_wait.gr2 ...), crate.gr2,
// sword.gr2 and bag.gr2 (a small box, what an item without a model of its own lies on the ground as), with
// crate.mdatr, the crate's attribute file (its collision box and the floor of its top);
// with --check each written file is read back into a model thing or attribute data. The models name their
// textures "figure.png", "wolf.png", "prop.png" and "weapon.png" beside them.
//
// modelwriter --player-motions RACE: prints, one a line as "MODE MOTION PATH", every motion file the
// player race's motion set registers (its class's general, skill, action, weapon, fishing and horse
// motions), so that an installation can carry a file under each of those names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "actor/AttributeData.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/tests/AttributeFiles.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "player/PythonPlayerMotionSets.h"
#include "tools/modelwriter/SampleFigures.h"

namespace {

const char kUsage[] = "usage: modelwriter FOLDER [--check]\n       modelwriter --player-motions RACE\n";

// The crate house of 400 units stands on its origin: it collides as its box, and its top is a floor at its
// height.
constexpr float kCrateSize = 400.0f;

std::vector<uint8_t> CrateAttributeFile() {
  constexpr float h = kCrateSize / 2, top = kCrateSize;
  CAttributeFileBuilder file;
  CAttributeFileBuilder::SRecord box;
  box.type = TCollisionDataRecord::TYPE_OBB;
  box.name = "crate";
  box.position = {0.0f, 0.0f, h};
  box.values = {h, h, h};
  file.records.push_back(box);
  file.meshes.push_back(
      {"top", {{-h, -h, top}, {h, -h, top}, {h, h, top}, {-h, -h, top}, {h, h, top}, {-h, h, top}}});
  return file.Build();
}

// Takes the motion set of one race as if that race had its data, and prints each motion file it names.
class CMotionFileLister : public IPlayerMotionSetServices {
 public:
  void CreateRace(uint32_t) override {}
  void SelectRace(uint32_t) override {}
  bool HasSelectedRaceData() override { return true; }
  bool LoadRaceData(const std::string&) override { return true; }
  void RegisterMotionMode(uint16_t) override {}
  void RegisterMotionData(uint16_t mode, uint16_t motion, const std::string& path, uint8_t) override {
    std::printf("%u %u %s\n", unsigned(mode), unsigned(motion), path.c_str());
  }
  bool SetMotionRandomWeight(uint16_t, uint16_t, uint16_t, uint8_t) override { return true; }
  void ReserveComboAttack(uint16_t, uint16_t, uint32_t) override {}
  void RegisterCombo(uint16_t, uint16_t, uint32_t, uint16_t) override {}
  void RegisterAttachingBoneName(uint32_t, const std::string&) override {}
  void SetDustGap(float) override {}
  void SetHorseDustGap(float) override {}
  void RegisterCharacterEffect(uint32_t, const std::string&, const std::string&, bool) override {}
  void RegisterPlayerEffect(uint32_t, const std::string&, bool) override {}
  void RegisterIndexFlyData(uint32_t, uint8_t, const std::string&) override {}
  void SetUseSoundFileName(int32_t, const std::string&) override {}
  void SetDropSoundFileName(int32_t, const std::string&) override {}
  std::string GetLocalePath() override { return {}; }
};

// Races 0-3 are the four classes with their files under "pc/", races 4-7 the same classes under "pc2/".
int ListPlayerMotions(const char* text) {
  char* end = nullptr;
  const unsigned long race = std::strtoul(text, &end, 10);
  if (!*text || *end || race > 7) {
    std::fprintf(stderr, "modelwriter: %s is no player race (0 to 7)\n", text);
    return 2;
  }
  static const char* const kClassNames[] = {"warrior", "assassin", "sura", "shaman"};
  const std::string folder =
      std::string("d:/drel work/") + (race < 4 ? "pc/" : "pc2/") + kClassNames[race & 3] + "/";
  CMotionFileLister lister;
  LoadPlayerClassMotionSet(lister, EPlayerClass(race & 3), uint32_t(race), folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--player-motions") == 0) return ListPlayerMotions(argv[2]);
  if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && std::strcmp(argv[2], "--check") != 0)) {
    if (argc >= 2) std::fprintf(stderr, "modelwriter: unknown option %s\n", argv[argc == 3 ? 2 : 1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const bool check = argc == 3;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  using sample_figures::EMotion;
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"character.gr2", sample_figures::FigureFile(2)},
      {"character_lod_01.gr2", sample_figures::FigureFile(1)},
      {"character_wait.gr2", sample_figures::FigureMotionFile(EMotion::Wait)},
      {"character_walk.gr2", sample_figures::FigureMotionFile(EMotion::Walk, 150.0f)},
      {"character_attack.gr2", sample_figures::FigureMotionFile(EMotion::Attack)},
      {"character_damage.gr2", sample_figures::FigureMotionFile(EMotion::Damage)},
      {"character_dead.gr2", sample_figures::FigureMotionFile(EMotion::Dead)},
      {"character_turn.gr2", sample_figures::FigureMotionFile(EMotion::Turn)},
      {"wolf.gr2", sample_figures::WolfFile()},
      {"wolf_wait.gr2", sample_figures::WolfMotionFile(EMotion::Wait)},
      {"wolf_walk.gr2", sample_figures::WolfMotionFile(EMotion::Walk, 150.0f)},
      {"wolf_attack.gr2", sample_figures::WolfMotionFile(EMotion::Attack)},
      {"wolf_damage.gr2", sample_figures::WolfMotionFile(EMotion::Damage)},
      {"wolf_dead.gr2", sample_figures::WolfMotionFile(EMotion::Dead)},
      {"wolf_turn.gr2", sample_figures::WolfMotionFile(EMotion::Turn)},
      {"crate.gr2", model_fixture::PropFile(kCrateSize)},
      {"sword.gr2", model_fixture::WeaponFile(90.0f)},
      {"bag.gr2", model_fixture::PropFile(24.0f)},
      {"crate.mdatr", CrateAttributeFile()}};
  // No renderer here: the check keeps the GPU meshes' sizes only.
  model_fixture::CCpuMeshRenderer renderer;
  SetModelRenderer(&renderer);
  int status = 0;
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = folder / name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "modelwriter: cannot write %s\n", path.c_str());
        status = 1;
        break;
      }
    }
    if (!check) continue;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (path.extension() == ".mdatr") {
      CAttributeData attributes(name);
      if (!attributes.LoadFromMemory(static_cast<uint32_t>(read.size()), read.data())) {
        std::fprintf(stderr, "modelwriter: %s does not load\n", path.c_str());
        status = 1;
        break;
      }
      std::printf("%s: %zu collision records, %zu height meshes\n", name,
                  attributes.GetCollisionDataVector().size(), attributes.GetHeightDataCount());
      continue;
    }
    CGraphicThing thing(name);
    if (!thing.LoadFromMemory(static_cast<uint32_t>(read.size()), read.data())) {
      std::fprintf(stderr, "modelwriter: %s does not load\n", path.c_str());
      status = 1;
      break;
    }
    const CGrannyModel* model = thing.GetModelPointer(0);
    std::printf("%s: %d models, %d motions, %d vertices\n", name, thing.GetModelCount(), thing.GetMotionCount(),
                model ? model->GetVertexCount() : 0);
  }
  SetModelRenderer(nullptr);
  return status;
}

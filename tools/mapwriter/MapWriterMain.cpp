// mapwriter [--description FILE] FOLDER [--check]: writes the files of a map into FOLDER as the packs hold
// them (the sample map when no description is given); with --check every file written is read back
// through the client's own readers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/MappedFileBlock.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "render/GraphicSubImage.h"
#include "resource/FileLoaderThread.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/Area.h"
#include "world/EnvironmentData.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/TextureSet.h"

namespace {

// Goes to stdout for --help and to stderr after a bad command line. The defaults it quotes (type
// Outdoor, path texture 2, locale folder "drel") repeat the initialisers of SMapDescription and
// SPath, so a change there needs one here.
const char kUsage[] =
    "usage: mapwriter [--description FILE] FOLDER [--check]\n"
    "Writes the files of an outdoor map into FOLDER, named as the packs hold them: the map's\n"
    "\"mapproperty.txt\", \"setting.txt\" and environment file in its folder, the texture set under\n"
    "\"textureset/\" with generated ground textures, the map's line in \"atlasinfo.txt\" and the\n"
    "property files of the objects placed on it under \"property/\", the map's atlas picture, its point "
    "file\n"
    "under \"locale/drel/map/\" and the minimap's pictures under \"drel work/ui/\".\n"
    "Without --description the sample map is written. A description has one \"key values\" a line:\n"
    "  name NAME              the map's folder and atlas name\n"
    "  maptype TYPE           Outdoor (default), Indoor or Invalid\n"
    "  parentmap NAME         read settings and cells from another map's folder\n"
    "  mapsize X Y            cells in x and y (1..256)\n"
    "  baseposition X Y       global position of the map's origin\n"
    "  viewradius N           view radius in 200-unit steps\n"
    "  heightscale F          world units per raw height unit\n"
    "  textureset NAME        the texture set file under textureset/\n"
    "  texture FILE R G B [U V]  a ground texture, its generated colour and tiling\n"
    "  environment NAME       the environment file in the map's folder\n"
    "  fog NEAR FAR R G B     fog distances and colour\n"
    "  light X Y Z            direction of the directional lights\n"
    "  atlas 0|1              whether to write the atlas line\n"
    "  cells 0|1              whether to write the cells (one folder per cell: areaproperty.txt,\n"
    "                         height.raw, tile.raw, attr.atr, water.wtr, shadowmap.raw,\n"
    "                         shadowmap.dds, minimap.dds, areadata.txt, areaambiencedata.txt)\n"
    "  baseheight H           height of the ground and of the water surface\n"
    "  hill X Y RADIUS HEIGHT a hill (a hollow when the height is negative), map coordinates\n"
    "  lake X Y RADIUS DEPTH  a hollow filled with water up to the base height\n"
    "  path X0 Y0 X1 Y1 WIDTH [TEXTURE]  a strip painted with a texture of the set (2 by default)\n"
    "  waterbytes 2|4         the size of each water height in water.wtr\n"
    "--check reads every file back through the client's readers and exits 1 when one does not load.\n";

// Refuses every request and never reports a finished one, so nothing in the check can arrive
// through a background load and no thread has to be started or waited for.
class CNoBackgroundLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

// Reads in binary mode so that no byte is translated. False means the file did not open, and out
// is then left as it was; an empty file succeeds with an empty string.
bool ReadFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Reads the written files back from disk, first one by one and then through a load of the whole
// map. Returns 0 when everything matched and 1 otherwise.
int Check(const std::filesystem::path& folder, const mapwriter::SMapDescription& map) {
  // Owns the bytes of every file read until the function returns. It is declared before the pack
  // manager and so outlives it, and a std::map does not move its strings when more are added, so
  // the pointers handed out below stay valid.
  std::map<std::string, std::string> cache;
  // Serves each pack path from the output folder, reading a file once and then from the cache. A
  // file that does not open is not remembered, so a later request tries it again.
  CTivorPackManager packs([&](const std::string& path, CMappedFileBlock* block) {
    auto it = cache.find(path);
    if (it == cache.end()) {
      std::string bytes;
      if (!ReadFile(folder / path, bytes)) return false;
      it = cache.emplace(path, std::move(bytes)).first;
    }
    // A null block only asks whether the file exists, which the lookup above has already answered.
    if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
    return true;
  });
  CNoBackgroundLoader loader;
  CResourceManager resources(&loader);
  for (const char* extension : {"tga", "dds", "png"})
    resources.RegisterFactory(extension,
                              [](const char* path) -> CResource* { return new CGraphicImage(path); });
  resources.RegisterFactory("sub", [](const char* path) -> CResource* { return new CGraphicSubImage(path); });

  int failures = 0;
  // Reports and counts without stopping, so that one run lists every file at fault.
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "mapwriter: %s\n", what.c_str());
    ++failures;
  };
  {
    // The enclosing block ends the lives of the manager, the outdoor map and the image instances
    // before the instance pool is destroyed below.
    CMapManager manager;
    manager.SetAtlasInfoFileName("atlasinfo.txt");
    manager.Initialize();
    bool found = false;
    for (const TMapInfo& info : manager.GetAtlasTable()) found = found || info.m_strName == map.name;
    if (map.writeAtlas && !found) fail("atlasinfo.txt has no line for " + map.name);

    CMapOutdoor outdoor;
    outdoor.SetName(map.name);
    if (!outdoor.LoadProperty() || outdoor.GetType() == CMapBase::MAPTYPE_NONE)
      fail(map.name + "/mapproperty.txt does not read");

    CTextureSet set;
    // The backslash here and the capital in "Setting.txt" below differ from the lower-case "/"
    // form the files were written under, so these reads also depend on the names being brought to
    // pack form.
    const std::string setPath = "textureset\\" + map.textureSetName;
    // The set counts one entry more than the description lists: three textures give a count of 4,
    // with the described ones at indices 1 to 3. The loop below starts at 1 for the same reason.
    if (!set.Load(setPath.c_str(), 1.0f / 3200.0f) || set.GetTextureCount() != map.textures.size() + 1)
      fail(setPath + " does not read with its " + std::to_string(map.textures.size()) + " textures");
    for (uint32_t i = 1; i < set.GetTextureCount(); ++i)
      if (set.GetTexture(i).ImageInstance->IsEmpty()) fail(set.GetTexture(i).stFilename + " is no picture");

    // A map with a parent takes its settings and cells from the parent's folder, so none are
    // expected in its own.
    if (map.parentMapName.empty()) {
      std::map<std::string, std::vector<std::string>> keys;
      const std::string setting = map.name + "\\Setting.txt";
      if (!ReadKeyedTokenFile(setting.c_str(), keys) || !keys.count("scripttype"))
        fail(setting + " does not read");
      if (!map.environmentName.empty()) {
        TEnvironmentData data;
        const std::string environment = map.name + "\\" + map.environmentName;
        // A zero fog flag is taken as a sign that the values did not arrive. This relies on the
        // description keeping fogEnable at its default of 1.
        if (!LoadEnvironmentData(environment.c_str(), &data) || !data.bFogEnable)
          fail(environment + " does not read");
      }
    }
    set.Clear();

    // The atlas shows through its sub-image, and the point file holds a key per mark.
    if (map.writeAtlas && map.parentMapName.empty()) {
      CGraphicImageInstance atlas;
      atlas.AttachImage(GetResourceAsImage((map.name + "/atlas.sub").c_str()));
      if (atlas.IsEmpty() || atlas.GetWidth() != mapwriter::kAtlasPictureSize)
        fail(map.name + "/atlas.sub does not show the atlas");
    }
    if (!map.atlasMarks.empty()) {
      std::map<std::string, std::vector<std::string>> keys;
      const std::string point = mapwriter::PointFilePath(map);
      // The keys sit in a std::map, so marks sharing one key would count once and the sizes would
      // differ.
      if (!ReadKeyedTokenFile(point.c_str(), keys) || keys.size() != map.atlasMarks.size())
        fail(point + " does not read with its " + std::to_string(map.atlasMarks.size()) + " marks");
    }

    // The whole map loads at its centre, and its ground stands where the description put it.
    if (map.writeCells && map.parentMapName.empty() && outdoor.GetType() == CMapBase::MAPTYPE_OUTDOOR) {
      // A cell is 128 steps of 200 units, or 25600, across. With sizeX 3, cx is 1 and the load
      // position is 25600 + 12800 = 38400, the middle of that cell; with sizeX 1 it is 12800.
      const int cx = map.sizeX / 2, cy = map.sizeY / 2;
      manager.Create();
      // Placed objects name their properties by CRC, so the properties are registered before the
      // load that reads the objects.
      for (const mapwriter::SPropertyFile& property : map.properties)
        if (!manager.GetPropertyManager().RegisterFile(
                mapwriter::PackPath("property/" + property.name).c_str()))
          fail("property/" + property.name + " does not read");
      if (!manager.LoadMap(map.name, {float(cx * 25600 + 12800), float(cy * 25600 + 12800), 0.0f})) {
        fail(map.name + " does not load");
      } else {
        // The centre cell and its neighbours are expected, cut off at the map's edge: a 1 x 1 map
        // gives 1 cell, 2 x 5 gives 2 * 3 = 6, and anything from 3 x 3 up gives 9.
        const size_t cells = size_t(std::min(3, map.sizeX)) * size_t(std::min(3, map.sizeY));
        if (manager.GetCurrentMap()->GetTerrainList().size() != cells)
          fail(map.name + ": " + std::to_string(manager.GetCurrentMap()->GetTerrainList().size()) +
               " cells loaded, not " + std::to_string(cells));
        // Samples five vertices on the cell's diagonal, (0, 128), (32, 96), (64, 64), (96, 32) and
        // (128, 0), so both ends lie on the cell's border. Each position falls exactly on a
        // vertex, and the heights are compared without tolerance.
        for (int k = 0; k <= 128; k += 32) {
          const float expected = float(mapwriter::RawHeight(map, cx, cy, k, 128 - k)) * map.heightScale;
          const float height =
              manager.GetTerrainHeight(float(cx * 25600 + k * 200), float(cy * 25600 + (128 - k) * 200));
          if (height != expected)
            fail(map.name + ": height " + std::to_string(height) + " where " + std::to_string(expected) +
                 " was written");
        }
        for (const mapwriter::SLake& lake : map.lakes) {
          int32_t water = 0;
          // Lakes outside the loaded cells are skipped. A lake at x 30000 is in column 30000 /
          // 25600 = 1.
          const bool inWindow =
              std::abs(int(lake.x) / 25600 - cx) <= 1 && std::abs(int(lake.y) / 25600 - cy) <= 1;
          // The expected level is the raw height halved in whole numbers, whatever heightScale is:
          // a raw 801 is expected as 400.
          if (inWindow && (!manager.GetWaterHeight(int32_t(lake.x), int32_t(lake.y), &water) ||
                           water != mapwriter::WaterRawHeight(map) / 2))
            fail(map.name + ": no water in the lake at " + std::to_string(lake.x) + ", " +
                 std::to_string(lake.y));
        }
        // Every object the description places in the loaded cells is read by its area.
        size_t placed = 0, read = 0;
        // Object positions have y pointing north, unlike the lakes' map coordinates, so the cell
        // comes from CellOfWorldPosition and not from a plain division.
        for (const mapwriter::SPlacedObject& o : map.objects) {
          int ox, oy;
          mapwriter::CellOfWorldPosition(o.x, o.y, &ox, &oy);
          placed += std::abs(ox - cx) <= 1 && std::abs(oy - cy) <= 1;
        }
        // Ambience emitters are added to the same sum because the areas' object counts are
        // expected to cover both kinds.
        for (const mapwriter::SAmbienceObject& a : map.ambiences) {
          int ox, oy;
          mapwriter::CellOfWorldPosition(a.x, a.y, &ox, &oy);
          placed += std::abs(ox - cx) <= 1 && std::abs(oy - cy) <= 1;
        }
        for (const CArea* area : manager.GetCurrentMap()->GetAreaList()) read += area->GetObjectDataCount();
        // Only the totals are compared, not which cell took which object.
        if (read != placed)
          fail(map.name + ": " + std::to_string(read) + " placed objects read, not " +
               std::to_string(placed));
        const TEnvironmentData* environment = manager.GetCurrentEnvironmentData();
        if (!map.environmentName.empty() && (!environment || !environment->bFogEnable))
          fail(map.name + ": the environment " + manager.GetCurrentMap()->GetEnvironmentDataName() +
               " is not in force");
      }
    }
  }
  CGraphicImageInstance::DestroyPool();
  if (!failures) std::printf("%s: every file reads back\n", map.name.c_str());
  // The count itself is not returned, since a POSIX exit status keeps only its low eight bits and
  // 256 failures would read as 0.
  return failures ? 1 : 0;
}

}  // namespace

// Exits with 0 on success or --help, 1 when a file cannot be read, parsed, written or read back,
// and 2 on a bad command line. Options and the folder may come in any order.
int main(int argc, char** argv) {
  std::string descriptionFile;
  std::string folder;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--check") {
      check = true;
    } else if (arg == "--description" && i + 1 < argc) {
      descriptionFile = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // A --description with nothing after it also ends up here, because its own branch requires a
      // following argument.
      std::fprintf(stderr, "mapwriter: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (folder.empty()) {
      folder = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // An empty argument leaves the folder empty and is caught here as well.
  if (folder.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  mapwriter::SMapDescription map = mapwriter::SampleMapDescription();
  if (!descriptionFile.empty()) {
    std::string text;
    if (!ReadFile(descriptionFile, text)) {
      std::fprintf(stderr, "mapwriter: cannot read %s\n", descriptionFile.c_str());
      return 1;
    }
    // Starts again from the plain defaults, so that the description is not added on top of the
    // sample map's hills, objects and textures.
    map = mapwriter::SMapDescription();
    std::string error;
    if (!mapwriter::ParseDescription(text, map, &error)) {
      std::fprintf(stderr, "mapwriter: %s: %s\n", descriptionFile.c_str(), error.c_str());
      return 1;
    }
  }
  // The whole map is built in memory first, so a description that does not parse leaves the folder
  // untouched.
  mapwriter::FileMap files;
  mapwriter::WriteMapFiles(map, files);
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path target = std::filesystem::path(folder) / path;
    std::error_code error;
    // The error code keeps this call from throwing. Its value is not looked at, because a missing
    // folder makes the open below fail.
    std::filesystem::create_directories(target.parent_path(), error);
    std::ofstream out(target, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that did not open is already in a failed state and ignores the write, so this one
    // test covers both steps. Files written before the failure stay in place.
    if (!out) {
      std::fprintf(stderr, "mapwriter: cannot write %s\n", target.c_str());
      return 1;
    }
  }
  // Each stream was closed at the end of its loop pass, so the check finds complete files on disk.
  return check ? Check(folder, map) : 0;
}

#pragma once
// Writes the files of an outdoor map from a small description: the map's property and settings files,
// the atlas line, the texture set with generated ground textures and the environment file. Files are
// produced as a map of path to bytes, the paths already in the form the pack manager looks them up in
// (lower case, "/" separators, no drive), so that the same result can go to disk or serve a test from
// memory.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mapwriter {

using FileMap = std::map<std::string, std::string>;

struct SGroundTexture {
  std::string file;  // as the texture set names it, e.g. "d:/drel work/terrainmaps/sample/grass.tga"
  float uScale = 4.0f, vScale = 4.0f, uOffset = 0.0f, vOffset = 0.0f;
  int splat = 1, begin = 0, end = 0;
  uint8_t rgb[3] = {128, 128, 128};  // colour of the generated picture
  bool generate = true;              // write the picture too
  // Optional extras, written as further tokens when given.
  std::string normalFile;
  float normalSign = 1.0f;
  std::string enhancedFile;
  float enhancedScale = 1.0f;
  float specular = 0.0f;
  bool writeSpecular = false;
};

struct SEnvironment {
  int fogEnable = 1;
  float fogNear = 12800.0f, fogFar = 17920.0f;
  float fogColor[4] = {0.55f, 0.65f, 0.75f, 1.0f};
  float lightDirection[3] = {0.5f, 0.5f, -0.7f};
  float lightDiffuse[4] = {1.0f, 0.96f, 0.9f, 1.0f};
  float lightAmbient[4] = {0.45f, 0.45f, 0.5f, 1.0f};
  int gradientUpper = 1, gradientLower = 1;
  // One band per level, top colour then bottom colour; missing bands repeat the last.
  std::vector<float> gradient = {0.25f, 0.45f, 0.8f, 1.0f, 0.55f, 0.7f,  0.9f, 1.0f,
                                 0.55f, 0.7f,  0.9f, 1.0f, 0.6f,  0.65f, 0.7f, 1.0f};
  float cloudColor[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.85f, 1.0f};
  int lensFlare = 1;
  std::string cloudTexture = "d:/drel work/environment/sample_cloud.dds";  // empty: no clouds
};

// Ground shapes, in map coordinates (x east, y south), world units.
struct SHill {
  float x = 0, y = 0, radius = 0, height = 0;  // a negative height makes a hollow
};
struct SLake {
  float x = 0, y = 0, radius = 0, depth = 0;  // a hollow filled with water up to the base height
};
struct SPath {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, width = 0;
  int texture = 2;  // index in the texture set painted along it
};

// A placed object of a cell's "AreaData.txt", at a world position (y north, so negative on the map).
struct SPlacedObject {
  float x = 0, y = 0, z = 0;
  uint32_t crc = 0;      // of its property
  std::string rotation;  // "a#b#c", one angle or empty (no token)
  float heightBias = 0;
  std::vector<int> portals;  // at most 8
};
// An ambience emitter of a cell's "AreaAmbienceData.txt".
struct SAmbienceObject {
  float x = 0, y = 0, z = 0;
  uint32_t crc = 0;
  uint32_t range = 0;
  float volumeRatio = 0;
};
// A property file of a placed object, under "property/": its CRC and its keys with their values.
struct SPropertyFile {
  std::string name;  // e.g. "sample/conifer.prt"
  uint32_t crc = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
};

// A mark of the map's point file: a kind word ("NPC", "WARP", ...) with a name, or a race number.
struct SAtlasMark {
  std::string kind;  // empty: the race form "x y race"
  int x = 0, y = 0;
  std::string name;  // the name, or the race number in the race form
};

struct SMapDescription {
  std::string name = "sample_map";  // the map's folder, also its name in the atlas
  std::string mapType = "Outdoor";
  std::string parentMapName;
  int sizeX = 1, sizeY = 1;
  int baseX = 0, baseY = 0;
  int viewRadius = 128;
  float heightScale = 0.5f;
  std::string textureSetName = "sample_map.txt";  // written under "textureset/"
  std::vector<SGroundTexture> textures;
  std::string environmentName = "sample_map.msenv";  // written in the map folder
  SEnvironment environment;
  bool writeAtlas = true;  // "atlasinfo.txt" at the root with the map's line

  // The cells: the ground at the base height, shaped by hills and lakes, painted with texture 1 and
  // the paths' textures.
  bool writeCells = true;
  float baseHeight = 400.0f;
  std::vector<SHill> hills;
  std::vector<SLake> lakes;
  std::vector<SPath> paths;
  int waterHeightBytes = 2;  // 2 or 4: the two layouts of the water file

  // What stands on the cells, each in the cell its position falls in, and the properties it names.
  std::vector<SPlacedObject> objects;
  std::vector<SAmbienceObject> ambiences;
  std::vector<SPropertyFile> properties;

  // The atlas marks of the point file, written under the locale folder "locale/<localeName>/map/".
  std::vector<SAtlasMark> atlasMarks;
  std::string localeName = "drel";
};

// Ground height at a map position, in world units.
float GroundHeight(const SMapDescription& map, float x, float y);
// Raw height of vertex (i, j) of cell (cx, cy), i and j in -1..129.
uint16_t RawHeight(const SMapDescription& map, int cx, int cy, int i, int j);
// The water surface's raw height (the base height).
uint16_t WaterRawHeight(const SMapDescription& map);
// The texture index painted at a map position.
uint8_t TileIndex(const SMapDescription& map, float x, float y);

// The bytes of each cell file of cell (cx, cy).
std::string HeightFile(const SMapDescription& map, int cx, int cy);
std::string TileFile(const SMapDescription& map, int cx, int cy);
std::string AttrFile(const SMapDescription& map, int cx, int cy);
std::string WaterFile(const SMapDescription& map, int cx, int cy);
std::string ShadowMapFile(const SMapDescription& map, int cx, int cy);
// Pictures of the cell: its baked shadow and its mini-map, uncompressed DDS.
std::string ShadowPicture(const SMapDescription& map, int cx, int cy);
std::string MiniMapPicture(const SMapDescription& map, int cx, int cy);
std::string DdsPicture(int width, int height, const std::vector<uint8_t>& rgba);
// The mini-map colour of a map position: the painted ground shaded by the slopes, or water.
std::array<uint8_t, 4> MiniMapColour(const SMapDescription& map, float x, float y);

// The minimap's pictures: the circular mask, the camera's view cone, and as sub-images of their own
// sheets the player mark, the white mark, the way point and target mark frames and the guild area mark,
// all under "drel work/ui/".
void WriteMiniMapArt(FileMap& out);
// The atlas of the map: the whole map's mini-map colours in one picture, "<map>/atlas.dds", shown through
// "<map>/atlas.sub".
void WriteAtlasPicture(const SMapDescription& map, FileMap& out);
inline constexpr int kAtlasPictureSize = 128;
// The point file of the map's atlas marks and its pack path.
std::string PointFileText(const SMapDescription& map);
std::string PointFilePath(const SMapDescription& map);
// The text of a sub-image file showing the whole of a picture beside it.
std::string SubImageText(const std::string& picture, int width, int height);
// The folder of cell (cx, cy) inside the map's folder: its id x * 1000 + y in six digits.
std::string CellFolderName(int cx, int cy);

// The pack path of a name: lower case, "/" separators, without a drive.
std::string PackPath(const std::string& path);

// The text of each file.
std::string MapPropertyText(const SMapDescription& map);
std::string SettingText(const SMapDescription& map);
std::string AtlasLine(const SMapDescription& map);
std::string TextureSetText(const SMapDescription& map);
std::string EnvironmentText(const SEnvironment& environment);
std::string AreaPropertyText(const std::string& areaName);

// The placed objects and ambience emitters of one cell, numbered in the given order.
std::string AreaDataText(const std::vector<SPlacedObject>& objects);
std::string AreaAmbienceDataText(const std::vector<SAmbienceObject>& ambiences);
// "YPRT", the CRC, then a line per key with its values quoted.
std::string PropertyFileText(const SPropertyFile& property);
// The cell a world position falls in.
void CellOfWorldPosition(float x, float y, int* cx, int* cy);

// A 32-bit uncompressed TGA picture of a ground colour with a little grain.
std::string GroundTexturePicture(const uint8_t rgb[3], int size, uint32_t seed);

// The pictures the world's passes draw besides the ground: the 30 water frames, the eight lens-flare
// pictures' five files, the snow flake and the cloud layer, all small and generated.
void WriteSkyArt(FileMap& out);

// Every file of the map, the sky art included.
void WriteMapFiles(const SMapDescription& map, FileMap& out);

// Reads a description: one "key values..." a line, "#" starts a comment. False with a message on error.
bool ParseDescription(const std::string& text, SMapDescription& map, std::string* error);
// The description of the sample map of the sample installation.
SMapDescription SampleMapDescription();

}  // namespace mapwriter

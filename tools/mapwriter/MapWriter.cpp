/*
 * Turns a map description into the text and binary files of a map, collected in memory as
 * path-to-content entries of a FileMap. A description is filled by ParseDescription or
 * SampleMapDescription, and WriteMapFiles then calls the text, cell and picture builders and picks
 * the path each result is stored under. The terrain files and pictures are computed from
 * GroundHeight and TileIndex at a map position, so neighbouring cells agree along their borders
 * without sharing data. Map positions have y growing south, while placed objects carry world
 * positions with y growing north, so their y is negative on the map. The builders keep no state
 * between calls, and the FileMap is what successive maps have in common.
 */
#include "tools/mapwriter/MapWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/TextFileLoader.h"

namespace mapwriter {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Builds the text in a fixed buffer, so anything past 1023 characters is cut off. Text of
// unbounded length should be appended with + instead of being passed through %s.
std::string Format(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

std::string Floats(const float* values, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += Format(i ? " %f" : "%f", values[i]);
  return text;
}

}  // namespace

// Brings a path to the form used as a FileMap key: ASCII lower case, forward slashes, no drive.
// "D:\Maps\A.tga" becomes "maps/a.tga". Two spellings of one file must end in the same key, or the
// map would hold it twice.
std::string PackPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  // Works on the converted copy, so a drive written with a backslash is recognised as well. The
  // drive goes together with its slash, which leaves a relative path.
  if (p.size() >= 3 && p[1] == ':' && p[2] == '/') p.erase(0, 3);
  return p;
}

std::string MapPropertyText(const SMapDescription& map) {
  std::string text = "ScriptType\tMapProperty\nMapType\t" + map.mapType + "\n";
  if (!map.parentMapName.empty()) text += "ParentMapName\t" + map.parentMapName + "\n";
  return text;
}

// The CellScale of 200 is the spacing at which RawHeight samples the ground, and HeightScale is
// the number it divides by. A change to either side must be made on both, or the stored heights no
// longer match the settings.
std::string SettingText(const SMapDescription& map) {
  std::string text = "ScriptType\tMapSetting\n";
  text += Format("CellScale\t200\nHeightScale\t%f\nViewRadius\t%d\n", map.heightScale, map.viewRadius);
  text += Format("MapSize\t%d\t%d\nBasePosition\t%d\t%d\n", map.sizeX, map.sizeY, map.baseX, map.baseY);
  text += "TextureSet\ttextureset\\" + map.textureSetName + "\n";
  // WriteMapFiles tests the same name before it stores the environment file, so the setting and
  // the file appear together or not at all.
  if (!map.environmentName.empty()) text += "Environment\t" + map.environmentName + "\n";
  return text;
}

std::string AtlasLine(const SMapDescription& map) {
  return Format("%s\t%d\t%d\t%d\t%d\n", map.name.c_str(), map.baseX, map.baseY, map.sizeX, map.sizeY);
}

std::string TextureSetText(const SMapDescription& map) {
  std::string text = Format("TextureSet\nTextureCount\t%zu\n", map.textures.size());
  for (size_t i = 0; i < map.textures.size(); ++i) {
    const SGroundTexture& t = map.textures[i];
    // Blocks are numbered from 1, the same numbering TileIndex returns. Reordering the textures
    // therefore changes what the tile numbers in the cells refer to.
    const unsigned n = unsigned(i + 1);
    text += Format("\nStart Texture%03u\n", n);
    text += "\t\"" + t.file + "\"\n";
    text += Format("\t%f\n\t%f\n\t%f\n\t%f\n\t%d\n\t%d\n\t%d\n", t.uScale, t.vScale, t.uOffset, t.vOffset,
                   t.splat, t.begin, t.end);
    // The values of a block have no names and are told apart by position, so a later optional one
    // forces out those before it. With just writeSpecular set, the normal file and the enhanced
    // file are written as "" with their numbers, and the specular value follows in its place.
    const bool enhanced = !t.enhancedFile.empty() || t.writeSpecular;
    if (!t.normalFile.empty() || enhanced)
      text += "\t\"" + t.normalFile + "\"\n" + Format("\t%f\n", t.normalSign);
    if (enhanced) text += "\t\"" + t.enhancedFile + "\"\n" + Format("\t%f\n", t.enhancedScale);
    if (t.writeSpecular) text += Format("\t%f\n", t.specular);
    text += Format("End Texture%03u\n", n);
  }
  return text;
}

// Mixes values from the description with fixed ones. Both light groups get the same diffuse and
// ambient colours, and the material is plain white without emission.
std::string EnvironmentText(const SEnvironment& e) {
  std::string text = "ScriptType\tEnvironmentData\n\nReserved\t0\n\n";
  text += "Group DirectionalLight\n{\n\tDirection\t" + Floats(e.lightDirection, 3) + "\n";
  for (const char* group : {"Background", "Character"}) {
    text += std::string("\tGroup ") + group + "\n\t{\n\t\tEnable\t1\n";
    text += "\t\tDiffuse\t" + Floats(e.lightDiffuse, 4) + "\n\t\tAmbient\t" + Floats(e.lightAmbient, 4) +
            "\n\t}\n";
  }
  text += "}\n\nGroup Material\n{\n\tDiffuse\t1.000000 1.000000 1.000000 1.000000\n";
  text +=
      "\tAmbient\t1.000000 1.000000 1.000000 1.000000\n\tEmissive\t0.000000 0.000000 0.000000 "
      "1.000000\n}\n\n";
  text += Format("Group Fog\n{\n\tEnable\t%d\n\tIsDensity\t0\n\tNearDistance\t%f\n\tFarDistance\t%f\n",
                 e.fogEnable, e.fogNear, e.fogFar);
  text += "\tColor\t" + Floats(e.fogColor, 4) + "\n}\n\n";
  text += "Group SkyBox\n{\n\tbTextureRenderMode\t0\n\tScale\t3500.000000 3500.000000 3500.000000\n";
  text += Format("\tGradientLevelUpper\t%d\n\tGradientLevelLower\t%d\n", e.gradientUpper, e.gradientLower);
  text += "\tCloudScale\t200000.000000 200000.000000\n\tCloudHeight\t30000.000000\n";
  text += "\tCloudTextureScale\t4.000000 4.000000\n\tCloudSpeed\t0.001000 0.001000\n";
  if (!e.cloudTexture.empty()) text += "\tCloudTextureFileName\t\"" + e.cloudTexture + "\"\n";
  text += "\tList CloudColor\n\t{\n\t\t" + Floats(e.cloudColor, 8) + "\n\t}\n";
  // A negative level counts as zero here, though the two level lines above print the number as
  // given.
  const int bands = std::max(0, e.gradientUpper) + std::max(0, e.gradientLower);
  text += "\tList Gradient\n\t{\n";
  for (int b = 0; b < bands && !e.gradient.empty(); ++b) {
    // The gradient is a flat list of eight floats a band and needs at least one full band when it
    // is not empty. If it has fewer bands than the levels ask for, the last one is repeated: 24
    // floats are 3 bands, so 5 levels take bands 0, 1, 2, 2, 2.
    const size_t last = e.gradient.size() / 8 - 1;
    const size_t at = std::min<size_t>(size_t(b), last) * 8;
    text += "\t\t" + Floats(e.gradient.data() + at, 8) + "\n";
  }
  text += "\t}\n}\n\n";
  text += Format("Group LensFlare\n{\n\tEnable\t%d\n\tBrightnessColor\t1.000000 1.000000 0.900000 1.000000\n",
                 e.lensFlare);
  text += "\tMaxBrightness\t0.800000\n\tMainFlareEnable\t0\n\tMainFlareSize\t0.200000\n}\n";
  return text;
}

// -------------------------------------------------------------------------------------------------------
// Cells

namespace {

// Side of a cell in map units: 128 height steps of 200, or 256 tiles of 100. CellOfWorldPosition
// divides by the same number written out, so the two must change together.
constexpr int kCell = 25600;

// Writes the low byte first whatever the byte order of the machine: 0x1234 is stored as 34 12.
// Bits above the sixteenth are dropped.
void PutU16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

// Low half first, which together with PutU16 makes the whole number little-endian: 0x12345678 is
// stored as 78 56 34 12.
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Projects the point on the line and clamps the result to the segment, so that paths get round
// ends. For a segment from (0,0) to (100,0) and the point (130,40), t is 1.3, clamped to 1, and
// the distance is that of (30,40), which is 50. A segment without length is treated as its start
// point, which avoids dividing by zero.
float DistanceToSegment(float x, float y, const SPath& p) {
  const float dx = p.x1 - p.x0, dy = p.y1 - p.y0;
  const float lengthSq = dx * dx + dy * dy;
  float t = lengthSq > 0 ? ((x - p.x0) * dx + (y - p.y0) * dy) / lengthSq : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(x - (p.x0 + t * dx), y - (p.y0 + t * dy));
}

// The sun the baked shadow is lit from: high in the south-east.
constexpr float kSun[3] = {-0.433f, -0.25f, 0.866f};

// Brightness 0..1 of the ground at a map position, from its slope towards the sun.
float Shade(const SMapDescription& map, float x, float y) {
  const float e = 100.0f;
  const float dx = GroundHeight(map, x + e, y) - GroundHeight(map, x - e, y);
  const float dy = GroundHeight(map, x, y - e) - GroundHeight(map, x, y + e);  // map y grows south
  // Normal of the ground from height differences taken over 200 units, not yet of length 1. The
  // upward part is 2 * e and so never zero, which keeps the division by the length below valid
  // even on flat ground.
  const float n[3] = {-dx, -dy, 2 * e};
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const float light = (n[0] * kSun[0] + n[1] * kSun[1] + n[2] * kSun[2]) / length;
  // The sun vector has length 1, so light is the cosine between it and the normal. Flat ground
  // gives 0.866 and a brightness of 0.35 + 0.65 * 0.866, about 0.91. Slopes turned far enough away
  // would go below zero and are clamped, which the conversions to unsigned numbers in the callers
  // rely on.
  return std::clamp(0.35f + 0.65f * light, 0.0f, 1.0f);
}

}  // namespace

// Starts at the base height, adds every hill in reach and then subtracts every lake, so
// overlapping shapes add up. A hill follows half a cosine wave: full height at its centre, half of
// it at half the radius, nothing at the rim, and therefore no visible edge.
float GroundHeight(const SMapDescription& map, float x, float y) {
  float h = map.baseHeight;
  for (const SHill& hill : map.hills) {
    const float d = std::hypot(x - hill.x, y - hill.y);
    if (hill.radius > 0 && d < hill.radius)
      h += hill.height * 0.5f * (std::cos(float(M_PI) * d / hill.radius) + 1.0f);
  }
  for (const SLake& lake : map.lakes) {
    const float d = std::hypot(x - lake.x, y - lake.y);
    if (lake.radius > 0 && d < lake.radius) {
      const float t = 1.0f - d / lake.radius;
      // The smooth step is stretched by 1.6 and capped, which gives a flat bottom at full depth
      // around the middle. For a lake of radius 6000 and depth 350, a point 3000 from the centre
      // has t = 0.5, a factor of 0.8 and lies 280 deep.
      h -= lake.depth * std::min(1.0f, 1.6f * t * t * (3.0f - 2.0f * t));
    }
  }
  return std::max(h, 0.0f);
}

// Height of sample (i, j) of a cell in units of heightScale, which must not be zero. Samples lie
// 200 apart, so sample 128 of one cell is the same map position as sample 0 of the next and gets
// the same value. Indices outside 0..128 are allowed and reach into the neighbours. At a scale of
// 0.5, a height of 1000 is stored as 2000.
uint16_t RawHeight(const SMapDescription& map, int cx, int cy, int i, int j) {
  const float h = GroundHeight(map, float(cx * kCell + i * 200), float(cy * kCell + j * 200));
  return uint16_t(std::clamp(std::lround(h / map.heightScale), 0L, 65535L));
}

// Rounds and clamps exactly as RawHeight does. Untouched ground at the base height thus gets the
// same number as the water surface, and the strict comparison in WaterFile leaves it dry.
uint16_t WaterRawHeight(const SMapDescription& map) {
  return uint16_t(std::clamp(std::lround(map.baseHeight / map.heightScale), 0L, 65535L));
}

// Gives the number of the ground texture, counted from 1, with the first texture as the default.
// The loop does not stop at a match, so where paths cross, the one listed last wins.
uint8_t TileIndex(const SMapDescription& map, float x, float y) {
  uint8_t index = 1;
  for (const SPath& path : map.paths)
    if (DistanceToSegment(x, y, path) <= path.width * 0.5f) index = uint8_t(std::clamp(path.texture, 0, 255));
  return index;
}

// Three digits for x and three for y: cell (12, 7) is "012007". The scheme needs both below 1000,
// which the mapsize limit in ParseDescription ensures for parsed maps.
std::string CellFolderName(int cx, int cy) { return Format("%06u", unsigned(cx * 1000 + cy)); }

// Holds 131 by 131 samples, row by row: the 129 that span the cell with both edges, and one more
// on each side taken from the neighbouring ground. The size is 34322 bytes.
std::string HeightFile(const SMapDescription& map, int cx, int cy) {
  std::string out;
  out.reserve(131 * 131 * 2);
  for (int j = -1; j <= 129; ++j)
    for (int i = -1; i <= 129; ++i) PutU16(out, RawHeight(map, cx, cy, i, j));
  return out;
}

// Holds 256 by 256 tiles plus a border of one on each side, each judged at its centre. Column 0 is
// at -50 and belongs to the cell before, column 1 is at 50, and column 257 is at 25650 in the next
// cell.
std::string TileFile(const SMapDescription& map, int cx, int cy) {
  std::string out;
  out.reserve(258 * 258);
  for (int ty = 0; ty < 258; ++ty)
    for (int tx = 0; tx < 258; ++tx)
      out += char(
          TileIndex(map, float(cx * kCell + (tx - 1) * 100 + 50), float(cy * kCell + (ty - 1) * 100 + 50)));
  return out;
}

std::string AttrFile(const SMapDescription& map, int cx, int cy) {
  std::string out;
  PutU16(out, 2634);
  PutU16(out, 256);
  PutU16(out, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // Depth of the tile's centre below the base height, which serves as the water level. It can
      // be positive without any lake when a hill has a negative height, hence the lake test beside
      // both flags below. A depth of 150 on a map with lakes sets both bits and gives 3.
      const float depth = map.baseHeight - GroundHeight(map, float(cx * kCell + x * 100 + 50),
                                                        float(cy * kCell + y * 100 + 50));
      uint8_t attr = 0;
      if (!map.lakes.empty() && depth > 0.0f) attr |= 2;    // water
      if (!map.lakes.empty() && depth > 100.0f) attr |= 1;  // too deep to walk
      out += char(attr);
    }
  }
  return out;
}

// After the header come 128 by 128 cells of one byte, 0 for water and 255 for none, then the
// surface height. The byte before the cells tells whether there is a height, and when no cell is
// wet, both the height and its bytes are left out.
std::string WaterFile(const SMapDescription& map, int cx, int cy) {
  const uint16_t surface = WaterRawHeight(map);
  std::string cells;
  bool any = false;
  for (int j = 0; j < 128; ++j) {
    for (int i = 0; i < 128; ++i) {
      bool wet = false;
      // Visits the four corners of the cell: k = 0..3 gives the offsets (0,0), (1,0), (0,1) and
      // (1,1). One corner below the surface is enough, so the water reaches under the shore and
      // leaves no gap. Using the raw heights keeps the result in step with the height file.
      for (int k = 0; k < 4 && !map.lakes.empty(); ++k)
        wet = wet || RawHeight(map, cx, cy, i + (k & 1), j + (k >> 1)) < surface;
      cells += char(wet ? 0 : 255);
      any = any || wet;
    }
  }
  std::string out;
  PutU16(out, 5426);
  PutU16(out, 128);
  PutU16(out, 128);
  out += char(any ? 1 : 0);
  out += cells;
  if (any) {
    // The width of the height field is set by the description, where ParseDescription allows 2 or
    // 4 bytes.
    if (map.waterHeightBytes == 4)
      PutU32(out, surface);
    else
      PutU16(out, surface);
  }
  return out;
}

std::string ShadowMapFile(const SMapDescription& map, int cx, int cy) {
  std::string out;
  out.reserve(256 * 256 * 2);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // Brightness as a five-bit number, 0 to 31. It is placed in bits 5 to 9 and again in bits 10
      // to 14, with the lowest five left at zero. Flat ground gives 28 and the value 0x7380.
      const uint32_t v = uint32_t(std::lround(
          Shade(map, float(cx * kCell + x * 100 + 50), float(cy * kCell + y * 100 + 50)) * 31.0f));
      PutU16(out, v << 5 | v << 10);
    }
  }
  return out;
}

// Writes an uncompressed 32-bit DDS picture without mipmaps. The buffer must hold width * height
// pixels of four bytes in rows from the top; this is not checked against the header.
std::string DdsPicture(int width, int height, const std::vector<uint8_t>& rgba) {
  std::string out = "DDS ";
  // Header size, the flags for the fields in use, height before width, the bytes in a row, then
  // depth and mipmap count as zero. With the 44 reserved bytes, the 32 of the pixel format and the
  // 20 after it, this adds up to the 124 stated first.
  const uint32_t head[] = {124, 0x100F, uint32_t(height), uint32_t(width), uint32_t(width * 4), 0, 0};
  for (uint32_t v : head) PutU32(out, v);
  out.append(44, '\0');
  const uint32_t format[] = {32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  for (uint32_t v : format) PutU32(out, v);
  const uint32_t caps[] = {0x1000, 0, 0, 0, 0};
  for (uint32_t v : caps) PutU32(out, v);
  // The colour masks above put blue in the lowest byte, so red and blue change places on the way
  // out while alpha stays last.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out += char(rgba[i + 2]);
    out += char(rgba[i + 1]);
    out += char(rgba[i]);
    out += char(rgba[i + 3]);
  }
  return out;
}

namespace {

// A square picture of side n, each pixel from its position in 0..1 (x right, y down).
template <typename Pixel>
std::string UnitPicture(int n, Pixel pixel) {
  std::vector<uint8_t> rgba;
  rgba.reserve(size_t(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Samples at pixel centres: in a picture of 32, the first pixel is at 1/64 and the last at
      // 63/64. The picture is thereby symmetric about 0.5.
      const auto p = pixel((float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n));
      rgba.insert(rgba.end(), {p[0], p[1], p[2], p[3]});
    }
  return DdsPicture(n, n, rgba);
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A soft round glow: full at the middle, gone at the edge.
float Glow(float u, float v, float sharpness) {
  // Distance from the middle, scaled to be 1 where the circle touches the sides. It is larger than
  // 1 in the corners, where the cut at zero keeps the base of the power from going negative.
  const float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f;
  return std::pow(std::max(0.0f, 1.0f - r), sharpness);
}

}  // namespace

void WriteSkyArt(FileMap& out) {
  constexpr float kTau = 6.2831853f;
  // Water: ripples that travel one wavelength over the 30 frames, so that the loop is seamless.
  for (int frame = 0; frame < 30; ++frame) {
    // Frame 30 would have a phase of one full turn and so equal frame 0. The waves also fit the
    // picture a whole number of times, 2 across and 3 down, which lets it tile.
    const float phase = kTau * float(frame) / 30.0f;
    out[Format("drel work/special/water/%02d.dds", frame + 1)] = UnitPicture(32, [&](float u, float v) {
      const float w =
          0.5f + 0.25f * std::sin(kTau * 2.0f * u + phase) + 0.25f * std::sin(kTau * 3.0f * v - phase);
      return std::array<uint8_t, 4>{Byte(0.15f + 0.15f * w), Byte(0.35f + 0.2f * w), Byte(0.55f + 0.25f * w),
                                    255};
    });
  }
  // Flares: glows of different softness, and a ring.
  const struct {
    const char* name;
    float sharpness;
    bool ring;
  } flares[] = {{"flare1", 1.5f, false},
                {"flare2", 3.0f, false},
                {"flare3", 0.8f, true},
                {"flare4", 2.0f, true},
                {"flare6", 1.0f, false}};
  for (const auto& f : flares)
    out[std::string("drel work/environment/") + f.name + ".dds"] = UnitPicture(32, [&](float u, float v) {
      float a = Glow(u, v, f.sharpness);
      if (f.ring) {
        const float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f;
        // The ring is brightest at r = 0.8 and fades to nothing 0.125 to either side. It makes up
        // 0.8 of the alpha, with the plain glow as a faint filling at 0.2.
        a = std::max(0.0f, 1.0f - std::fabs(r - 0.8f) * 8.0f) * 0.8f + a * 0.2f;
      }
      return std::array<uint8_t, 4>{255, 255, 255, Byte(a)};
    });
  // What hides the player is seen through around the middle of the view: nearly clear there, solid
  // towards the edge.
  out["drel work/special/pcblockeralpha.dds"] = UnitPicture(32, [](float u, float v) {
    const float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f;
    // Alpha stays at 0.2 up to r = 0.2, climbs smoothly and reaches 1 at r = 0.8.
    const float t = std::clamp((r - 0.2f) / 0.6f, 0.0f, 1.0f);
    return std::array<uint8_t, 4>{255, 255, 255, Byte(0.2f + 0.8f * t * t * (3.0f - 2.0f * t))};
  });
  out["drel work/special/snow.dds"] = UnitPicture(16, [](float u, float v) {
    return std::array<uint8_t, 4>{255, 255, 255, Byte(Glow(u, v, 1.2f))};
  });
  // Clouds: a few soft blobs that tile. The layer lightens the sky by its colour, so black is clear sky.
  out["drel work/environment/sample_cloud.dds"] = UnitPicture(64, [&](float u, float v) {
    const float c =
        0.5f + 0.3f * std::sin(kTau * u) * std::sin(kTau * 2.0f * v) + 0.2f * std::sin(kTau * 3.0f * (u + v));
    // Values of c up to 0.55 come out black, which leaves separate blobs with clear sky between
    // them.
    const uint8_t b = Byte((c - 0.55f) * 1.5f);
    return std::array<uint8_t, 4>{b, b, b, 255};
  });
}

namespace {

constexpr int kPictureSize = 64;

// A picture over the cell, one pixel per 400 units, each pixel from its map position.
template <typename Pixel>
std::string CellPicture(int cx, int cy, Pixel pixel) {
  std::vector<uint8_t> rgba;
  rgba.reserve(kPictureSize * kPictureSize * 4);
  // 25600 over 64 pixels is 400 units a pixel. Sampling at the centres puts the first pixel 200
  // units inside the cell, so no position is shared by two cells.
  const float step = float(kCell) / kPictureSize;
  for (int y = 0; y < kPictureSize; ++y) {
    for (int x = 0; x < kPictureSize; ++x) {
      const auto p =
          pixel(float(cx * kCell) + (float(x) + 0.5f) * step, float(cy * kCell) + (float(y) + 0.5f) * step);
      rgba.insert(rgba.end(), {p[0], p[1], p[2], p[3]});
    }
  }
  return DdsPicture(kPictureSize, kPictureSize, rgba);
}

}  // namespace

std::string ShadowPicture(const SMapDescription& map, int cx, int cy) {
  return CellPicture(cx, cy, [&](float x, float y) {
    const uint8_t v = uint8_t(std::lround(Shade(map, x, y) * 255.0f));
    return std::array<uint8_t, 4>{v, v, v, 255};
  });
}

std::array<uint8_t, 4> MiniMapColour(const SMapDescription& map, float x, float y) {
  std::array<uint8_t, 4> p = {40, 90, 170, 255};  // water
  if (map.lakes.empty() || GroundHeight(map, x, y) >= map.baseHeight) {
    const size_t index = TileIndex(map, x, y);
    // Tile numbers count from 1 and the texture list from 0. A path may name a number that has no
    // texture, and such ground is drawn in a middle grey.
    const uint8_t* rgb = index >= 1 && index <= map.textures.size() ? map.textures[index - 1].rgb : nullptr;
    const float shade = Shade(map, x, y);
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround((rgb ? rgb[c] : 128) * shade));
  }
  return p;
}

std::string MiniMapPicture(const SMapDescription& map, int cx, int cy) {
  return CellPicture(cx, cy, [&](float x, float y) { return MiniMapColour(map, x, y); });
}

std::string AreaPropertyText(const std::string& areaName) {
  return "ScriptType\tAreaProperty\nAreaName\t\"" + areaName + "\"\n";
}

std::string AreaDataText(const std::vector<SPlacedObject>& objects) {
  std::string text = "AreaDataFile\n\nObjectCount " + std::to_string(objects.size()) + "\n";
  for (size_t i = 0; i < objects.size(); ++i) {
    const SPlacedObject& o = objects[i];
    text += Format("Object%03u %f %f %f %u", unsigned(i), o.x, o.y, o.z, o.crc);
    // The fields after the crc are read by position, so an earlier one must be present whenever a
    // later one is. An object with an empty rotation and a height bias of 120 ends in " 0
    // 120.000000"; one with neither bias nor portals and no rotation ends at its crc. Portals past
    // the eighth are not written.
    const bool portals = !o.portals.empty();
    if (!o.rotation.empty() || o.heightBias != 0.0f || portals)
      text += " " + (o.rotation.empty() ? "0" : o.rotation);
    if (o.heightBias != 0.0f || portals) text += Format(" %f", o.heightBias);
    for (size_t p = 0; p < o.portals.size() && p < 8; ++p) text += Format(" %d", o.portals[p]);
    text += "\n";
  }
  return text;
}

std::string AreaAmbienceDataText(const std::vector<SAmbienceObject>& ambiences) {
  std::string text = "AreaAmbienceDataFile\n\nObjectCount " + std::to_string(ambiences.size()) + "\n";
  for (size_t i = 0; i < ambiences.size(); ++i) {
    const SAmbienceObject& a = ambiences[i];
    text +=
        Format("Object%03u %f %f %f %u %u %f\n", unsigned(i), a.x, a.y, a.z, a.crc, a.range, a.volumeRatio);
  }
  return text;
}

// One line a key, with its values each in quotes after a tab, as in TreeSize followed by
// "1.000000". The crc on the second line is the number by which placed objects refer to the
// property.
std::string PropertyFileText(const SPropertyFile& property) {
  std::string text = "YPRT\r\n" + std::to_string(property.crc) + "\r\n";
  for (const auto& [key, values] : property.keys) {
    text += key;
    for (const std::string& value : values) text += "\t\"" + value + "\"";
    text += "\r\n";
  }
  return text;
}

// World y is the negative of map y, so its size gives the row counted southwards. The position
// (31370, -33520) falls in cell (1, 1).
void CellOfWorldPosition(float x, float y, int* cx, int* cy) {
  *cx = int(std::floor(x / 25600.0f));
  *cy = int(std::floor(std::fabs(y) / 25600.0f));
}

// Builds a square TGA picture of one colour with grain, the same bytes for the same seed. The
// 18-byte header stores width and height with the low byte first, and pixels follow as blue,
// green, red, alpha.
std::string GroundTexturePicture(const uint8_t rgb[3], int size, uint32_t seed) {
  std::string bytes(18, '\0');
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = char(size & 0xFF), bytes[13] = char(size >> 8);
  bytes[14] = char(size & 0xFF), bytes[15] = char(size >> 8);
  bytes[16] = 32;
  bytes[17] = 8 | 0x20;  // eight alpha bits, rows from the top
  uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < size * size; ++i) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte of the state, as the low bits of such a generator repeat after few steps.
    // The result lies in -12..12 and is added to all three channels alike, so the pixel gets
    // lighter or darker with little change of hue: 84, 140, 60 with a grain of 12 becomes 96, 152,
    // 72.
    const int grain = int((state >> 24) % 25) - 12;
    for (int c = 2; c >= 0; --c) bytes += char(std::clamp(int(rgb[c]) + grain, 0, 255));  // blue, green, red
    bytes += char(255);
  }
  return bytes;
}

// Adds the files of one map to out and may be called for several maps in turn. Art that does not
// depend on the map is simply stored again under the same keys.
void WriteMapFiles(const SMapDescription& map, FileMap& out) {
  WriteSkyArt(out);
  const std::string folder = PackPath(map.name) + "/";
  out[folder + "mapproperty.txt"] = MapPropertyText(map);
  // A map with a parent map reads its settings and cells from the parent's folder.
  if (map.parentMapName.empty()) {
    out[folder + "setting.txt"] = SettingText(map);
    if (!map.environmentName.empty())
      out[folder + PackPath(map.environmentName)] = EnvironmentText(map.environment);
  }
  out[PackPath("textureset/" + map.textureSetName)] = TextureSetText(map);
  // The texture set keeps the file name as given, drive included, while the picture is stored
  // under its PackPath form. The seed is the texture's number, so two textures of the same colour
  // still get different grain.
  for (size_t i = 0; i < map.textures.size(); ++i)
    if (map.textures[i].generate)
      out[PackPath(map.textures[i].file)] = GroundTexturePicture(map.textures[i].rgb, 64, uint32_t(i + 1));
  // Appends where the other entries are assigned, so that each map adds its own line to the shared
  // list. Calling twice for one map would list it twice.
  if (map.writeAtlas) out["atlasinfo.txt"] += AtlasLine(map);
  WriteMiniMapArt(out);
  if (map.writeAtlas && map.parentMapName.empty()) WriteAtlasPicture(map, out);
  if (!map.atlasMarks.empty()) out[PointFilePath(map)] = PointFileText(map);
  // Leaves before the property files as well as the cells, so a map with a parent or with cells
  // turned off brings no properties of its own.
  if (!map.writeCells || !map.parentMapName.empty()) return;
  for (int cy = 0; cy < map.sizeY; ++cy) {
    for (int cx = 0; cx < map.sizeX; ++cx) {
      const std::string cell = folder + CellFolderName(cx, cy) + "/";
      out[cell + "areaproperty.txt"] = AreaPropertyText(map.name + "_" + CellFolderName(cx, cy));
      out[cell + "height.raw"] = HeightFile(map, cx, cy);
      out[cell + "tile.raw"] = TileFile(map, cx, cy);
      out[cell + "attr.atr"] = AttrFile(map, cx, cy);
      out[cell + "water.wtr"] = WaterFile(map, cx, cy);
      out[cell + "shadowmap.raw"] = ShadowMapFile(map, cx, cy);
      out[cell + "shadowmap.dds"] = ShadowPicture(map, cx, cy);
      out[cell + "minimap.dds"] = MiniMapPicture(map, cx, cy);
      std::vector<SPlacedObject> objects;
      std::vector<SAmbienceObject> ambiences;
      int ox, oy;
      // Sorts the objects by the cell they stand in, keeping their order. One whose position lies
      // outside the map's cells matches none and is not written.
      for (const SPlacedObject& o : map.objects) {
        CellOfWorldPosition(o.x, o.y, &ox, &oy);
        if (ox == cx && oy == cy) objects.push_back(o);
      }
      for (const SAmbienceObject& a : map.ambiences) {
        CellOfWorldPosition(a.x, a.y, &ox, &oy);
        if (ox == cx && oy == cy) ambiences.push_back(a);
      }
      out[cell + "areadata.txt"] = AreaDataText(objects);
      out[cell + "areaambiencedata.txt"] = AreaAmbienceDataText(ambiences);
    }
  }
  for (const SPropertyFile& property : map.properties)
    out[PackPath("property/" + property.name)] = PropertyFileText(property);
}

namespace {

// The count n includes the key itself, and the message gives the number of values after it:
// "mapsize 4" yields "mapsize" needs 2 values. The list must not be empty, since its first entry
// is quoted.
bool NeedTokens(const std::vector<std::string>& t, size_t n, std::string* error) {
  if (t.size() >= n) return true;
  if (error) *error = "\"" + t.front() + "\" needs " + std::to_string(n - 1) + " values";
  return false;
}

// Text that is no number is read as 0 and trailing characters are ignored, by this and the two
// helpers below. None of them reports an error.
float F(const std::string& s) { return std::strtof(s.c_str(), nullptr); }
int I(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 10)); }
uint8_t B(const std::string& s) { return uint8_t(std::clamp(I(s), 0, 255)); }

}  // namespace

// Applies the lines to map one after another, so keys that are absent keep the values map came
// with. A repeated single value overwrites the earlier one, while textures, hills, lakes and paths
// are added to their lists. On failure map keeps what the lines before had set.
bool ParseDescription(const std::string& text, SMapDescription& map, std::string* error) {
  CMemoryTextFileLoader lines;
  lines.LoadLines(int32_t(text.size()), text.data());
  std::vector<std::string> t;
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    if (!lines.TokenizeLine(i, t, " \t") || t.empty() || t.front().empty() || t.front()[0] == '#') continue;
    const std::string key = t.front();
    const auto fail = [&](const std::string& why) {
      if (error) *error = "line " + std::to_string(i + 1) + ": " + why;
      return false;
    };
    // Collects the message of NeedTokens apart from error, so that fail can put the line number in
    // front and the caller may still pass null for error.
    std::string need;
    if (key == "name") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.name = t[1];
    } else if (key == "maptype") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.mapType = t[1];
    } else if (key == "parentmap") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.parentMapName = t[1];
    } else if (key == "mapsize") {
      if (!NeedTokens(t, 3, &need)) return fail(need);
      map.sizeX = I(t[1]), map.sizeY = I(t[2]);
      if (map.sizeX < 1 || map.sizeY < 1 || map.sizeX > 256 || map.sizeY > 256)
        return fail("mapsize is 1..256");
    } else if (key == "baseposition") {
      if (!NeedTokens(t, 3, &need)) return fail(need);
      map.baseX = I(t[1]), map.baseY = I(t[2]);
    } else if (key == "viewradius") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.viewRadius = I(t[1]);
    } else if (key == "heightscale") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.heightScale = F(t[1]);
    } else if (key == "textureset") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.textureSetName = t[1];
    } else if (key == "texture") {
      // texture FILE R G B [USCALE VSCALE]
      if (!NeedTokens(t, 5, &need)) return fail(need);
      SGroundTexture g;
      g.file = t[1];
      g.rgb[0] = B(t[2]), g.rgb[1] = B(t[3]), g.rgb[2] = B(t[4]);
      // The scales are taken as a pair; a USCALE without a VSCALE is ignored and the defaults
      // stay.
      if (t.size() >= 7) g.uScale = F(t[5]), g.vScale = F(t[6]);
      map.textures.push_back(g);
    } else if (key == "environment") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.environmentName = t[1];
    } else if (key == "fog") {
      // fog NEAR FAR R G B
      if (!NeedTokens(t, 6, &need)) return fail(need);
      map.environment.fogNear = F(t[1]), map.environment.fogFar = F(t[2]);
      for (int c = 0; c < 3; ++c) map.environment.fogColor[c] = F(t[3 + c]);
    } else if (key == "light") {
      // light X Y Z: the direction of both directional lights
      if (!NeedTokens(t, 4, &need)) return fail(need);
      for (int c = 0; c < 3; ++c) map.environment.lightDirection[c] = F(t[1 + c]);
    } else if (key == "baseheight") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.baseHeight = F(t[1]);
    } else if (key == "hill") {
      // hill X Y RADIUS HEIGHT
      if (!NeedTokens(t, 5, &need)) return fail(need);
      map.hills.push_back({F(t[1]), F(t[2]), F(t[3]), F(t[4])});
    } else if (key == "lake") {
      // lake X Y RADIUS DEPTH
      if (!NeedTokens(t, 5, &need)) return fail(need);
      map.lakes.push_back({F(t[1]), F(t[2]), F(t[3]), F(t[4])});
    } else if (key == "path") {
      // path X0 Y0 X1 Y1 WIDTH [TEXTURE]
      if (!NeedTokens(t, 6, &need)) return fail(need);
      // Without a number the path uses texture 2. Numbers count from 1, as in TileIndex.
      map.paths.push_back({F(t[1]), F(t[2]), F(t[3]), F(t[4]), F(t[5]), t.size() >= 7 ? I(t[6]) : 2});
    } else if (key == "waterbytes") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.waterHeightBytes = I(t[1]) == 4 ? 4 : 2;
    } else if (key == "cells") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.writeCells = I(t[1]) != 0;
    } else if (key == "atlas") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.writeAtlas = I(t[1]) != 0;
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  // Checked after the last line because a texture may come anywhere in the text. TileIndex falls
  // back to texture 1, so a map needs at least that one.
  if (map.textures.empty()) {
    if (error) *error = "no texture";
    return false;
  }
  return true;
}

// Builds a complete map of 4 by 4 cells, 102400 units a side, in code. The hills and lakes must be
// set before the objects, because their heights are taken from GroundHeight on the map as filled
// so far.
SMapDescription SampleMapDescription() {
  SMapDescription map;
  map.name = "sample_map";
  map.sizeX = 4;
  map.sizeY = 4;
  SGroundTexture grass;
  grass.file = "d:/drel work/terrainmaps/sample/grass.tga";
  grass.rgb[0] = 84, grass.rgb[1] = 140, grass.rgb[2] = 60;
  SGroundTexture path;
  path.file = "d:/drel work/terrainmaps/sample/path.tga";
  path.rgb[0] = 150, path.rgb[1] = 120, path.rgb[2] = 80;
  path.uScale = path.vScale = 8.0f;
  // The order matters: grass becomes number 1, the default ground, and path becomes number 2,
  // which both paths below name as their texture.
  map.textures = {grass, path};
  map.hills = {{15000, 20000, 9000, 1800},
               {66000, 68000, 14000, 2600},
               {84000, 16000, 8000, 1400},
               {20000, 84000, 10000, 2000}};
  map.lakes = {{31500, 40500, 6000, 350}};
  map.paths = {{2000, 52000, 100000, 38000, 600, 2}, {46000, 2000, 41000, 38500, 400, 2}};

  // What stands on the map: a small forest of the sample trees, a crate house with its collision data,
  // a lamp lit only at night beside it and a sound of the place.
  enum : uint32_t {
    // These numbers tie a placed object to its property: each is written as the crc in the
    // property file and again in the object's line. They must differ from one another.
    kConifer = 3100001,
    kPalm = 3100002,
    kHouse = 3100003,
    kLamp = 3100004,
    kBirds = 3100005
  };
  map.properties = {
      {"sample/conifer.prt",
       kConifer,
       {{"PropertyType", {"Tree"}},
        {"PropertyName", {"conifer"}},
        {"TreeFile", {"tree/sample/conifer.spt"}},
        {"TreeSize", {"1.000000"}},
        {"TreeVariance", {"0.000000"}}}},
      {"sample/palm.prt",
       kPalm,
       {{"PropertyType", {"Tree"}},
        {"PropertyName", {"palm"}},
        {"TreeFile", {"tree/sample/palm.spt"}},
        {"TreeSize", {"1.000000"}},
        {"TreeVariance", {"0.000000"}}}},
      {"sample/crate_house.prb",
       kHouse,
       {{"PropertyType", {"Building"}},
        {"PropertyName", {"crate house"}},
        {"BuildingFile", {"npc/sample/crate.gr2"}},
        {"ShadowFlag", {"1"}}}},
      {"sample/lamp.pre",
       kLamp,
       {{"PropertyType", {"Effect"}},
        {"PropertyName", {"lamp"}},
        {"EffectFile", {"effect/sample/fire_obj-0010.mse"}}}},
      {"sample/birds.pra",
       kBirds,
       {{"PropertyType", {"Ambience"}},
        {"PropertyName", {"birds"}},
        {"PlayType", {"LOOP"}},
        {"PlayInterval", {"0.000000"}},
        {"PlayIntervalVariation", {"0.000000"}},
        {"MaxVolumeAreaPercentage", {"0.500000"}},
        {"AmbienceSoundVector", {"sound/ambience/sample_birds.wav"}}}},
  };
  // Map coordinates of the objects, turned into world ones (y north) on the ground.
  const auto at = [&](float x, float y) { return std::array<float, 3>{x, -y, GroundHeight(map, x, y)}; };
  // The main character enters at (30600, 32600), by the guard, and looks south over the lake: the trees
  // stand around that view on the near shore, the house and its lamp a little nearer.
  const float forest[][2] = {{33110, 33270}, {32070, 33450}, {32440, 34440}, {30860, 34080},
                             {30320, 34180}, {29570, 34070}, {28630, 33980}, {28670, 33120}};
  // Every third tree, at indices 2 and 5, is a palm, and the other six are conifers.
  for (size_t i = 0; i < std::size(forest); ++i) {
    const auto p = at(forest[i][0], forest[i][1]);
    map.objects.push_back(
        {p[0], p[1], p[2], i % 3 == 2 ? uint32_t(kPalm) : uint32_t(kConifer), "", 0.0f, {}});
  }
  const auto house = at(31370, 33520);
  map.objects.push_back({house[0], house[1], house[2], kHouse, "0#0#190", 0.0f, {}});
  const auto lamp = at(31700, 33300);
  // The empty rotation with a height bias makes AreaDataText write a "0" for the rotation, so that
  // the 120 lands in the right field.
  map.objects.push_back({lamp[0], lamp[1], lamp[2], kLamp, "", 120.0f, {}});
  const auto birds = at(31300, 33200);
  // The sound is placed 300 units above the ground at its position.
  map.ambiences.push_back({birds[0], birds[1], birds[2] + 300.0f, kBirds, 3000, 0.5f});
  // The atlas marks: the house's keeper and the road's two ends.
  map.atlasMarks = {{"NPC", 31200, 33300, "Keeper"},
                    {"WARP", 2400, 52000, "West_Road"},
                    {"WARP", 99000, 38600, "East_Road"}};
  return map;
}

}  // namespace mapwriter

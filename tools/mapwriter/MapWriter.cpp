#include "tools/mapwriter/MapWriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/TextFileLoader.h"

namespace mapwriter {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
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

std::string PackPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  if (p.size() >= 3 && p[1] == ':' && p[2] == '/') p.erase(0, 3);
  return p;
}

std::string MapPropertyText(const SMapDescription& map) {
  std::string text = "ScriptType\tMapProperty\nMapType\t" + map.mapType + "\n";
  if (!map.parentMapName.empty()) text += "ParentMapName\t" + map.parentMapName + "\n";
  return text;
}

std::string SettingText(const SMapDescription& map) {
  std::string text = "ScriptType\tMapSetting\n";
  text += Format("CellScale\t200\nHeightScale\t%f\nViewRadius\t%d\n", map.heightScale, map.viewRadius);
  text += Format("MapSize\t%d\t%d\nBasePosition\t%d\t%d\n", map.sizeX, map.sizeY, map.baseX, map.baseY);
  text += "TextureSet\ttextureset\\" + map.textureSetName + "\n";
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
    const unsigned n = unsigned(i + 1);
    text += Format("\nStart Texture%03u\n", n);
    text += "\t\"" + t.file + "\"\n";
    text += Format("\t%f\n\t%f\n\t%f\n\t%f\n\t%d\n\t%d\n\t%d\n", t.uScale, t.vScale, t.uOffset, t.vOffset,
                   t.splat, t.begin, t.end);
    const bool enhanced = !t.enhancedFile.empty() || t.writeSpecular;
    if (!t.normalFile.empty() || enhanced)
      text += "\t\"" + t.normalFile + "\"\n" + Format("\t%f\n", t.normalSign);
    if (enhanced) text += "\t\"" + t.enhancedFile + "\"\n" + Format("\t%f\n", t.enhancedScale);
    if (t.writeSpecular) text += Format("\t%f\n", t.specular);
    text += Format("End Texture%03u\n", n);
  }
  return text;
}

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
  text += "\tList CloudColor\n\t{\n\t\t" + Floats(e.cloudColor, 8) + "\n\t}\n";
  const int bands = std::max(0, e.gradientUpper) + std::max(0, e.gradientLower);
  text += "\tList Gradient\n\t{\n";
  for (int b = 0; b < bands && !e.gradient.empty(); ++b) {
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

std::string AreaPropertyText(const std::string& areaName) {
  return "ScriptType\tAreaProperty\nAreaName\t\"" + areaName + "\"\n";
}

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
    const int grain = int((state >> 24) % 25) - 12;
    for (int c = 2; c >= 0; --c) bytes += char(std::clamp(int(rgb[c]) + grain, 0, 255));  // blue, green, red
    bytes += char(255);
  }
  return bytes;
}

void WriteMapFiles(const SMapDescription& map, FileMap& out) {
  const std::string folder = PackPath(map.name) + "/";
  out[folder + "mapproperty.txt"] = MapPropertyText(map);
  // A map with a parent map reads its settings and cells from the parent's folder.
  if (map.parentMapName.empty()) {
    out[folder + "setting.txt"] = SettingText(map);
    if (!map.environmentName.empty())
      out[folder + PackPath(map.environmentName)] = EnvironmentText(map.environment);
  }
  out[PackPath("textureset/" + map.textureSetName)] = TextureSetText(map);
  for (size_t i = 0; i < map.textures.size(); ++i)
    if (map.textures[i].generate)
      out[PackPath(map.textures[i].file)] = GroundTexturePicture(map.textures[i].rgb, 64, uint32_t(i + 1));
  if (map.writeAtlas) out["atlasinfo.txt"] += AtlasLine(map);
}

namespace {

bool NeedTokens(const std::vector<std::string>& t, size_t n, std::string* error) {
  if (t.size() >= n) return true;
  if (error) *error = "\"" + t.front() + "\" needs " + std::to_string(n - 1) + " values";
  return false;
}

float F(const std::string& s) { return std::strtof(s.c_str(), nullptr); }
int I(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 10)); }
uint8_t B(const std::string& s) { return uint8_t(std::clamp(I(s), 0, 255)); }

}  // namespace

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
    } else if (key == "atlas") {
      if (!NeedTokens(t, 2, &need)) return fail(need);
      map.writeAtlas = I(t[1]) != 0;
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  if (map.textures.empty()) {
    if (error) *error = "no texture";
    return false;
  }
  return true;
}

SMapDescription SampleMapDescription() {
  SMapDescription map;
  map.name = "sample_map";
  map.sizeX = 3;
  map.sizeY = 3;
  SGroundTexture grass;
  grass.file = "d:/drel work/terrainmaps/sample/grass.tga";
  grass.rgb[0] = 84, grass.rgb[1] = 140, grass.rgb[2] = 60;
  SGroundTexture path;
  path.file = "d:/drel work/terrainmaps/sample/path.tga";
  path.rgb[0] = 150, path.rgb[1] = 120, path.rgb[2] = 80;
  path.uScale = path.vScale = 8.0f;
  map.textures = {grass, path};
  return map;
}

}  // namespace mapwriter

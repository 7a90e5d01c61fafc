// The minimap's and the atlas's pictures and the map's point file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/mapwriter/MapWriter.h"

namespace mapwriter {

namespace {

constexpr const char* kUIFolder = "drel work/ui/";

using Pixel = std::array<uint8_t, 4>;

template <typename Fn>
std::string Picture(int width, int height, Fn pixel) {
  std::vector<uint8_t> rgba;
  rgba.reserve(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel p = pixel(float(x) + 0.5f, float(y) + 0.5f);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  return DdsPicture(width, height, rgba);
}

uint8_t Alpha(float coverage) { return uint8_t(std::lround(std::clamp(coverage, 0.0f, 1.0f) * 255.0f)); }

// A ring of the given radius and thickness around the picture's centre.
std::string Ring(int size, float radius, float thickness, uint8_t r, uint8_t g, uint8_t b) {
  const float c = float(size) * 0.5f;
  return Picture(size, size, [&](float x, float y) {
    const float d = std::hypot(x - c, y - c);
    return Pixel{r, g, b, Alpha(thickness * 0.5f + 0.5f - std::fabs(d - radius))};
  });
}

// A picture and the sub-image showing it, under the minimap folder.
void AddMark(FileMap& out, const std::string& name, int size, const std::string& picture) {
  out[std::string(kUIFolder) + "minimap/" + name + ".dds"] = picture;
  out[std::string(kUIFolder) + "minimap/" + name + ".sub"] = SubImageText(name + ".dds", size, size);
}

std::string Two(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return digits;
}

}  // namespace

std::string SubImageText(const std::string& picture, int width, int height) {
  return "title subimage\nversion 2.0\nimage " + picture + "\nleft 0\ntop 0\nright " + std::to_string(width) +
         "\nbottom " + std::to_string(height) + "\n";
}

void WriteMiniMapArt(FileMap& out) {
  // The mask: opaque white inside the circle, clear outside, a pixel of soft edge.
  out[std::string(kUIFolder) + "minimap_image_filter.dds"] = Picture(128, 128, [](float x, float y) {
    return Pixel{255, 255, 255, Alpha(63.5f - std::hypot(x - 64.0f, y - 64.0f))};
  });
  // The camera's view: a faint cone opening upwards from the centre.
  out[std::string(kUIFolder) + "minimap_camera.dds"] = Picture(64, 64, [](float x, float y) {
    const float dx = x - 32.0f, dy = 32.0f - y, d = std::hypot(dx, dy);
    const bool inside = dy > 0.0f && d < 30.0f && std::fabs(dx) < dy * 0.7f;
    return Pixel{255, 255, 255, uint8_t(inside ? 70 : 0)};
  });
  // The player: a yellow arrow pointing up with a dark rim.
  AddMark(out, "playermark", 16, Picture(16, 16, [](float x, float y) {
            const float half = (y - 2.0f) * 0.45f;
            const bool body = y > 2.0f && y < 14.0f && std::fabs(x - 8.0f) < half &&
                              !(y > 11.0f && std::fabs(x - 8.0f) < 2.0f);
            const bool rim = y > 1.0f && y < 15.0f && std::fabs(x - 8.0f) < half + 1.2f;
            if (body) return Pixel{255, 220, 60, 255};
            return rim ? Pixel{40, 30, 10, 255} : Pixel{0, 0, 0, 0};
          }));
  // The dot every mark is drawn with, tinted per mark.
  AddMark(out, "whitemark", 4, Picture(4, 4, [](float x, float y) {
            const bool corner = (x < 1.0f || x > 3.0f) && (y < 1.0f || y > 3.0f);
            return Pixel{255, 255, 255, uint8_t(corner ? 0 : 255)};
          }));
  // Way points: rings that pulse over their frames.
  for (int i = 1; i <= 12; ++i)
    AddMark(out, std::string("mini_waypoint") + Two(i), 12,
            Ring(12, 2.0f + 3.0f * float(i - 1) / 11.0f, 1.5f, 255, 240, 120));
  for (int i = 1; i <= 15; ++i)
    AddMark(out, std::string("waypoint") + Two(i), 16,
            Ring(16, 2.5f + 4.5f * float(i - 1) / 14.0f, 2.0f, 120, 220, 255));
  for (int i = 1; i <= 2; ++i)
    AddMark(out, std::string("targetmark") + Two(i), 12, Ring(12, i == 1 ? 4.5f : 3.5f, 2.0f, 255, 60, 40));
  // A guild's area: a framed square.
  AddMark(out, "guildarea01", 16, Picture(16, 16, [](float x, float y) {
            const bool frame = x < 2.0f || x > 14.0f || y < 2.0f || y > 14.0f;
            return frame ? Pixel{120, 30, 110, 230} : Pixel{230, 90, 200, 150};
          }));
}

void WriteAtlasPicture(const SMapDescription& map, FileMap& out) {
  const std::string folder = PackPath(map.name) + "/";
  const float width = float(map.sizeX) * 25600.0f, height = float(map.sizeY) * 25600.0f;
  out[folder + "atlas.dds"] = Picture(kAtlasPictureSize, kAtlasPictureSize, [&](float x, float y) {
    return MiniMapColour(map, x / kAtlasPictureSize * width, y / kAtlasPictureSize * height);
  });
  out[folder + "atlas.sub"] = SubImageText("atlas.dds", kAtlasPictureSize, kAtlasPictureSize);
}

std::string PointFileText(const SMapDescription& map) {
  std::string text;
  for (size_t i = 0; i < map.atlasMarks.size(); ++i) {
    const SAtlasMark& mark = map.atlasMarks[i];
    text += std::to_string(i);
    if (!mark.kind.empty()) text += "\t" + mark.kind;
    text += "\t" + std::to_string(mark.x) + "\t" + std::to_string(mark.y) + "\t" + mark.name + "\n";
  }
  return text;
}

std::string PointFilePath(const SMapDescription& map) {
  return PackPath("locale/" + map.localeName + "/map/" + map.name + "_point.txt");
}

}  // namespace mapwriter

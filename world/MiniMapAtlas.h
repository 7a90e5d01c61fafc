#pragma once
// What the game background asks of the minimap after every successful warp: load the atlas picture and
// the atlas marks of the map just entered. The minimap installs its implementation with
// SetMiniMapAtlasLoader.

class IMiniMapAtlasLoader {
 public:
  virtual ~IMiniMapAtlasLoader() = default;
  // Loads the atlas of the current map; false when it could not be loaded.
  virtual bool LoadAtlas() = 0;
};

namespace miniMapAtlasDetail {
inline IMiniMapAtlasLoader*& Installed() {
  static IMiniMapAtlasLoader* installed = nullptr;
  return installed;
}
}  // namespace miniMapAtlasDetail
// The loader installed, null while there is none (no atlas is loaded then).
inline IMiniMapAtlasLoader* GetMiniMapAtlasLoader() { return miniMapAtlasDetail::Installed(); }
// Installs a loader (nullptr: none). The caller keeps it alive while installed.
inline void SetMiniMapAtlasLoader(IMiniMapAtlasLoader* loader) { miniMapAtlasDetail::Installed() = loader; }

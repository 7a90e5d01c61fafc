#pragma once
// What the game background asks of the minimap after every successful warp: load the atlas picture and
// the atlas marks of the map just entered. The minimap installs its implementation with
// SetMiniMapAtlasLoader; until it does, a stand-in counts the requests and does nothing else.

class IMiniMapAtlasLoader {
 public:
  virtual ~IMiniMapAtlasLoader() = default;
  // Loads the atlas of the current map; false when it could not be loaded.
  virtual bool LoadAtlas() = 0;
};

class CMiniMapAtlasLoaderStandIn : public IMiniMapAtlasLoader {
 public:
  bool LoadAtlas() override {
    ++m_requests;
    return true;
  }
  int GetRequestCount() const { return m_requests; }
  void Reset() { m_requests = 0; }

 private:
  int m_requests = 0;
};

// The loader in use: the installed one, else the process-wide stand-in.
inline CMiniMapAtlasLoaderStandIn& GetMiniMapAtlasLoaderStandIn() {
  static CMiniMapAtlasLoaderStandIn standIn;
  return standIn;
}
namespace miniMapAtlasDetail {
inline IMiniMapAtlasLoader*& Installed() {
  static IMiniMapAtlasLoader* installed = nullptr;
  return installed;
}
}  // namespace miniMapAtlasDetail
inline IMiniMapAtlasLoader& GetMiniMapAtlasLoader() {
  IMiniMapAtlasLoader* installed = miniMapAtlasDetail::Installed();
  return installed ? *installed : GetMiniMapAtlasLoaderStandIn();
}
// Installs a loader (nullptr: back to the stand-in). The caller keeps it alive while installed.
inline void SetMiniMapAtlasLoader(IMiniMapAtlasLoader* loader) { miniMapAtlasDetail::Installed() = loader; }

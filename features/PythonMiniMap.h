#pragma once
// The minimap and the atlas. The minimap is the circle around the main character: the terrain of the
// loaded cells cut to a circle by a mask, a dot for every visible character, the player's and the camera's
// marks turned with them, moving markers and the blinking marks of the way points the server places. The
// atlas is the picture of the whole current map with the NPC and warp marks of the map's point file and of
// the server, the way points (the scripts', the dialogue boxes' map signals and the server's targets), the
// guild areas and the blinking player position. The scripts drive both through the module "miniMap"; the
// game protocol, the game background and the dialogue boxes reach the object through the interfaces it
// implements.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ListBound.h"
#include "core/Singleton.h"
#include "features/EventServices.h"
#include "features/MiniMapServices.h"
#include "features/ScriptCallback.h"
#include "player/PlayerServices.h"
#include "render/GraphicImageInstance.h"
#include "render/Screen.h"
#include "world/MiniMapAtlas.h"

class CMapManager;
class CInstanceBase;

class CPythonMiniMap : public CScreen,
                       public CSingleton<CPythonMiniMap>,
                       public IMiniMapServices,
                       public IMiniMapAtlasLoader,
                       public IEventAtlasSignals {
 public:
  // Mark kinds, also the types of atlas marks and way points.
  enum : uint8_t {
    TYPE_OPC = 0,
    TYPE_OPCPVP = 1,
    TYPE_OPCPVPSELF = 2,
    TYPE_NPC = 3,
    TYPE_MONSTER = 4,
    TYPE_WARP = 5,
    TYPE_WAYPOINT = 6,
    TYPE_PARTY = 7,
    TYPE_EMPIRE = 8,
    TYPE_SERVER_WAYPOINT = 13,
  };
  static constexpr uint32_t kMiniWayPointFrames = 12;
  static constexpr uint32_t kWayPointFrames = 15;
  static constexpr uint32_t kTargetMarkFrames = 2;
  static constexpr float kCellUnits = 25600.0f;
  static constexpr float kServerWayPointRadius = 55.0f;
  static constexpr int32_t kFirstSignalID = 255;
  // Way points kept: far more than the quest targets and signals of a real server.
  static constexpr size_t kMaxWayPoints = 256;

  struct SMarkPosition {
    float x = 0.0f, y = 0.0f;
    uint32_t nameColorIndex = 0;
  };
  struct SMovingMarker {
    float currentX = 0, currentY = 0, startX = 0, startY = 0, targetX = 0, targetY = 0;
    uint32_t startTime = 0, endTime = 0;
  };
  struct SWayPoint {
    uint8_t type = 0;
    int32_t id = 0;
    float x = 0, y = 0;
    float atlasX = 0, atlasY = 0;
    float miniMapX = 0, miniMapY = 0;
    uint32_t characterID = 0;
    std::string name;
  };
  struct SGuildArea {
    uint32_t guildID = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  struct SSignalPoint {
    float x = 0, y = 0;
    int32_t id = 0;
  };
  // What picking answers.
  struct SPickInfo {
    std::string name;
    float x = 0, y = 0;
    uint32_t color = 0;  // packed ARGB
  };

  // The map manager the minimap shows the map of (none: nothing to show).
  explicit CPythonMiniMap(CMapManager* mapManager = nullptr);
  ~CPythonMiniMap() override;

  // The program clock in milliseconds (the timer's by default) and the locale folder the point files are
  // read from.
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
  void SetLocaleFolder(std::function<std::string()> folder) { m_localeFolder = std::move(folder); }
  void SetMapManager(CMapManager* mapManager) { m_mapManager = mapManager; }

  void Create();
  void Destroy();
  void Initialize();

  // ---- Minimap ----
  void SetMiniMapSize(float width, float height);
  void SetScale(float scale);
  void ScaleUp();
  void ScaleDown();
  void RefreshLayout();
  void SetCenterPosition(float x, float y);
  void Update(float x, float y);
  void Render(float x, float y);
  bool GetInstanceInfoAt(float x, float y, SPickInfo* info);
  void Show() { m_show = true; }
  void Hide() { m_show = false; }
  bool IsShow() const { return m_show; }

  void AddMovingMarker(uint32_t id, float x, float y);
  void RetargetMovingMarker(uint32_t id, float x, float y);
  void RemoveMovingMarker(uint32_t id);

  float GetScale() const { return m_scale; }
  float GetRadius() const { return m_radius; }
  float GetCenterX() const { return m_centerX; }

  // The mark lists of the last update.
  enum EMarkList { MARK_PARTY, MARK_PC, MARK_NPC, MARK_MONSTER, MARK_WARP, MARK_LIST_COUNT };
  const std::vector<SMarkPosition>& GetMarks(EMarkList list) const { return m_marks[list]; }
  const std::map<uint32_t, SMovingMarker>& GetMovingMarkers() const { return m_movingMarkers; }

  // ---- Atlas ----
  bool LoadAtlas() override;
  void AddAtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) override;
  void ClearAtlasMarks() override;
  void AddWayPoint(uint8_t type, int32_t id, float x, float y, const std::string& name, uint32_t characterID);
  void SetWayPointPosition(SWayPoint& wayPoint, int32_t x, int32_t y);
  void LocalToAtlasPixel(float x, float y, float* atlasX, float* atlasY) const;
  void AddServerWayPoint(uint32_t id, const std::string& name) override;
  void AddServerWayPoint(uint32_t id, const std::string& name, uint32_t characterID) override;
  void RemoveWayPoint(uint32_t id) override;
  void MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) override;
  SWayPoint* FindWayPoint(int32_t id);
  void AddSignalPoint(float x, float y) override;
  void ClearAllSignalPoints() override;
  void AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width, int32_t height) override;
  void ClearGuildAreaList() override;
  uint32_t GetGuildAreaID(uint32_t x, uint32_t y) const;
  void UpdateAtlas();
  void RenderAtlas(float x, float y);
  // Picking on the atlas; the guild id is written only over a guild area with a named guild.
  bool GetAtlasInfoAt(float x, float y, SPickInfo* info, uint32_t* guildID);
  bool GetAtlasSize(float* width, float* height) const;
  void ShowAtlas() { m_atlasShown = true; }
  void HideAtlas() { m_atlasShown = false; }
  bool IsShowAtlas() const { return m_atlasShown; }
  bool IsAtlas() const { return m_atlasLoaded; }
  void RegisterAtlasWindow(ScriptCallbackPtr window) { m_atlasWindow = std::move(window); }
  void UnregisterAtlasWindow() { m_atlasWindow.reset(); }
  void ShowAtlasWindow() override;
  void SetAtlasCenterPosition(int32_t x, int32_t y) override;

  const std::vector<SWayPoint>& GetNPCAtlasMarks() const { return m_npcAtlasMarks; }
  const std::vector<SWayPoint>& GetWarpAtlasMarks() const { return m_warpAtlasMarks; }
  const std::vector<SWayPoint>& GetWayPoints() const { return m_wayPoints; }
  const std::vector<SGuildArea>& GetGuildAreas() const { return m_guildAreas; }
  const std::vector<SSignalPoint>& GetSignalPoints() const { return m_signalPoints; }
  // The id the next signal point gets; ids count up from 255 for the whole run.
  static int32_t GetNextSignalID();
  // The point file's path for the current map ("" without a map).
  std::string GetPointFilePath() const;
  // The guild areas as the player asks for the one under the main character.
  IPlayerMiniMap& GetPlayerGuildAreas() { return m_playerGuildAreas; }
  // Reads the point file of the current map into the atlas marks (the marks and guild areas are emptied
  // first).
  void LoadAtlasMarkInfo();
  // The atlas marks of a point file's keys and values, as the file reader hands them over.
  void AddPointFileMarks(const std::map<std::string, std::vector<std::string>>& keys);

 private:
  class CPlayerGuildAreas : public IPlayerMiniMap {
   public:
    explicit CPlayerGuildAreas(const CPythonMiniMap& miniMap) : m_miniMap(miniMap) {}
    int32_t GetGuildAreaID(uint32_t x, uint32_t y) override {
      return int32_t(m_miniMap.GetGuildAreaID(x, y));
    }

   private:
    const CPythonMiniMap& m_miniMap;
  };

  uint32_t Now() const { return m_clock(); }
  bool HasMap() const;
  // The map point's offset from the centre in minimap pixels, and whether it is inside the circle.
  bool ToMiniMap(float px, float py, float* dx, float* dy) const;
  void MarkPosition(float dx, float dy, float* x, float* y) const;
  void RenderMarks(const std::vector<SMarkPosition>& marks, uint32_t colorIndex, bool ownColor, float pulse);
  void AddAtlasMarkAt(uint8_t type, float x, float y, const std::string& name);

  std::function<uint32_t()> m_clock;
  std::function<std::string()> m_localeFolder;
  CMapManager* m_mapManager = nullptr;

  // Minimap.
  float m_width = 0, m_height = 0;
  float m_scale = 2.0f;
  float m_centerX = 0, m_centerY = 0;
  float m_windowX = 0, m_windowY = 0;
  float m_radius = 64.0f;
  CGraphicImageInstance m_filterImage;
  CGraphicExpandedImageInstance m_cameraImage;
  CGraphicExpandedImageInstance m_playerMark;
  CGraphicImageInstance m_whiteMark;
  std::array<std::vector<SMarkPosition>, MARK_LIST_COUNT> m_marks;
  std::map<uint32_t, SMovingMarker> m_movingMarkers;
  bool m_show = false;
  std::array<CGraphicExpandedImageInstance, kMiniWayPointFrames> m_miniWayPoints;
  std::array<CGraphicExpandedImageInstance, kWayPointFrames> m_wayPointFrames;
  std::array<CGraphicExpandedImageInstance, kTargetMarkFrames> m_targetMarks;
  CGraphicImageInstance m_guildAreaImage;

  // Atlas.
  CGraphicImageInstance m_atlasImage;
  CGraphicExpandedImageInstance m_atlasPlayerMark;
  float m_atlasX = 0, m_atlasY = 0;
  uint32_t m_baseX = 0, m_baseY = 0;
  float m_atlasMapWidth = 0, m_atlasMapHeight = 0;
  float m_atlasImageWidth = 0, m_atlasImageHeight = 0;
  std::vector<SWayPoint> m_npcAtlasMarks;
  std::vector<SWayPoint> m_warpAtlasMarks;
  std::vector<SWayPoint> m_wayPoints;
  CListBound m_wayPointBound{"Way points", kMaxWayPoints};
  std::vector<SGuildArea> m_guildAreas;
  std::vector<SSignalPoint> m_signalPoints;
  bool m_atlasLoaded = false;
  bool m_atlasShown = false;
  ScriptCallbackPtr m_atlasWindow;
  CPlayerGuildAreas m_playerGuildAreas{*this};
};

// A float truncated towards zero into 32 bits, saturating outside the range and 0 for NaN.
int32_t MiniMapTruncate(float value);

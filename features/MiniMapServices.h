#pragma once
// What the game protocol hands to the minimap and atlas: the NPC and warp marks of the current map, the
// quest way points the server places, moves and removes, and the guild areas: the minimap's, or what
// is installed in its place with SetMiniMapServices.
#include <cstdint>
#include <deque>
#include <string>

class IMiniMapServices {
 public:
  virtual ~IMiniMapServices() = default;

  // Atlas marks of the current map: kind 1 an NPC, kind 3 a warp; positions in map coordinates.
  virtual void ClearAtlasMarks() = 0;
  virtual void AddAtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) = 0;

  // Way points the server places: one that stands at a place, or one that follows a character.
  virtual void AddServerWayPoint(uint32_t id, const std::string& name) = 0;
  virtual void AddServerWayPoint(uint32_t id, const std::string& name, uint32_t vid) = 0;
  // Moves a way point to a global position.
  virtual void MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) = 0;
  virtual void RemoveWayPoint(uint32_t id) = 0;

  // Guild areas of the current map, in map coordinates.
  virtual void ClearGuildAreaList() = 0;
  virtual void AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// The services installed, else the minimap when one exists, else null.
IMiniMapServices* GetMiniMapServices();
// Installs services (nullptr: none). The caller keeps them alive while installed.
void SetMiniMapServices(IMiniMapServices* services);

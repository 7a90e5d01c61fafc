#pragma once
// What the dialogue boxes reach outside the feature layer: the atlas's signal points, the event camera,
// the packet senders of the player's answers and the monster table's names. Each is a small interface
// its owner implements; a box whose service is not given does without it.
#include <cstdint>
#include <string>

struct SEventCameraSetting {
  float x = 0, y = 0, z = 0;
  float up = 0, view = 0, cross = 0;
  float rot = 0, pitch = 0, distance = 0;
};

class IEventAtlasSignals {
 public:
  virtual ~IEventAtlasSignals() = default;
  virtual void AddSignalPoint(float x, float y) = 0;
  virtual void ShowAtlasWindow() = 0;
  virtual void ClearAllSignalPoints() = 0;
  virtual void SetAtlasCenterPosition(int32_t x, int32_t y) = 0;
};

class IEventCamera {
 public:
  virtual ~IEventCamera() = default;
  virtual void SetEventCamera(const SEventCameraSetting& setting) = 0;
  virtual void BlendEventCamera(const SEventCameraSetting& setting, float blendTime) = 0;
  virtual void SetDefaultCamera() = 0;
};

class IScriptPacketSenders {
 public:
  virtual ~IScriptPacketSenders() = default;
  virtual bool SendScriptAnswerPacket(uint8_t answer) = 0;
  virtual bool SendScriptButtonPacket(uint32_t index) = 0;
};

class IMonsterNames {
 public:
  virtual ~IMonsterNames() = default;
  // False when the monster table does not know the number.
  virtual bool FindMonsterName(uint32_t vnum, std::string* name) = 0;
};

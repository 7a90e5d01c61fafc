#pragma once
// One fly script (".msf"): how a kind of projectile leaves, accelerates, falls, homes in, what it can hit,
// how far it flies, the effect it bursts into and the effects (each optionally with a tail) it carries.
// The flying manager owns every script; projectiles read them while they fly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Pool.h"

class CTextFileLoader;

class CFlyingData {
 public:
  enum : uint32_t { ATTACH_EFFECT = 1 };
  enum : uint32_t {
    ATTACH_PATH_FOLLOW = 1,
    ATTACH_PATH_OFFSET = 2,
    ATTACH_PATH_SINE = 3,
    ATTACH_PATH_SWELL = 4,
  };

  struct SAttachData {
    uint32_t type = 0;
    uint32_t pathType = 0;
    std::string fileName;
    bool tail = false;
    uint32_t tailColor = 0;
    float tailLength = 0.0f;  // seconds of history
    float tailSize = 0.0f;    // half-width
    bool tailRectangle = false;
    float roll = 0.0f;  // degrees around the flight axis
    float distance = 0.0f;
    float period = 1.0f;
    float amplitude = 0.0f;
  };

  CFlyingData();
  virtual ~CFlyingData();
  CFlyingData(const CFlyingData&) = delete;
  CFlyingData& operator=(const CFlyingData&) = delete;

  // Reads the script through the packs; false when it cannot be read or lacks its velocity or range.
  bool LoadScriptFile(const char* fileName);
  // The same from a loader that already holds the script's text.
  bool LoadScript(CTextFileLoader& loader, const char* fileName);
  bool SaveScriptFile(const char* path) const;
  void Reset();

  void SetBombEffect(const char* name);
  const SAttachData& GetAttachData(size_t index) const { return m_attachData[index]; }
  SAttachData& GetAttachData(size_t index) { return m_attachData[index]; }
  size_t GetAttachDataCount() const { return m_attachData.size(); }

  // Editing, for tools.
  size_t AddAttachData(uint32_t pathType, const char* fileName, float roll, float value1, float value2);
  void DuplicateAttachData(size_t index);
  void RemoveAttachData(size_t index);
  void RemoveAllAttachData() { m_attachData.clear(); }

  static CFlyingData* New();
  static void Delete(CFlyingData* data);
  static void ClearPool();

  std::string m_fileName;
  bool m_spreading;
  bool m_maintainParallel;
  float m_initialVelocity;
  float m_coneAngle;
  float m_rollAngle;
  Vector3 m_angularVelocity;
  float m_gravity;
  float m_bombRange;
  std::string m_bombEffectName;
  uint32_t m_bombEffectCRC;
  bool m_homing;
  float m_homingMaxAngle;
  float m_homingStartTime;
  bool m_hitOnBackground;
  bool m_hitOnAnotherMonster;
  int32_t m_pierceCount;
  float m_collisionSphereRadius;
  float m_range;
  Vector3 m_acceleration;

 private:
  std::vector<SAttachData> m_attachData;

  static CDynamicPool<CFlyingData> ms_pool;
};

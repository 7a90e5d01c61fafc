#pragma once
// The bases shared by every effect element type (particle systems, meshes, lights): the element data read
// from a group of an effect script, the element instance that plays it inside one effect instance, and the
// time-event tables through which elements vary a value over their lifetime.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathHelpers.h"

class CTextFileLoader;

struct SFloatTimeEvent {
  float time;
  float value;
};
using TFloatTimeEventTable = std::vector<SFloatTimeEvent>;

enum : int32_t {
  MOVING_TYPE_DIRECT = 0,
  MOVING_TYPE_BEZIER_CURVE = 1,
};

struct SPositionTimeEvent {
  float time;
  Vector3 position;
  int32_t movingType;
  Vector3 controlPoint;  // offset from position; zero for a direct key
};
using TPositionTimeEventTable = std::vector<SPositionTimeEvent>;

// Reads the (time, value) pairs listed under the key. False, with the table untouched, when the key is
// absent or has an odd number of values; an even count of zero empties the table.
bool LoadFloatTimeEventTable(const CTextFileLoader& loader, const std::string& key, TFloatTimeEventTable& table);
// Linear between keys, the first or last value outside them, 0 for an empty table. Keys are expected in
// ascending time; of several keys at exactly the time asked, the first one wins.
void InterpolateFloatTimeEvent(float time, const TFloatTimeEventTable& table, float* value);
inline void GetFloatTimeEventValue(float time, const TFloatTimeEventTable& table, float* value) {
  // Most tables of a particle element hold one key, whose value holds at every time: read without a call.
  if (table.size() == 1) {
    *value = table.front().value;
    return;
  }
  InterpolateFloatTimeEvent(time, table, value);
}
inline float GetFloatTimeEventValue(float time, const TFloatTimeEventTable& table) {
  float value = 0.0f;
  GetFloatTimeEventValue(time, table, &value);
  return value;
}
// A number token the way the scripts read them: malformed text reads as 0.
float ScriptFloat(const std::string& token);
// The folder part of a file name, through its last "/" or "\\"; empty without either.
std::string GetFolderOfFile(const std::string& fileName);
// A file named in a script: a name with a drive colon stands as it is, others lie in the script's folder.
std::string ResolveScriptFile(const std::string& scriptFile, const std::string& name);
// The direction transformed by the rotation part of a row-vector matrix.
Vector3 TransformDirection(const Vector3& direction, const Matrix4& matrix);

class CEffectElementBase {
 public:
  CEffectElementBase() = default;
  virtual ~CEffectElementBase() = default;
  CEffectElementBase(const CEffectElementBase&) = delete;
  CEffectElementBase& operator=(const CEffectElementBase&) = delete;

  // Reads "starttime" and "timeeventposition" from the loader's current group, then the type's own keys.
  bool LoadCommonScript(CTextFileLoader& loader);
  void Clear();

  float GetStartTime() const { return m_startTime; }
  // The position keys' value at the local time; (0, 0, 0) without keys.
  void GetPosition(float time, Vector3* position) const;
  const TPositionTimeEventTable& GetPositionTable() const { return m_positions; }

 protected:
  virtual void OnClear() = 0;
  virtual bool OnLoadScript(CTextFileLoader& loader) = 0;

  float m_startTime = 0.0f;
  TPositionTimeEventTable m_positions;
};

class CEffectElementBaseInstance {
 public:
  CEffectElementBaseInstance() = default;
  virtual ~CEffectElementBaseInstance() = default;
  CEffectElementBaseInstance(const CEffectElementBaseInstance&) = delete;
  CEffectElementBaseInstance& operator=(const CEffectElementBaseInstance&) = delete;

  void Initialize();
  void SetDataPointer(CEffectElementBase* data);
  void SetLocalMatrixPointer(const Matrix4* matrix) { m_localMatrix = matrix; }
  // Counts the start delay down (and stays alive while it runs), then advances the element.
  bool Update(float elapsed);
  void Render();
  void Destroy();

  bool IsActive() const { return m_active; }
  void Deactivate() { m_active = false; }
  bool IsStarted() const { return m_started; }
  float GetLocalTime() const { return m_localTime; }

 protected:
  virtual void OnSetDataPointer(CEffectElementBase* data) = 0;
  virtual void OnInitialize() = 0;
  virtual void OnDestroy() = 0;
  virtual bool OnUpdate(float elapsed) = 0;
  virtual void OnRender() = 0;

  const Matrix4* m_localMatrix = nullptr;
  bool m_active = true;
  float m_localTime = 0.0f;
  float m_lastElapsed = 0.0f;
  float m_remainingDelay = 0.0f;
  bool m_started = false;
};

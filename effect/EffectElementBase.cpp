/*
 * Reads timed keys from effect scripts, evaluates them at a given time, and runs the life cycle
 * that element types share. The data class parses the common keys and then calls the type's own
 * loader. The instance class counts down the start delay before it lets the type's update and
 * render hooks run. SetDataPointer must follow Initialize, which would otherwise wipe the delay
 * and the started flag.
 */
#include "effect/EffectElementBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/GroupTextParser.h"

float ScriptFloat(const std::string& token) { return ParseFiniteFloatOrZero(token); }

std::string GetFolderOfFile(const std::string& fileName) {
  size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ResolveScriptFile(const std::string& scriptFile, const std::string& name) {
  return name.find(':') != std::string::npos ? name : GetFolderOfFile(scriptFile) + name;
}

// Row 3, the translation, takes no part, so moving the matrix leaves a direction unchanged; scale
// in the other rows does carry through.
Vector3 TransformDirection(const Vector3& d, const Matrix4& m) {
  return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
          d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

bool LoadFloatTimeEventTable(const CTextFileLoader& loader, const std::string& key, TFloatTimeEventTable& table) {
  const std::vector<std::string>* tokens = nullptr;
  if (!loader.FindTokens(key, &tokens)) return false;
  if (tokens->size() % 2 != 0) return false;
  table.clear();
  table.reserve(tokens->size() / 2);
  for (size_t i = 0; i < tokens->size(); i += 2) {
    table.push_back({ScriptFloat((*tokens)[i]), ScriptFloat((*tokens)[i + 1])});
  }
  return true;
}

void InterpolateFloatTimeEvent(float time, const TFloatTimeEventTable& table, float* value) {
  if (table.empty()) {
    *value = 0.0f;
    return;
  }
  if (table.size() == 1 || time < table.front().time) {
    *value = table.front().value;
    return;
  }
  if (time > table.back().time) {
    *value = table.back().value;
    return;
  }
  // Finds the first key not earlier than the time. With ascending keys, the one before it is then
  // strictly earlier, which keeps the divisor below above zero.
  auto it = std::lower_bound(table.begin(), table.end(), time,
                             [](const SFloatTimeEvent& key, float t) { return key.time < t; });
  if (it == table.end()) {  // only with times that do not ascend
    *value = table.back().value;
    return;
  }
  if (it->time == time || it == table.begin()) {
    *value = it->value;
    return;
  }
  // The weight belongs to the earlier key. With keys (0, 10) and (2, 20) at time 0.5 it is 1.5 / 2
  // = 0.75, giving 0.75 * (10 - 20) + 20 = 12.5.
  const SFloatTimeEvent& before = *(it - 1);
  const SFloatTimeEvent& after = *it;
  *value = (after.time - time) / (after.time - before.time) * (before.value - after.value) + after.value;
}

bool CEffectElementBase::LoadCommonScript(CTextFileLoader& loader) {
  if (!loader.ReadTokenFloat("starttime", m_startTime)) m_startTime = 0.0f;

  const std::vector<std::string>* tokens = nullptr;
  // Without position tokens the existing table stays as it is, whereas a missing start time resets
  // to 0.
  if (loader.FindTokens("timeeventposition", &tokens) && !tokens->empty()) {
    m_positions.clear();
    const std::vector<std::string>& t = *tokens;
    // Keys vary in length: a direct key takes 5 tokens, a Bezier key 8. The cursor moves by the
    // length its type implies, so an unknown type has to end the load, as the next key could not
    // be found. On failure the keys already read stay in the table.
    size_t cursor = 0;
    while (cursor < t.size()) {
      if (t.size() - cursor < 2) return false;
      SPositionTimeEvent key{};
      key.time = ScriptFloat(t[cursor]);
      const std::string& type = t[cursor + 1];
      // Cannot wrap below zero, since at least two tokens were found above.
      size_t left = t.size() - cursor - 2;
      if (type == "MOVING_TYPE_BEZIER_CURVE") {
        if (left < 6) return false;
        key.position = {ScriptFloat(t[cursor + 2]), ScriptFloat(t[cursor + 3]), ScriptFloat(t[cursor + 4])};
        key.controlPoint = {ScriptFloat(t[cursor + 5]), ScriptFloat(t[cursor + 6]), ScriptFloat(t[cursor + 7])};
        key.movingType = MOVING_TYPE_BEZIER_CURVE;
        cursor += 8;
      } else if (type == "MOVING_TYPE_DIRECT") {
        if (left < 3) return false;
        key.position = {ScriptFloat(t[cursor + 2]), ScriptFloat(t[cursor + 3]), ScriptFloat(t[cursor + 4])};
        key.movingType = MOVING_TYPE_DIRECT;
        cursor += 5;
      } else {
        return false;
      }
      m_positions.push_back(key);
    }
  }
  return OnLoadScript(loader);
}

void CEffectElementBase::Clear() {
  m_startTime = 0.0f;
  m_positions.clear();
  OnClear();
}

void CEffectElementBase::GetPosition(float time, Vector3* position) const {
  if (m_positions.empty()) {
    *position = Vector3{};
    return;
  }
  if (m_positions.size() == 1 || time < m_positions.front().time) {
    *position = m_positions.front().position;
    return;
  }
  if (time > m_positions.back().time) {
    *position = m_positions.back().position;
    return;
  }
  auto it = std::lower_bound(m_positions.begin(), m_positions.end(), time,
                             [](const SPositionTimeEvent& key, float t) { return key.time < t; });
  if (it == m_positions.end()) {
    *position = m_positions.back().position;
    return;
  }
  if (it == m_positions.begin()) {
    *position = it->position;
    return;
  }
  const SPositionTimeEvent& prev = *(it - 1);
  const SPositionTimeEvent& next = *it;
  // The earlier key's type decides how the whole stretch up to the next key is travelled.
  if (prev.movingType == MOVING_TYPE_DIRECT) {
    // w is the share of the earlier key: between times 1 and 3, time 1.5 gives 1.5 / 2 = 0.75.
    float w = std::fabs(next.time - time) / std::fabs(next.time - prev.time);
    *position = next.position * (1.0f - w) + prev.position * w;
  } else if (prev.movingType == MOVING_TYPE_BEZIER_CURVE) {
    // A quadratic Bezier curve whose middle point is the earlier position plus its control offset.
    // Halfway, the weights are 0.25, 0.5 and 0.25; at s = 1 only the next position is left.
    float s = (time - prev.time) / (next.time - prev.time);
    float g = 1.0f - s;
    *position = prev.position * (g * g) + (prev.position + prev.controlPoint) * (2.0f * g * s) +
                next.position * (s * s);
  }
}

void CEffectElementBaseInstance::Initialize() {
  m_active = true;
  m_localMatrix = nullptr;
  m_localTime = 0.0f;
  m_lastElapsed = 0.0f;
  m_remainingDelay = 0.0f;
  m_started = false;
  OnInitialize();
}

void CEffectElementBaseInstance::SetDataPointer(CEffectElementBase* data) {
  m_remainingDelay = data->GetStartTime();
  m_started = m_remainingDelay <= 0.0f;
  OnSetDataPointer(data);
}

// The step that uses up the delay only sets the started flag, and its surplus is not passed on.
// With a delay of 0.05 and steps of 0.02, the third call starts the element and the fourth is the
// first to reach OnUpdate, with a local time of 0.02.
bool CEffectElementBaseInstance::Update(float elapsed) {
  if (m_started) {
    m_lastElapsed = elapsed;
    m_localTime += elapsed;
    return OnUpdate(elapsed);
  }
  m_remainingDelay -= elapsed;
  if (m_remainingDelay <= 0.0f) m_started = true;
  return true;
}

void CEffectElementBaseInstance::Render() {
  if (m_started) OnRender();
}

void CEffectElementBaseInstance::Destroy() {
  // The hook runs before the reset, while the matrix pointer and times still hold their last
  // values.
  OnDestroy();
  Initialize();
}

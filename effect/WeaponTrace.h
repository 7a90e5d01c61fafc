#pragma once
// The sword trail of a character: hilt and tip of a weapon part sampled every update, kept for a short
// lifetime, fitted with one smooth curve each and drawn as a translucent band fading along the trail.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "effect/EffectRenderer.h"
#include "render/GraphicImageInstance.h"

// What a trace reads of the placed model object that carries the weapon.
class IWeaponTraceSource {
 public:
  virtual ~IWeaponTraceSource() = default;
  // Brings the object and its pose (without skinning) up to date.
  virtual void UpdateTraceSource() = 0;
  virtual bool GetModelBoundBox(int32_t part, Vector3* minimum, Vector3* maximum) const = 0;
  // World-pose matrix of a bone of the part, in the model's own frame.
  virtual bool GetBoneMatrix(int32_t part, int32_t bone, Matrix4* matrix) const = 0;
  // True when the part has an instance; *matrix is the bone's skinning matrix or null.
  virtual bool GetBoneTransform(int32_t part, int32_t bone, const float** matrix) const = 0;
};

class CWeaponTrace {
 public:
  struct TTimePoint {
    float age = 0.0f;
    Vector3 position;
  };

  static constexpr uint32_t kTraceColor = 0x4DCCFF;
  static constexpr size_t kMaxPoints = 299;

  CWeaponTrace();
  virtual ~CWeaponTrace();
  CWeaponTrace(const CWeaponTrace&) = delete;
  CWeaponTrace& operator=(const CWeaponTrace&) = delete;

  static CWeaponTrace* New();
  static void Delete(CWeaponTrace* trace);
  static void ClearPool();

  bool SetWeaponInstance(IWeaponTraceSource* thing, uint32_t part);
  void SetPosition(float x, float y, float z) { m_basePosition = {x, y, z}; }
  void SetRotation(float degrees) { m_rotation = degrees; }
  void Update(float lengthScale);
  void Render();
  void TurnOn() { m_on = 1; }
  void TurnOff() { m_on = 0; }
  void SetTexture(const char* imageFileName);
  void UseTexture() { m_textured = true; }
  void UseAlpha() { m_textured = false; }
  void SetPointLifetime(float seconds) { m_pointLifetime = seconds; }
  void SetCurveStep(float seconds) { m_curveStep = seconds; }
  void Clear();
  void ResetSettings();

  // The strip of the last build (tests and the drawing read it).
  bool BuildStrip();
  const std::vector<SEffectVertex>& GetStrip() const { return m_strip; }
  const std::deque<TTimePoint>& GetHiltPoints() const { return m_hilts; }
  const std::deque<TTimePoint>& GetTipPoints() const { return m_tips; }
  float GetBladeLength() const { return m_bladeLength; }

 private:
  static CDynamicPool<CWeaponTrace> ms_pool;

  // Milliseconds of the frame clock at the last update; differences only, so a long session keeps its
  // resolution.
  uint32_t m_lastUpdateMSec = 0;
  std::deque<TTimePoint> m_hilts;
  std::deque<TTimePoint> m_tips;
  std::vector<SEffectVertex> m_strip;
  float m_pointLifetime = 0.18f;
  float m_curveStep = 0.003f;
  IWeaponTraceSource* m_thing = nullptr;
  uint32_t m_part = 0;
  CGraphicImageInstance m_texture;
  Vector3 m_basePosition;
  float m_rotation = 0.0f;
  float m_bladeLength = 0.0f;
  uint32_t m_on = 0;
  bool m_textured = false;
  uint32_t m_bone = 0;
};

/*
 * Keeps the shared tree state and turns a tree type's wind response into rocking speed, amplitude
 * and angle. Angles depend on the shared wind time, so that must be advanced before Rock is
 * called.
 */
#include "tree/Wind.h"

#include <cmath>

#include "tree/TreeKitState.h"

STreeKitState& TreeKit() {
  static STreeKitState state;
  return state;
}

void ResetTreeKit() { TreeKit() = STreeKitState(); }

// The two factors are declared first and so are ready here: limits of -22.5 and 22.5, speed 1.
CWindInfo::CWindInfo()
    : m_fLowerBendLimit(-(0.25f * 180.0f * m_fBendFactor)),
      m_fUpperBendLimit(0.25f * 180.0f * m_fBendFactor),
      m_fOscillationSpeed(0.25f * 8.0f * m_fSpeedFactor) {}

void CWindSettings::SetFromWindInfo(const CWindInfo& info) {
  m_fBendFactor = info.m_fBendFactor;
  m_fSpeedFactor = info.m_fSpeedFactor;
  m_fRockSpeed = info.m_fStrength * 8.0f * m_fSpeedFactor;
  m_fRockAmplitude = info.m_fStrength * 180.0f * m_fBendFactor;
  m_fStrength = info.m_fStrength;
}

void CWindSettings::SetLocalMatrices(int first, int count) {
  m_nFirstMatrix = first;
  m_nMatrixCount = count;
}

float CWindSettings::SetWindStrength(float strength, float oldStrength, float oldPhase) {
  const float time = TreeKit().m_fWindTime;
  m_fStrength = strength;
  m_fRockSpeed = strength * 8.0f * m_fSpeedFactor;
  m_fRockAmplitude = strength * 180.0f * m_fBendFactor;
  // With factor 1, time 10 and strength going from 0.25 to 0.5, the phase becomes 20 - 40 = -20,
  // so the angle's argument stays 20.
  m_fPhase = oldStrength * 8.0f * m_fSpeedFactor * time + oldPhase - strength * 8.0f * m_fSpeedFactor * time;
  return m_fPhase;
}

float CWindSettings::Rock(float x) const {
  if (m_bLeafRocking) {
    const float s = std::sin(TreeKit().m_fWindTime * m_fRockSpeed + x + m_fPhase);
    // Reduces to amplitude x sine.
    return ((s + 1.0f) / 2.0f) * 2.0f * m_fRockAmplitude - m_fRockAmplitude;
  }
  return ((std::sin(x) + 1.0f) / 2.0f) * 0.3f * m_fBendFactor - 0.15f * m_fBendFactor;
}

#pragma once
// The wind response of a tree type as its file stores it, and the wind settings of a tree that follow it
// and drive the rocking of the leaf cards.

struct CWindInfo {
  CWindInfo();
  float m_fBendFactor = 0.5f;
  float m_fSpeedFactor = 0.5f;
  float m_fThirdResponse = 0.0f;
  float m_fLowerBendLimit;
  float m_fUpperBendLimit;
  float m_fOscillationSpeed;
  float m_fStrength = 0.25f;
};

enum EWindMethod { WIND_GPU = 0, WIND_CPU = 1, WIND_NONE = 2 };

class CWindSettings {
 public:
  void SetFromWindInfo(const CWindInfo& info);
  void SetLocalMatrices(int first, int count);
  // Returns the phase that keeps time x rocking speed + phase continuous across the change.
  float SetWindStrength(float strength, float oldStrength, float oldPhase);
  // Rocking angle in degrees.
  float Rock(float x) const;

  float m_fPhase = 0.0f;
  float m_fStrength = 0.25f;
  int m_nBranchMethod = WIND_NONE;
  int m_nFrondMethod = WIND_NONE;
  int m_nLeafMethod = WIND_NONE;
  bool m_bLeafRocking = true;
  float m_fBendFactor = 1.0f;
  float m_fSpeedFactor = 1.0f;
  float m_fRockSpeed = 0.0f;
  float m_fRockAmplitude = 0.0f;
  int m_nFirstMatrix = 0;
  int m_nMatrixCount = 4;
};

#pragma once
// The sun's glare: the sun projected onto the screen with a brightness that falls off towards the screen's
// edge, a main flare drawn at the sun before the scene, and after the scene a wash of the screen in the
// brightness colour and eight secondary flares along the line from the sun through the screen centre.
#include <cstdint>
#include <string>

#include "core/MathHelpers.h"
#include "render/GraphicImageInstance.h"
#include "render/Screen.h"

class CLensFlare : public CScreen {
 public:
  static constexpr int kFlareCount = 8;
  struct SFlareSpec {
    const char* texture;
    float factor;    // along the sun-to-centre line
    float halfSize;  // pixels
    float color[4];
  };
  static const SFlareSpec kFlares[kFlareCount];

  CLensFlare() = default;
  ~CLensFlare() override;

  void SetFlareSettings(bool enabled, bool mainFlareEnabled, float maxBrightness, const float color[4]);
  void SetFlareTextures(const char* folder);
  void SetMainFlare(const char* fileName, float size);

  // Projects the sun lying against the direction d and works out the brightness.
  void Compute(const Vector3& sunDirection);
  void DrawMainFlare();
  void DrawFlares();

  bool IsEnabled() const { return m_bEnabled; }
  bool IsVisible() const { return m_bVisible; }
  float GetBrightness() const { return m_fBrightness; }
  float GetSunX() const { return m_afSunPosition[0]; }
  float GetSunY() const { return m_afSunPosition[1]; }
  float GetMaxBrightness() const { return m_fMaxBrightness; }
  const std::string& GetFlareFolder() const { return m_strFlareFolder; }
  const CGraphicImageInstance& GetFlareImage(int index) const { return m_aFlareImage[index]; }

 private:
  CGraphicImageInstance m_aFlareImage[kFlareCount];
  CGraphicImageInstance m_MainFlareImage;
  std::string m_strFlareFolder;
  std::string m_strMainFlareTexture;
  float m_afBrightnessColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_fMainFlareSize = 0.2f;
  float m_fMaxBrightness = 1.0f;
  float m_afSunPosition[2] = {0.0f, 0.0f};
  float m_fBrightness = 0.0f;
  bool m_bEnabled = false;
  bool m_bMainFlareEnabled = false;
  bool m_bVisible = false;
};

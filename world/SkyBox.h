#pragma once
// The sky around the camera: six textured faces of a box, or bands of a colour gradient on its sides, and
// a flat cloud layer above the viewer whose texture scrolls. Corner colours fade from one colour to
// another over time when the environment changes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/MathHelpers.h"
#include "render/GraphicImageInstance.h"
#include "render/LightRecord.h"
#include "render/Screen.h"
#include "render/modules/SceneModule.h"

class CSkyObjectQuad {
 public:
  struct SVertex {
    float x = 0, y = 0, z = 0;
    uint32_t color = 0xFFFFFFFFu;  // A, R, G, B from high to low
    float u = 0, v = 0;
  };
  struct SColorFade {
    uint32_t current = 0xFFFFFFFFu;
    uint32_t startTime = 0;
    uint32_t duration = 0;
    bool running = false;
    SLightColor from{1, 1, 1, 1};
    SLightColor to{1, 1, 1, 1};
  };

  // Logical corners 0..3 are (first edge, low), (first edge, high), (second edge, low), (second edge,
  // high); they are stored so that the four vertices make a triangle strip.
  static constexpr int kCornerToVertex[4] = {0, 2, 1, 3};

  void SetCorner(int corner, float x, float y, float z, float u, float v);
  void SetCornerColor(int corner, const SLightColor& from, const SLightColor& to, uint32_t duration);
  void StartTransition(uint32_t now);
  // Advances the fades and writes their colours into the vertices; true while any still runs.
  bool Update(uint32_t now);

  const SVertex& GetVertex(int index) const { return m_vertices[index]; }
  const SVertex& GetCorner(int corner) const { return m_vertices[kCornerToVertex[corner]]; }

 private:
  SVertex m_vertices[4];
  SColorFade m_fades[4];
};

// A fade's packed colour at a time: (now - start) / duration of the way, whole once the time is up.
uint32_t SkyFadeColorAt(const CSkyObjectQuad::SColorFade& fade, uint32_t now, bool* running);

class CSkyObject : public CScreen {
 public:
  enum { RENDER_MODE_GRADIENT = 1, RENDER_MODE_TEXTURE = 2 };

  CSkyObject();
  ~CSkyObject() override;

  void SetCloudTexture(const char* fileName);
  void SetCloudScale(const float scale[2]);
  void SetCloudHeight(float height) { m_fCloudHeight = height; }
  void SetCloudTextureScale(const float scale[2]);
  void SetCloudScrollSpeed(const float speed[2]);
  void SetRenderMode(uint8_t mode) { m_byRenderMode = mode; }
  void SetGradientLevel(uint8_t upper, uint8_t lower) {
    m_byGradientLevelUpper = upper;
    m_byGradientLevelLower = lower;
  }
  // The cloud pass: scrolls the texture and draws the cloud quads on the cloud view.
  void RenderCloud();

  // The clock of the colour fades and the cloud scroll, in milliseconds; the program clock unless
  // replaced.
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

  const std::vector<CSkyObjectQuad>& GetCloudQuads() const { return m_CloudQuads; }
  const float* GetCloudScroll() const { return m_v2CloudScroll; }
  bool IsTransitionRunning() const { return m_bTransitionStarted; }

 protected:
  uint32_t Now() const;
  void ReleaseCloudTexture() { m_CloudImage.Destroy(); }

  CGraphicImageInstance m_CloudImage;
  std::vector<CSkyObjectQuad> m_CloudQuads;
  float m_v2CloudScale[2] = {200000.0f, 200000.0f};
  float m_v2CloudTextureScale[2] = {4.0f, 4.0f};
  float m_fCloudHeight = 30000.0f;
  float m_v2CloudScrollSpeed[2] = {0.0f, 0.0f};
  float m_v2CloudScroll[2] = {0.0f, 0.0f};
  uint32_t m_dwLastCloudTime = 0;
  bool m_bCloudTimeSet = false;
  Vector3 m_v3SkyCenter{};
  Vector3 m_v3CloudCenter{};
  Vector3 m_v3LastEye{};
  uint8_t m_byRenderMode = RENDER_MODE_GRADIENT;
  bool m_bTransitionStarted = false;
  bool m_bSkyDirty = true;
  uint8_t m_byGradientLevelUpper = 0;
  uint8_t m_byGradientLevelLower = 0;
  std::function<uint32_t()> m_clock;
};

class CSkyBox : public CSkyObject {
 public:
  enum { FACE_FRONT, FACE_BACK, FACE_LEFT, FACE_RIGHT, FACE_TOP, FACE_BOTTOM, FACE_NUM };

  struct SFace {
    CGraphicImageInstance image;
    std::vector<CSkyObjectQuad> quads;
  };

  CSkyBox() = default;
  ~CSkyBox() override;

  // Follows the camera eye and advances the colour fades; done every frame before drawing.
  virtual void Update();

  void SetScale(const float scale[3]);
  void SetFaceTexture(uint32_t face, const char* fileName);
  // Rebuilds the quads of the faces and of the cloud layer for the render mode and gradient levels.
  void Refresh();
  void SetCloudColor(const SLightColor& from, const SLightColor& to, uint32_t duration);
  // Each entry is (colour at the upper edge, colour at the lower edge) of a band, from the top down.
  void SetSkyColor(const std::vector<std::pair<SLightColor, SLightColor>>& from,
                   const std::vector<std::pair<SLightColor, SLightColor>>& to, uint32_t duration);
  void StartTransition();
  void Destroy();
  // The sky pass.
  void Render();

  const SFace& GetFace(int face) const { return m_Faces[face]; }

 private:
  SFace m_Faces[FACE_NUM];
  float m_v3Scale[3] = {1.0f, 1.0f, 1.0f};
};

// Right-handed perspective of the given vertical field of view (radians), depth 0..1, row-vector form.
Matrix4 BuildPerspectiveFovRH(float fieldOfView, float aspect, float nearZ, float farZ);

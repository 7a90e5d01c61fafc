#pragma once
// The scripts' face of the renderer: render-state switches, a stack of saved camera states, scripted
// viewports, light presets, screenshots (JPEG into the documents folder, cropped PNG) and offscreen
// captures. The module "grp" exposes it together with the 2D primitives and the text bars.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <deque>
#include <string>

#include "core/Singleton.h"
#include "render/CullingManager.h"
#include "render/GraphicBase.h"
#include "render/Screen.h"

class CPythonGraphic : public CScreen, public CSingleton<CPythonGraphic> {
 public:
  CPythonGraphic();
  ~CPythonGraphic() override;

  void SetInterfaceRenderState();
  void SetGameRenderState();
  // The display's gamma factor (the post-process strength, kept within 0.4 to 1.4); the settings apply it
  // whether or not the scripts' graphics exist yet.
  static void SetGamma(float value);
  void SetCursorPosition(int32_t x, int32_t y);
  float GetInterfaceDepth() const { return m_interfaceDepth; }
  void PushState();
  void PopState();
  size_t GetStateDepth() const { return m_states.size(); }
  void SetViewport(float x, float y, float width, float height);
  void RestoreViewport();
  uint32_t GenerateColor(float r, float g, float b, float a) { return PackColorARGB(r, g, b, a); }
  void ClearTransparent();
  void RenderUpButton(float left, float top, float right, float bottom);
  void RenderDownButton(float left, float top, float right, float bottom);
  void SetOmniLight();
  void SetPreviewLight();
  void SetKarvelindLight();

  bool SaveScreenShot(const char* path);
  static bool WriteJpegScreenShot(const char* path, const void* pixels, uint32_t width, uint32_t height,
                                  uint32_t pitch, bool redFirst, bool flip);
  bool SaveScreenShotPNG(const char* path, int32_t x, int32_t y, int32_t width, int32_t height);
  static bool WriteCroppedPng(int32_t x, int32_t y, int32_t width, int32_t height, const char* path,
                              const void* pixels, uint32_t imageWidth, uint32_t imageHeight, uint32_t pitch,
                              bool redFirst, bool flip);
  bool BeginOffscreenCapture(int32_t width, int32_t height);
  void EndOffscreenCapture();
  bool GetOffscreenCaptureBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;

  // The folder screenshots go to: the documents folder and "ORLEM2", made when missing; "" when it
  // cannot be made.
  static std::string GetScreenShotFolder();
  // A screenshot path of the prefix and the time that names no file and no pending request: a second
  // shot within the same second gets "_2", "_3" ... before the extension.
  static std::string MakeScreenShotPath(const std::string& prefix, time_t now);

 private:
  struct SState {
    Matrix4 view;
    Matrix4 projection;
  };

  std::deque<SState> m_states;
  CCullingManager m_culling;
  SViewportState m_scriptViewport{0, 0, 0, 0, 0.0f, 1.0f};
  float m_interfaceDepth = 1000.0f;
  SViewportState m_captureViewport{0, 0, 0, 0, 0.0f, 1.0f};
};

// Creates the module "grp" and places it in sys.modules; a borrowed reference, or null.
PyObject* initgrp();
// Test hook: the clock the screenshot names are made from (null restores the real one).
void SetScreenShotClockForTest(time_t (*clock)());

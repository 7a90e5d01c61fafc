#pragma once
// Image windows: a plain image, an expanded image (scale, rotation, crop, blend), an image that glides
// to a destination, a frame animation and one cell of a mark image. The drawables are pooled instances
// of the rendering core; the windows own them and return them to their pools.
#include <algorithm>
#include <vector>

#include "core/SafeNumbers.h"
#include "render/GraphicImageInstance.h"
#include "ui/Window.h"

namespace UI {

// The glide of moving image boxes and moving text lines: a floating position moved towards the
// destination at a speed in layout pixels per second.
struct SWindowMover {
  float x = 0.0f, y = 0.0f;
  float destinationX = 0.0f, destinationY = 0.0f;
  float speed = 250.0f;
  bool moving = false;

  void Start(const CWindow& window) {
    x = float(window.GetX()), y = float(window.GetY());
    moving = speed > 0.0f;
  }
  // One update step: moves the window; true on arrival (the caller raises "OnEndMove").
  bool Step(CWindow& window, float dt);
};

// A window of class Base that glides: moving image boxes and moving text lines.
template <typename Base>
class TMovingWindow : public Base {
 public:
  explicit TMovingWindow(PyObject* handler) : Base(handler) {}

  void OnUpdate() override {
    Base::OnUpdate();
    if (m_mover.Step(*this, GetWidgetDeltaSec()) && this->GetHandler()) this->Raise("OnEndMove");
  }
  // A destination within the world's bound, as a window's place can be; a speed from none to crossing it
  // in a second. A value that is no number leaves the one set before.
  void SetMovePosition(float x, float y) override {
    constexpr float kWorld = float(kWorldCoordinateLimit);
    m_mover.destinationX = HoldInRange(x, -kWorld, kWorld, m_mover.destinationX);
    m_mover.destinationY = HoldInRange(y, -kWorld, kWorld, m_mover.destinationY);
  }
  void SetMoveSpeed(float speed) override {
    m_mover.speed = HoldInRange(speed, 0.0f, float(kWorldCoordinateLimit), m_mover.speed);
  }
  void MoveStart() override { m_mover.Start(*this); }
  void MoveStop() override { m_mover.moving = false; }
  bool IsMoving() const override { return m_mover.moving; }

 private:
  SWindowMover m_mover;
};

class CImageBox : public CWindow {
 public:
  explicit CImageBox(PyObject* handler) : CWindow(handler) {}
  ~CImageBox() override;

  bool LoadImage(const char* fileName);
  int32_t GetImageWidth() const { return m_instance ? m_instance->GetWidth() : 0; }
  int32_t GetImageHeight() const { return m_instance ? m_instance->GetHeight() : 0; }
  void SetDiffuseColor(float r, float g, float b, float a);

  void OnRender() override;
  void OnUpdate() override {}
  void OnChangePosition() override;

 protected:
  virtual void OnCreateInstance();
  virtual void OnDestroyInstance();

  CGraphicImageInstance* m_instance = nullptr;
};

class CExpandedImageBox : public CImageBox {
 public:
  explicit CExpandedImageBox(PyObject* handler) : CImageBox(handler) {}
  ~CExpandedImageBox() override;
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }

  void SetScale(float x, float y);
  void SetOrigin(float x, float y);
  void SetRotation(float degrees);
  void SetRenderingRect(float left, float top, float right, float bottom);
  void SetRenderingMode(int32_t mode);

 protected:
  void OnCreateInstance() override;
  void OnDestroyInstance() override;
  CGraphicExpandedImageInstance* Expanded() const { return static_cast<CGraphicExpandedImageInstance*>(m_instance); }
};

class CMoveImageBox : public TMovingWindow<CImageBox> {
 public:
  explicit CMoveImageBox(PyObject* handler) : TMovingWindow(handler) {}
};

class CAniImageBox : public CWindow {
 public:
  explicit CAniImageBox(PyObject* handler);
  ~CAniImageBox() override;
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }

  void AppendImage(const char* fileName, float r, float g, float b, float a);
  void SetDelay(int32_t delay);
  void ResetFrame();
  void SetRenderingMode(int32_t mode);
  void SetRenderingRect(float left, float top, float right, float bottom);
  uint8_t GetDelay() const { return m_delay; }

  void OnRender() override;
  void OnUpdate() override;
  void OnChangePosition() override;
  virtual void OnEndFrame();

 protected:
  uint8_t m_delay = 4;
  uint8_t m_currentFrame = 0;
  float m_accumulated = 0.0f;
  uint32_t m_lastTime = 0;
  std::vector<CGraphicExpandedImageInstance*> m_frames;
};

class CMarkBox : public CWindow {
 public:
  explicit CMarkBox(PyObject* handler) : CWindow(handler) {}
  ~CMarkBox() override;

  void SetImageFilename(const char* fileName);
  void SetIndex(uint32_t index);
  void SetScale(float scale);
  void SetDiffuseColor(float r, float g, float b, float a);

  void OnRender() override;
  void OnUpdate() override {}
  void OnChangePosition() override;

 protected:
  void OnCreateInstance();
  void OnDestroyInstance();

  CGraphicMarkInstance* m_instance = nullptr;
};

}  // namespace UI

/*
 * Draws image windows through pooled render instances: a load takes a fresh instance, attaches the
 * image and sizes the window from it, and later calls pass position, colour or scale on to that
 * instance. Without an instance those setters do nothing, so a colour or scale set before a load
 * is lost. The animation box owns a list of frame instances instead and advances an index by
 * elapsed time. The window mover supplies the step for gliding windows.
 */
#include "ui/ImageBox.h"

#include <cmath>
#include <cstdlib>

#include "core/SafeNumbers.h"
#include "core/Utils.h"
#include "render/GraphicImage.h"

namespace UI {

// Moves dt * speed pixels along the straight line to the destination. From (0, 0) to (30, 40) at
// speed 250 with dt 0.02 the distance is 50 and the step 5, so the position becomes (3, 4).
bool SWindowMover::Step(CWindow& window, float dt) {
  if (!moving) return false;
  const float dx = destinationX - x, dy = destinationY - y;
  const float distance = std::sqrt(dx * dx + dy * dy);
  // A step that would reach or pass the destination lands on it, so the window cannot overshoot.
  // The 0.01 limit also keeps a zero distance out of the division below.
  if (distance <= 0.01f || dt * speed >= distance) {
    window.SetPosition(int32_t(RoundHalfAwayFromZero(destinationX)), int32_t(RoundHalfAwayFromZero(destinationY)));
    moving = false;
    return true;
  }
  x += dx / distance * dt * speed;
  y += dy / distance * dt * speed;
  // x and y keep the unrounded position; rounding them too would lose steps shorter than half a
  // pixel.
  window.SetPosition(int32_t(RoundHalfAwayFromZero(x)), int32_t(RoundHalfAwayFromZero(y)));
  return false;
}

// ---- CImageBox ----

CImageBox::~CImageBox() { CImageBox::OnDestroyInstance(); }

void CImageBox::OnCreateInstance() {
  OnDestroyInstance();
  m_instance = CGraphicImageInstance::New();
}

void CImageBox::OnDestroyInstance() {
  if (!m_instance) return;
  CGraphicImageInstance::Delete(m_instance);
  m_instance = nullptr;
}

bool CImageBox::LoadImage(const char* fileName) {
  if (!fileName || !*fileName) return false;
  // The fresh instance drops the colour set on the old one, and the virtual call lets an expanded
  // box supply its own kind. If the image proves empty, the old picture is gone all the same.
  OnCreateInstance();
  m_instance->AttachImage(GetResourceAsImage(fileName));
  if (m_instance->IsEmpty()) return false;
  SetSize(m_instance->GetWidth(), m_instance->GetHeight());
  UpdateRect();
  return true;
}

void CImageBox::SetDiffuseColor(float r, float g, float b, float a) {
  if (m_instance) m_instance->SetDiffuseColor(r, g, b, a);
}

void CImageBox::OnRender() {
  if (m_instance && IsShow()) m_instance->Render();
}

void CImageBox::OnChangePosition() {
  if (m_instance) m_instance->SetPosition(float(m_left), float(m_top));
}

// ---- CExpandedImageBox ----

uint32_t CExpandedImageBox::Type() {
  static const uint32_t id = WindowTypeId("CExpandedImageBox");
  return id;
}

// Returns the instance to the expanded pool and clears the pointer before the base destructor
// runs, which would otherwise hand it to the plain image pool.
CExpandedImageBox::~CExpandedImageBox() { CExpandedImageBox::OnDestroyInstance(); }

void CExpandedImageBox::OnCreateInstance() {
  OnDestroyInstance();
  m_instance = CGraphicExpandedImageInstance::New();
}

void CExpandedImageBox::OnDestroyInstance() {
  if (!m_instance) return;
  CGraphicExpandedImageInstance::Delete(Expanded());
  m_instance = nullptr;
}

void CExpandedImageBox::SetScale(float x, float y) {
  if (!m_instance) return;
  // The box measures the image at the scale the instance held.
  Expanded()->SetScale(x, y);
  // An image 32 wide at a held scale of 1.5 makes a box 48 wide.
  SetSize(SaturateToInt32(double(m_instance->GetWidth()) * Expanded()->GetScaleX()),
          SaturateToInt32(double(m_instance->GetHeight()) * Expanded()->GetScaleY()));
}

void CExpandedImageBox::SetOrigin(float x, float y) {
  if (m_instance) Expanded()->SetOrigin(x, y);
}
void CExpandedImageBox::SetRotation(float degrees) {
  if (m_instance) Expanded()->SetRotation(degrees);
}
void CExpandedImageBox::SetRenderingRect(float left, float top, float right, float bottom) {
  if (m_instance) Expanded()->SetRenderingRect(left, top, right, bottom);
}
void CExpandedImageBox::SetRenderingMode(int32_t mode) {
  if (m_instance) Expanded()->SetRenderingMode(mode);
}

// ---- CAniImageBox ----

uint32_t CAniImageBox::Type() {
  static const uint32_t id = WindowTypeId("CAniImageBox");
  return id;
}

CAniImageBox::CAniImageBox(PyObject* handler) : CWindow(handler), m_lastTime(GetWidgetMSec()) {}

CAniImageBox::~CAniImageBox() {
  for (CGraphicExpandedImageInstance* frame : m_frames) CGraphicExpandedImageInstance::Delete(frame);
  m_frames.clear();
}

void CAniImageBox::AppendImage(const char* fileName, float r, float g, float b, float a) {
  // The frame index is one byte: further frames could never be shown.
  if (m_frames.size() >= 256) return;
  CGraphicImage* image = fileName ? GetResourceAsImage(fileName) : nullptr;
  if (!image) return;
  CGraphicExpandedImageInstance* frame = CGraphicExpandedImageInstance::New();
  frame->AttachImage(image);
  frame->SetDiffuseColor(r, g, b, a);
  if (frame->IsEmpty()) {
    CGraphicExpandedImageInstance::Delete(frame);
    return;
  }
  m_frames.push_back(frame);
  // Starts at a random frame among those loaded so far; the modulo keeps the index valid.
  m_currentFrame = uint8_t(size_t(std::rand()) % m_frames.size());
}

// Counted in sixtieths of a second per frame. The floor of 1 matters: with 0 the frame time would
// be 0 and the loop in OnUpdate endless.
void CAniImageBox::SetDelay(int32_t delay) { m_delay = delay > 1 ? uint8_t(std::min(delay, 255)) : 1; }

void CAniImageBox::ResetFrame() {
  m_currentFrame = 0;
  m_accumulated = 0.0f;
  m_lastTime = GetWidgetMSec();
}

void CAniImageBox::SetRenderingMode(int32_t mode) {
  for (CGraphicExpandedImageInstance* frame : m_frames) frame->SetRenderingMode(mode);
}

void CAniImageBox::SetRenderingRect(float left, float top, float right, float bottom) {
  for (CGraphicExpandedImageInstance* frame : m_frames) frame->SetRenderingRect(left, top, right, bottom);
}

void CAniImageBox::OnRender() {
  if (m_currentFrame < m_frames.size()) m_frames[m_currentFrame]->Render();
}

void CAniImageBox::OnUpdate() {
  if (m_frames.empty()) return;
  const uint32_t now = GetWidgetMSec();
  // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFFB to 5 is
  // 10 ms.
  m_accumulated += ClampQuarterSecond(float(uint32_t(now - m_lastTime)) / 1000.0f);
  m_lastTime = now;
  const float frameTime = float(m_delay) / 60.0f;
  // One update may pass several frames, and the remainder is kept. With delay 4 a frame lasts
  // about 0.067 s, so 0.1 s advances one frame and carries about 0.033 s over.
  while (m_accumulated >= frameTime) {
    m_accumulated -= frameTime;
    if (++m_currentFrame >= m_frames.size()) {
      m_currentFrame = 0;
      OnEndFrame();
      // The callback may have destroyed the box or emptied nothing else; stop once it is gone.
      if (IsDestroyed()) return;
    }
  }
}

void CAniImageBox::OnChangePosition() {
  for (CGraphicExpandedImageInstance* frame : m_frames) frame->SetPosition(float(m_left), float(m_top));
}

void CAniImageBox::OnEndFrame() { Raise("OnEndFrame"); }

// ---- CMarkBox ----

CMarkBox::~CMarkBox() { OnDestroyInstance(); }

void CMarkBox::OnCreateInstance() {
  OnDestroyInstance();
  m_instance = CGraphicMarkInstance::New();
}

void CMarkBox::OnDestroyInstance() {
  if (!m_instance) return;
  CGraphicMarkInstance::Delete(m_instance);
  m_instance = nullptr;
}

void CMarkBox::SetImageFilename(const char* fileName) {
  OnCreateInstance();
  m_instance->SetImageFileName(fileName);
  m_instance->Load();
  // Read after Load, because the window takes its size from the loaded instance.
  SetSize(m_instance->GetWidth(), m_instance->GetHeight());
  UpdateRect();
}

void CMarkBox::SetIndex(uint32_t index) {
  if (m_instance) m_instance->SetIndex(index);
}
void CMarkBox::SetScale(float scale) {
  if (m_instance) m_instance->SetScale(scale);
}
void CMarkBox::SetDiffuseColor(float r, float g, float b, float a) {
  if (m_instance) m_instance->SetDiffuseColor(r, g, b, a);
}

void CMarkBox::OnRender() {
  if (m_instance && IsShow()) m_instance->Render();
}

void CMarkBox::OnChangePosition() {
  if (m_instance) m_instance->SetPosition(float(m_left), float(m_top));
}

}  // namespace UI

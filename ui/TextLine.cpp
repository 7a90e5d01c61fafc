/*
 * Shows text and numbers as windows. A text line passes its work to one text instance it holds by
 * value: setters change it, OnUpdate lays it out, OnRender draws it, and OnChangePosition hands it
 * the window's corner. A number line turns the characters it knows into image instances in
 * SetNumber, and OnChangePosition sets them side by side, so positioning has to follow a new
 * number.
 */
#include "ui/TextLine.h"

#include "core/CodePage.h"
#include "core/Utils.h"
#include "render/GraphicImage.h"
#include "ui/FontTexture.h"

namespace UI {

CTextLine::CTextLine(PyObject* handler) : CWindow(handler) {
  m_text.SetFontColorRGBA(0.78f, 0.78f, 0.78f, 1.0f);
  m_text.SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_LEFT);
  m_text.SetVerticalAlign(CGraphicTextInstance::VERTICAL_ALIGN_TOP);
}

CTextLine::~CTextLine() { m_text.Clear(); }

void CTextLine::SetText(const char* text) {
  m_text.SetText(text ? text : "");
  // Laying out at once lets GetCursorPosition work on the new text before the next OnUpdate.
  m_text.Update();
}

void CTextLine::SetFontName(const std::string& name) { m_text.SetFont(GetResourceAsFont((name + ".fnt").c_str())); }

int32_t CTextLine::GetCursorPosition() const {
  int32_t x = 0, y = 0;
  GetMouseLocalPosition(&x, &y);
  return m_text.PixelPositionToCharacterPosition(x);
}

void CTextLine::OnRender() {
  if (IsShow()) m_text.Render();
}

void CTextLine::OnUpdate() {
  if (IsShow()) m_text.Update();
}

void CTextLine::OnChangePosition() {
  // Right-to-left text is anchored at the right edge.
  m_text.SetPosition(float(GetActiveCodePage() == 1256 ? m_right : m_left), float(m_top), 0.0f);
}

// ---- CNumberLine ----

CNumberLine::CNumberLine(CWindow* parent) : CWindow(nullptr) { SetParentField(parent); }

CNumberLine::~CNumberLine() { ClearNumber(); }

void CNumberLine::ClearNumber() {
  for (CGraphicImageInstance* image : m_images) CGraphicImageInstance::Delete(image);
  m_images.clear();
  m_totalWidth = 0;
  // Forgetting the text makes SetNumber rebuild even when it next gets the same number.
  m_number.clear();
}

void CNumberLine::SetNumber(const std::string& text) {
  // Equal text keeps its images, so a folder changed by SetPath shows only after different text or
  // ClearNumber.
  if (text == m_number) return;
  ClearNumber();
  m_number = text;
  for (char c : text) {
    std::string file;
    if (c >= '0' && c <= '9') file = std::string(1, c) + ".sub";
    else if (c == '%') file = "percent.sub";
    else if (c == '+') file = "plus.sub";
    else if (c == '/') file = "slash.sub";
    else if (c == ':') file = "colon.sub";
    else if (c == '?') file = "questionmark.sub";
    else if (c == 'g' || c == 'm' || c == 'p') file = std::string(1, c) + ".sub";
    else continue;
    CGraphicImage* image = GetResourceAsImage((m_path + file).c_str());
    // A character without an image adds no width, though m_number still holds it.
    if (!image) continue;
    CGraphicImageInstance* instance = CGraphicImageInstance::New();
    instance->AttachImage(image);
    m_images.push_back(instance);
    m_totalWidth += instance->GetWidth();
  }
}

void CNumberLine::OnRender() {
  for (CGraphicImageInstance* image : m_images) image->Render();
}

void CNumberLine::OnChangePosition() {
  int32_t x = m_parent ? m_left : m_x;
  const int32_t y = m_parent ? m_top : m_y;
  // With x at 100 and a total width of 50, alignment 1 starts the row at 75 and 2 at 50.
  if (m_horizontalAlignNumber == 1) x -= m_totalWidth / 2;
  else if (m_horizontalAlignNumber == 2) x -= m_totalWidth;
  for (CGraphicImageInstance* image : m_images) {
    image->SetPosition(float(x), float(y));
    x += image->GetWidth();
  }
}

}  // namespace UI

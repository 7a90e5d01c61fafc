#pragma once
// Text windows: a line of text kept at the window's position, the same gliding to a destination, and a
// number drawn with one image per character from an image folder (slot counts, taskbar figures).
#include <string>
#include <vector>

#include "render/GraphicImageInstance.h"
#include "ui/ImageBox.h"
#include "ui/TextInstance.h"
#include "ui/Window.h"

namespace UI {

class CTextLine : public CWindow {
 public:
  explicit CTextLine(PyObject* handler);
  ~CTextLine() override;

  virtual void SetText(const char* text);
  void SetFontName(const std::string& name);
  int32_t GetCursorPosition() const;
  CGraphicTextInstance& GetTextInstance() { return m_text; }

  void OnRender() override;
  void OnUpdate() override;
  void OnChangePosition() override;

 protected:
  CGraphicTextInstance m_text;
};

class CMoveTextLine : public TMovingWindow<CTextLine> {
 public:
  explicit CMoveTextLine(PyObject* handler) : TMovingWindow(handler) {}
};

class CNumberLine : public CWindow {
 public:
  explicit CNumberLine(PyObject* handler) : CWindow(handler) {}
  // The slot window's count line: no handler, placed relative to the slot window, which draws it (it is
  // not among the window's children).
  explicit CNumberLine(CWindow* parent);
  ~CNumberLine() override;

  void SetPath(const std::string& folder) { m_path = folder; }
  void SetNumber(const std::string& text);
  void ClearNumber();
  void SetHorizontalAlign(int32_t align) { m_horizontalAlignNumber = align; }
  int32_t GetTotalWidth() const { return m_totalWidth; }
  const std::string& GetNumber() const { return m_number; }
  const std::vector<CGraphicImageInstance*>& GetImages() const { return m_images; }

  void OnRender() override;
  void OnChangePosition() override;

 private:
  std::string m_path = "d:/drel work/ui/game/taskbar/";
  std::string m_number;
  std::vector<CGraphicImageInstance*> m_images;
  int32_t m_horizontalAlignNumber = 0;
  int32_t m_totalWidth = 0;
};

}  // namespace UI

#pragma once
// Widgets driven from scripts: the window manager, "wndMgr" and "uitest" of the window tests, a renderer
// on the recording back end, the pack fonts, and small pictures in the packs:
//   "ui/a.png" 30 x 20, "ui/up.png", "ui/over.png", "ui/down.png", "ui/off.png" 20 x 10,
//   "ui/digits/0.sub" ... "9.sub", "percent.sub": 8 x 12 cells of one sheet.
#include "render/tests/ImageFiles.h"
#include "render/tests/RecordingDevice.h"
#include "ui/tests/TextFiles.h"
#include "ui/tests/WindowTestSupport.h"

namespace ui_test {

class WidgetTest : public WindowTreeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The top-level window of the layer with the name.
  UI::CWindow* Find(const std::string& name, const char* layer = "UI") const;

  render_test::RecordingDevice m_device{320, 240, true};
  CTextFiles m_files;
};

}  // namespace ui_test

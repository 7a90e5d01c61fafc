// Widgets drawn through the window tree on the OpenGL back end, checked at their key pixels.
#include <dlfcn.h>

#include "render/tests/ImageFiles.h"
#include "render/tests/PixelTestSupport.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/Button.h"
#include "ui/ImageBox.h"
#include "ui/QuorvanWidgets.h"
#include "ui/ShapeWindows.h"
#include "ui/SlotWindow.h"
#include "ui/WindowManager.h"
#include "render/GraphicImage.h"
#include "ui/tests/TextFiles.h"

namespace {

using render_test::PixelTest;
using render_test::Rgba;

[[maybe_unused]] const void* const g_keepGlDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

// Every animation reaches its target within one update step.
float LongStep() { return 0.25f; }

class WidgetPixels : public PixelTest {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    PixelTest::SetUp();
    if (IsSkipped()) return;
    m_files = std::make_unique<ui_test::CTextFiles>(false);
    // Uniform pictures, colour as 0xAABBGGRR: red, green, blue.
    m_files->files["ui/red.png"] = render_test::EncodeImage("png", 30, 20, {}, 0xFF0000FF);
    m_files->files["ui/green.png"] = render_test::EncodeImage("png", 30, 20, {}, 0xFF00FF00);
    m_files->files["ui/blue.png"] = render_test::EncodeImage("png", 30, 20, {}, 0xFFFF0000);
    m_manager = std::make_unique<UI::CWindowManager>();
    m_manager->SetScreenSize(kSize, kSize);
    m_manager->StoreScreenResolution(kSize, kSize);
    UI::SetWidgetClocksForTest(LongStep, nullptr, nullptr);
  }
  void TearDown() override {
    UI::SetWidgetClocksForTest(nullptr, nullptr, nullptr);
    m_manager.reset();
    m_files.reset();
    PixelTest::TearDown();
  }
  template <typename T>
  T* Make(int32_t type, int32_t x, int32_t y, int32_t w, int32_t h) {
    UI::CWindow* window = m_manager->CreateAndAttachWindow(nullptr, type, "UI");
    window->SetPosition(x, y);
    window->SetSize(w, h);
    window->Show();
    return dynamic_cast<T*>(window);
  }
  std::vector<uint8_t> Draw() {
    m_manager->ProcessFrame();
    Begin();
    m_manager->RenderTree();
    return End();
  }
  static bool Is(const Rgba& p, int r, int g, int b, int tolerance = 8) {
    return std::abs(p.r - r) < tolerance && std::abs(p.g - g) < tolerance && std::abs(p.b - b) < tolerance;
  }
  static bool Dark(const Rgba& p) { return p.r < 24 && p.g < 24 && p.b < 24; }

  std::unique_ptr<ui_test::CTextFiles> m_files;
  std::unique_ptr<UI::CWindowManager> m_manager;
};

TEST_F(WidgetPixels, ImageBoxAndButtonStates) {
  auto* box = Make<UI::CImageBox>(UI::WINDOW_TYPE_IMAGEBOX, 2, 2, 0, 0);
  ASSERT_TRUE(box->LoadImage("ui/red.png"));
  auto* button = Make<UI::CButton>(UI::WINDOW_TYPE_BUTTON, 2, 30, 0, 0);
  ASSERT_TRUE(button->SetUpVisual("ui/red.png"));
  ASSERT_TRUE(button->SetOverVisual("ui/green.png"));
  ASSERT_TRUE(button->SetDownVisual("ui/blue.png"));
  std::vector<uint8_t> frame = Draw();
  EXPECT_TRUE(Is(At(frame, 10, 10), 255, 0, 0));
  EXPECT_TRUE(Dark(At(frame, 40, 10)));
  EXPECT_TRUE(Is(At(frame, 10, 40), 255, 0, 0));
  m_manager->DispatchMouseMove(10, 40);
  EXPECT_TRUE(Is(At(Draw(), 10, 40), 0, 255, 0));
  m_manager->DispatchMouseLeftButtonDown(10, 40);
  EXPECT_TRUE(Is(At(Draw(), 10, 40), 0, 0, 255));
  m_manager->DispatchMouseLeftButtonUp(10, 40);
  EXPECT_TRUE(Is(At(Draw(), 10, 40), 0, 255, 0));
}

TEST_F(WidgetPixels, RaisedBarAndHalfRing) {
  auto* bar = Make<UI::CBar3D>(UI::WINDOW_TYPE_BAR3D, 2, 2, 10, 10);
  bar->SetColor(0xFFFF0000, 0xFF00FF00, 0xFF0000FF);
  auto* ring = Make<UI::CCircle>(UI::WINDOW_TYPE_CIRCLE, 20, 20, 40, 40);
  ring->SetThickness(4);
  ring->SetPercentage(0.5f);
  const std::vector<uint8_t> frame = Draw();
  EXPECT_TRUE(Is(At(frame, 6, 2), 255, 0, 0));   // top edge: first colour
  EXPECT_TRUE(Is(At(frame, 6, 12), 0, 255, 0));  // bottom edge: second colour
  EXPECT_TRUE(Is(At(frame, 6, 6), 0, 0, 255));   // inside: fill
  // The ring grows clockwise from the top: half of it covers the right side only.
  const Rgba right = At(frame, 40 + 16, 40), left = At(frame, 40 - 17, 40);
  EXPECT_GT(right.r, 200) << right.r;
  EXPECT_TRUE(Dark(left));
  EXPECT_TRUE(Dark(At(frame, 40, 40)));  // a ring, not a pie
}

TEST_F(WidgetPixels, CheckBoxRadioAndSlider) {
  auto* check = Make<UI::CQuorvanCheckBox>(UI::WINDOW_TYPE_QUORVAN_CHECKBOX, 2, 2, 20, 14);
  check->SetColors(0xFF000080, 0xFFFF0000, 0xFF000080, 0xFF00FF00, 0xFF404040);
  auto* unchecked = Make<UI::CQuorvanCheckBox>(UI::WINDOW_TYPE_QUORVAN_CHECKBOX, 30, 2, 14, 14);
  unchecked->SetColors(0xFF000080, 0xFFFF0000, 0xFF000080, 0xFF00FF00, 0xFF404040);
  check->SetState(1);
  auto* radio = Make<UI::CQuorvanRadioButton>(UI::WINDOW_TYPE_QUORVAN_RADIOBUTTON, 2, 20, 30, 30);
  radio->SetSelected(true);
  auto* slider = Make<UI::CQuorvanSlider>(UI::WINDOW_TYPE_QUORVAN_SLIDER, 30, 40, 30, 14);
  slider->ApplyValue(1.0f, false);
  const std::vector<uint8_t> frame = Draw();
  EXPECT_TRUE(Is(At(frame, 4, 14), 255, 0, 0));   // checked: the check colour, in a 14-pixel square
  EXPECT_TRUE(Dark(At(frame, 18, 8)));            // the square is min(width, height) wide
  EXPECT_TRUE(Is(At(frame, 2, 8), 0, 255, 0));    // border
  EXPECT_TRUE(Is(At(frame, 36, 12), 0, 0, 128, 12));
  // Radio: d = 18, centre (2 + 9, 20 + 15); the dot in the accent colour, nothing beyond the ring.
  // The disc is drawn as concentric outlines: most pixels near the centre are lit.
  int lit = 0;
  for (int y = 33; y <= 37; ++y)
    for (int x = 9; x <= 13; ++x) lit += Is(At(frame, x, y), 0xD8, 0xB1, 0x5C, 24);
  EXPECT_GE(lit, 12);
  EXPECT_TRUE(Dark(At(frame, 11 + 12, 35)));
  // Slider at its maximum: the knob (14 wide) at the right end, the fill colour left of it.
  EXPECT_TRUE(Is(At(frame, 30 + 30 - 7, 47), 0xF5, 0xF3, 0xEA, 24));
  EXPECT_TRUE(Is(At(frame, 35, 47), 0xD5, 0xA8, 0x46, 24));
}

TEST_F(WidgetPixels, PanelRings) {
  auto* panel = Make<UI::CQuorvanPanel>(UI::WINDOW_TYPE_QUORVAN_PANEL, 10, 10, 40, 40);
  panel->SetColors(0xFF0000FF, 0xFFFF0000, 0xFF00FF00, 0, 0);
  panel->SetBorderSize(2, 1);
  const std::vector<uint8_t> frame = Draw();
  EXPECT_TRUE(Is(At(frame, 30, 10), 255, 0, 0));
  EXPECT_TRUE(Is(At(frame, 30, 11), 255, 0, 0));
  EXPECT_TRUE(Is(At(frame, 30, 12), 0, 255, 0));
  EXPECT_TRUE(Is(At(frame, 30, 30), 0, 0, 255));
  EXPECT_TRUE(Is(At(frame, 10, 30), 255, 0, 0));
}

TEST_F(WidgetPixels, ToolTipBoxAboveTheCursor) {
  auto* tip = Make<UI::CQuorvanToolTip>(UI::WINDOW_TYPE_QUORVAN_TOOLTIP, 0, 0, 0, 0);
  tip->SetColors(0xFF0000FF, 0xFFFF0000, 0, 0xFF00FF00);
  tip->SetPadding(8, 6);
  m_manager->DispatchMouseMove(32, 50);
  const std::vector<uint8_t> frame = Draw();
  // No text: 16 x 12, centred above the cursor by the mouse offset: (24, 24)..(40, 36).
  EXPECT_TRUE(Is(At(frame, 30, 30), 0, 0, 255));
  EXPECT_TRUE(Is(At(frame, 24, 30), 255, 0, 0));
  EXPECT_TRUE(Is(At(frame, 41, 37), 0, 255, 0));  // the shadow, 2 pixels right and down
  EXPECT_TRUE(Dark(At(frame, 30, 45)));
}

TEST_F(WidgetPixels, SlotItemsLocksAndGridHighlight) {
  auto* slots = Make<UI::CSlotWindow>(UI::WINDOW_TYPE_SLOT, 0, 0, 64, 20);
  slots->AppendSlot(0, 0, 0, 30, 20);
  slots->AppendSlot(1, 32, 0, 30, 20);
  const float white[4] = {1, 1, 1, 1};
  slots->SetSlot(0, 1, 1, 1, GetResourceAsImage("ui/green.png"), white);
  slots->SetSlot(1, 2, 1, 1, GetResourceAsImage("ui/green.png"), white);
  slots->SetSlotState(1, UI::CSlotWindow::SLOT_STATE_LOCK, true);
  // A grid of 2 x 1 cells of 16 pixels with an item in the first, and an icon two cells wide carried
  // over it: the item does not fit (red) until the swap flag makes the highlight white.
  auto* grid = Make<UI::CGridSlotWindow>(UI::WINDOW_TYPE_GRID_SLOT, 0, 40, 0, 0);
  grid->ArrangeSlot(0, 2, 1, 16, 16, 0, 0);
  grid->SetSlot(0, 7, 1, 1, nullptr, white);
  grid->OnRefreshSlots();
  m_manager->AttachIcon(1, 9, 5, 2, 1);
  m_manager->DispatchMouseMove(4, 44);
  std::vector<uint8_t> frame = Draw();
  EXPECT_TRUE(Is(At(frame, 10, 10), 0, 255, 0));    // the item image
  EXPECT_TRUE(Is(At(frame, 45, 10), 0, 128, 0, 16));  // half black over the locked item
  const Rgba red = At(frame, 8, 48);
  EXPECT_GT(red.r, 100);
  EXPECT_LT(red.g, 20);
  grid->SetSwapItem(true);
  frame = Draw();
  EXPECT_TRUE(Is(At(frame, 8, 48), 128, 128, 128, 16));
  EXPECT_TRUE(Is(At(frame, 24, 48), 128, 128, 128, 16));  // both covered cells
  m_manager->SetAttaching(false);
}

}  // namespace

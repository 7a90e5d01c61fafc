// Shape windows and clipping drawn through the window tree on the OpenGL back end.
#include "render/tests/PixelTestSupport.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/WindowManager.h"

namespace {

using render_test::PixelTest;

class WindowPixels : public PixelTest {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    PixelTest::SetUp();
    if (IsSkipped()) return;
    m_manager = std::make_unique<UI::CWindowManager>();
    m_manager->SetScreenSize(kSize, kSize);
  }
  void TearDown() override {
    m_manager.reset();
    PixelTest::TearDown();
  }
  UI::CWindow* Make(int32_t type, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color,
                    UI::CWindow* parent = nullptr) {
    UI::CWindow* window = m_manager->CreateAndAttachWindow(nullptr, type, "UI");
    if (parent) m_manager->SetParent(window, parent);
    window->SetPosition(x, y);
    window->SetSize(w, h);
    window->SetColor(color);
    window->Show();
    return window;
  }
  std::vector<uint8_t> Draw() {
    Begin();
    m_manager->RenderTree();
    return End();
  }
  static bool Is(const render_test::Rgba& p, int r, int g, int b) {
    return std::abs(p.r - r) < 8 && std::abs(p.g - g) < 8 && std::abs(p.b - b) < 8;
  }

  std::unique_ptr<UI::CWindowManager> m_manager;
};

TEST_F(WindowPixels, BarBoxAndLine) {
  Make(UI::WINDOW_TYPE_BAR, 4, 4, 10, 10, 0xFFFF0000);
  Make(UI::WINDOW_TYPE_BOX, 20, 20, 10, 10, 0xFF00FF00);
  Make(UI::WINDOW_TYPE_LINE, 40, 40, 10, 0, 0xFF0000FF);
  const std::vector<uint8_t> rgba = Draw();
  EXPECT_TRUE(Is(At(rgba, 8, 8), 255, 0, 0));
  EXPECT_TRUE(Is(At(rgba, 15, 15), 0, 0, 0));
  // The outline: edges lit, inside empty; the bottom edge reaches one pixel past the right edge.
  EXPECT_TRUE(Is(At(rgba, 25, 20), 0, 255, 0));
  EXPECT_TRUE(Is(At(rgba, 20, 25), 0, 255, 0));
  EXPECT_TRUE(Is(At(rgba, 30, 30), 0, 255, 0));
  EXPECT_TRUE(Is(At(rgba, 25, 25), 0, 0, 0));
  EXPECT_TRUE(Is(At(rgba, 45, 40), 0, 0, 255));
}

// A bar covers the pixels of its rectangle, its first row and column included, its last ones not; a bar
// the size of the screen leaves no row of what lies under it.
TEST_F(WindowPixels, BarCoversItsRectangleExactly) {
  Make(UI::WINDOW_TYPE_BAR, 0, 0, kSize, kSize, 0xFF0000FF);
  Make(UI::WINDOW_TYPE_BAR, 4, 4, 10, 10, 0xFFFF0000);
  const std::vector<uint8_t> rgba = Draw();
  struct Pixel {
    int x, y;
    bool red;
  };
  const Pixel pixels[] = {{4, 4, true},  {13, 4, true},  {4, 13, true},  {13, 13, true},  {3, 4, false},
                          {4, 3, false}, {14, 4, false}, {4, 14, false}, {14, 13, false}, {13, 14, false}};
  for (const Pixel& p : pixels)
    EXPECT_TRUE(Is(At(rgba, p.x, p.y), p.red ? 255 : 0, 0, p.red ? 0 : 255)) << p.x << "," << p.y;
  for (int i = 0; i < kSize; i += 7) {
    EXPECT_TRUE(Is(At(rgba, i, 0), 0, 0, 255)) << "top row at " << i;
    EXPECT_TRUE(Is(At(rgba, 0, i), 0, 0, 255)) << "left column at " << i;
    EXPECT_TRUE(Is(At(rgba, i, kSize - 1), 0, 0, 255)) << "bottom row at " << i;
    EXPECT_TRUE(Is(At(rgba, kSize - 1, i), 0, 0, 255)) << "right column at " << i;
  }
}

TEST_F(WindowPixels, ClipFlagAndMask) {
  // A window with "clip" draws its children inside its rectangle only.
  UI::CWindow* frame = Make(UI::WINDOW_TYPE_WINDOW, 10, 10, 20, 20, 0);
  frame->AddFlag(UI::FLAG_CLIP);
  Make(UI::WINDOW_TYPE_BAR, -5, -5, 40, 40, 0xFFFFFFFF, frame);
  // A clipping mask clips the window itself too.
  UI::CWindow* masked = Make(UI::WINDOW_TYPE_BAR, 40, 40, 20, 20, 0xFF00FF00);
  masked->SetClippingMaskRect(40, 40, 50, 50);
  const std::vector<uint8_t> rgba = Draw();
  EXPECT_TRUE(Is(At(rgba, 15, 15), 255, 255, 255));
  EXPECT_TRUE(Is(At(rgba, 7, 7), 0, 0, 0));
  EXPECT_TRUE(Is(At(rgba, 33, 33), 0, 0, 0));
  EXPECT_TRUE(Is(At(rgba, 45, 45), 0, 255, 0));
  EXPECT_TRUE(Is(At(rgba, 55, 55), 0, 0, 0));
}

TEST_F(WindowPixels, HiddenSubtreeIsNotDrawn) {
  UI::CWindow* parent = Make(UI::WINDOW_TYPE_WINDOW, 0, 0, 64, 64, 0);
  Make(UI::WINDOW_TYPE_BAR, 4, 4, 10, 10, 0xFFFF0000, parent);
  parent->Hide();
  EXPECT_TRUE(Is(At(Draw(), 8, 8), 0, 0, 0));
}

}  // namespace

// Widgets driven from scripts the way game scripts drive them: created through "wndMgr", fed synthetic
// mouse and key events and update steps, their callbacks recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/SafeNumbers.h"
#include "core/Utils.h"
#include "render/GraphicBase.h"
#include "render/PostProcess.h"
#include "render/Screen.h"
#include "render/UIRenderer.h"
#include "ui/Button.h"
#include "ui/IME.h"
#include "ui/ImageBox.h"
#include "ui/PythonGraphic.h"
#include "ui/PythonImageModule.h"
#include "ui/QuorvanWidgets.h"
#include "ui/ShapeWindows.h"
#include "ui/TextLine.h"
#include "ui/tests/QuietIMEBackend.h"
#include "ui/tests/WidgetTestSupport.h"

namespace {

using ui_test::WidgetTest;

// A failed load empties the image but leaves the window's size, so the width reads 0 while the
// rectangle stays 30 x 20. The moving box covers 250 * 0.25 = 62.5 in one update; a second full
// step would reach 125, so it is stopped at 100, and three updates together give one OnEndMove. In
// the animation test the missing picture must not become a fourth frame: nine steps over three
// frames wrap three times from any start, but over four frames they would wrap two or three times
// depending on the start.
TEST_F(WidgetTest, ImageBoxes) {
  // LoadImage on the wrong kind of window raises a RuntimeError with its own text, while the other
  // calls tried here raise a TypeError, and SetRenderingMode on a freed handle just returns None.
  // A failure is reported with EXPECT because the part after the script uses none of its windows.
  EXPECT_TRUE(Run(R"py(
def test_load_and_keep():
    box = Recorder("box", make=wndMgr.RegisterImageBox).place(5, 5, 0, 0)
    wndMgr.LoadImage(box.hwnd, "ui/a.png")
    eq(wndMgr.GetWindowRect(box.hwnd), (5, 5, 30, 20))
    eq((wndMgr.GetWidth(box.hwnd), wndMgr.GetHeight(box.hwnd)), (30, 20))
    wndMgr.LoadImage(box.hwnd, "")               # an empty name keeps the image
    eq(wndMgr.GetWidth(box.hwnd), 30)
    wndMgr.LoadImage(box.hwnd, "ui/missing.png")  # logged, None, the new instance stays empty
    eq(wndMgr.GetWidth(box.hwnd), 0)
    eq(wndMgr.GetWindowRect(box.hwnd), (5, 5, 30, 20))

def test_class_checks():
    plain = Recorder("plain").place(0, 0, 10, 10)
    try:
        wndMgr.LoadImage(plain.hwnd, "ui/a.png")
        assert False
    except RuntimeError as e:
        eq(str(e), "Window is not an ImageBox")
    for call in (lambda: wndMgr.GetWidth(plain.hwnd), lambda: wndMgr.SetScale(plain.hwnd, 1.0, 1.0),
                 lambda: wndMgr.SetText(plain.hwnd, "x"), lambda: wndMgr.Down(plain.hwnd)):
        try:
            call()
            assert False
        except TypeError as e:
            eq(str(e), "Incompatible window handle")
    wndMgr.Destroy(plain.hwnd)
    uitest.frame()
    try:                                          # a freed window's handle names nothing
        wndMgr.GetWidth(plain.hwnd)
        assert False
    except TypeError:
        pass
    eq(wndMgr.SetRenderingMode(plain.hwnd, 3), None)

def test_expanded_scale():
    box = Recorder("ex", make=wndMgr.RegisterExpandedImageBox).place(0, 0, 0, 0)
    wndMgr.LoadImage(box.hwnd, "ui/a.png")
    wndMgr.SetScale(box.hwnd, 2.0, 0.5)
    eq(wndMgr.GetWindowRect(box.hwnd), (0, 0, 60, 10))
    image = Recorder("im", make=wndMgr.RegisterImageBox)
    try:                                          # a plain image box is no expanded one
        wndMgr.SetScale(image.hwnd, 2.0, 2.0)
        assert False
    except TypeError:
        pass

def test_moving_box_arrives_once():
    box = Recorder("mover", make=wndMgr.RegisterMoveImageBox).place(0, 0, 10, 10)
    wndMgr.SetMovePosition(box.hwnd, 100.0, 0.0)
    wndMgr.SetMoveSpeed(box.hwnd, 250.0)
    wndMgr.MoveStart(box.hwnd)
    eq(wndMgr.IsMoving(box.hwnd), 1)
    uitest.delta(0.25)
    take()
    uitest.frame()
    eq(wndMgr.GetWindowLocalPosition(box.hwnd), (63, 0))   # 62.5 rounded away from zero
    uitest.frame()
    eq(wndMgr.GetWindowLocalPosition(box.hwnd), (100, 0))
    uitest.frame()
    eq(calls("mover", "OnEndMove"), [("mover", "OnEndMove")])
    eq(wndMgr.IsMoving(box.hwnd), 0)
    wndMgr.SetMoveSpeed(box.hwnd, -5.0)           # a speed of 0 never starts
    wndMgr.MoveStart(box.hwnd)
    eq(wndMgr.IsMoving(box.hwnd), 0)
    eq(wndMgr.IsMoving(Recorder("still").hwnd), 0)

def test_animation_wraps():
    box = Recorder("ani", make=wndMgr.RegisterAniImageBox).place(0, 0, 30, 20)
    for _ in range(3):
        wndMgr.AppendImage(box.hwnd, "ui/a.png")
    wndMgr.AppendImage(box.hwnd, "ui/missing.png")  # skipped
    wndMgr.SetDelay(box.hwnd, 6.9)                  # truncated: 6 sixtieths, 0.1 s a frame
    take()
    for ms in (250, 500, 750, 950):                 # 9.5 frames: 9 steps from any start of 3 frames
        uitest.msec(ms)
        uitest.frame()
    eq(len(calls("ani", "OnEndFrame")), 3)
)py"));
  // Made directly, outside the window manager, so the test deletes it itself.
  auto* ani = new UI::CAniImageBox(nullptr);
  // The delay counts sixtieths of a second and is held to 1 through 255, so a frame lasts from
  // 1/60 s to 4.25 s and cannot have a length of zero.
  ani->SetDelay(0);
  EXPECT_EQ(ani->GetDelay(), 1);
  ani->SetDelay(300);
  EXPECT_EQ(ani->GetDelay(), 255);
  delete ani;
}

// A double click counts as another press, giving a second DownEvent, but the one release that
// follows gives a single CallEvent. A radio button that is already down ignores the next press. A
// toggle button sends DownEvent only on the presses that put it down, so three clicks give down,
// up, down with two DownEvents. The radio button is hidden before the toggle button is tried
// because both stand at (10, 10) and would compete for the same mouse position.
TEST_F(WidgetTest, Buttons) {
  // The drag button is 40 wide, so an area from x 100 with width 30 puts its right limit at 100 +
  // 30 - 40 = 90, below the left limit of 100, and 90 is the result. With the area starting at 0
  // the same sum is -10, yet the button ends at 0. In the widest area a drag from x 5 to x 25
  // moves it by the difference, 20. The blinking button is judged by whether OnRender arrives, and
  // the mouse is moved away first because hovering keeps the button shown.
  EXPECT_TRUE(Run(R"py(
def button(name, make=wndMgr.RegisterButton):
    b = Recorder(name, make=make).place(10, 10, 0, 0)
    assert wndMgr.SetUpVisual(b.hwnd, "ui/up.png") is None
    wndMgr.SetOverVisual(b.hwnd, "ui/over.png")
    wndMgr.SetDownVisual(b.hwnd, "ui/down.png")
    return b

def events(name):
    return [e[1] for e in take() if e[0] == name and e[1] in ("DownEvent", "CallEvent", "OnToggleDown",
                                                             "OnToggleUp", "ShowToolTip", "HideToolTip")]

def test_plain_press_release_and_leave():
    b = button("b")
    eq(wndMgr.GetWindowRect(b.hwnd), (10, 10, 20, 10))
    eq(wndMgr.GetUpVisualFileName(b.hwnd).replace("\\", "/"), "ui/up.png")   # the resource's own name
    take()
    uitest.move(15, 15); uitest.ldown(15, 15); uitest.lup(15, 15)
    eq(events("b"), ["ShowToolTip", "DownEvent", "CallEvent"])
    uitest.ldown(15, 15); uitest.move(100, 100); uitest.lup(100, 100)   # left while held: no CallEvent
    eq(events("b"), ["DownEvent", "HideToolTip"])
    uitest.move(15, 15); uitest.ldown(15, 15); uitest.ldouble(15, 15); uitest.lup(15, 15)
    eq(events("b"), ["ShowToolTip", "DownEvent", "DownEvent", "CallEvent"])
    eq(wndMgr.IsDown(b.hwnd), 0)
    wndMgr.Disable(b.hwnd)                        # no disabled image: the over image stays, input ignored
    uitest.ldown(15, 15); uitest.lup(15, 15); uitest.move(100, 100)
    eq(events("b"), [])
    wndMgr.Enable(b.hwnd)
    wndMgr.Down(b.hwnd)
    eq(wndMgr.IsDown(b.hwnd), 1)
    eq(events("b"), ["DownEvent"])
    assert wndMgr.SetUpVisual(b.hwnd, "ui/missing.png") is None
    eq(wndMgr.GetUpVisualFileName(b.hwnd), "")
    eq(wndMgr.GetWindowRect(b.hwnd), (10, 10, 20, 10))

def test_radio_and_toggle():
    r = button("r", wndMgr.RegisterRadioButton)
    take()
    uitest.move(15, 15); uitest.ldown(15, 15); uitest.lup(15, 15); uitest.ldown(15, 15)
    eq(events("r"), ["ShowToolTip", "DownEvent", "CallEvent"])
    wndMgr.Hide(r.hwnd)
    t = button("t", wndMgr.RegisterToggleButton)
    take()
    uitest.move(15, 15)
    for _ in range(3):
        uitest.ldown(15, 15); uitest.lup(15, 15)
    eq(events("t"), ["ShowToolTip", "DownEvent", "OnToggleDown", "OnToggleUp", "DownEvent", "OnToggleDown"])

def test_flashing_hides_in_odd_half_seconds():
    b = button("f")
    wndMgr.Flash(b.hwnd)
    uitest.move(100, 100)
    take()
    uitest.render()
    eq(len(calls("f", "OnRender")), 1)
    uitest.advance(500)
    uitest.render()
    eq(len(calls("f", "OnRender")), 0)
    uitest.move(15, 15)                          # hovering stops the blinking
    uitest.render()
    eq(len(calls("f", "OnRender")), 1)

def test_drag_button_area():
    d = Recorder("d", make=wndMgr.RegisterDragButton).place(0, 0, 40, 10)
    wndMgr.SetRestrictMovementArea(d.hwnd, 100, 0, 30, 600)
    wndMgr.SetWindowPosition(d.hwnd, 120, 0)
    eq(wndMgr.GetWindowLocalPosition(d.hwnd), (90, 0))   # the right limit wins over the left
    wndMgr.SetRestrictMovementArea(d.hwnd, 0, 0, 30, 600)
    wndMgr.SetWindowPosition(d.hwnd, 50, 0)
    eq(wndMgr.GetWindowLocalPosition(d.hwnd), (0, 0))
    wndMgr.SetRestrictMovementArea(d.hwnd, 0, 0, 800, 600)
    wndMgr.AddFlag(d.hwnd, "movable")
    take()
    uitest.move(5, 5); uitest.ldown(5, 5); uitest.move(25, 5); uitest.lup(25, 5)
    eq(wndMgr.GetWindowLocalPosition(d.hwnd), (20, 0))
    assert ("d", "OnMove") in take()
)py"));
}

// The windows named "colour" and "number" outlive the script, and the code after it looks them up
// by those names to check what scripts cannot read: the packed text colour and the digit pictures.
TEST_F(WidgetTest, TextAndNumberLines) {
  // The moving text line sets no speed, so its default must cover the 10 pixels within a single
  // quarter-second update. For the cursor position the mouse stands at x 10, the left edge of the
  // text, which is character 0.
  EXPECT_TRUE(Run(R"py(
def test_text_line():
    t = Recorder("t", make=wndMgr.RegisterTextLine).place(10, 10, 0, 0)
    wndMgr.SetFontName(t.hwnd, "Arial:12")
    wndMgr.SetText(t.hwnd, "Hello")
    w, h = wndMgr.GetTextSize(t.hwnd)           # laid out by SetText itself
    assert w > 10 and h > 5, (w, h)
    eq(wndMgr.GetText(t.hwnd), "Hello")
    eq(wndMgr.SetFontColor(t.hwnd, 1.5, 0.5, -1.0), None)
    eq(wndMgr.SetFontColor(t.hwnd, 1.0, 0.5), None)      # three arguments: no colour
    wndMgr.SetName(t.hwnd, "colour")
    uitest.move(10, 12)
    eq(wndMgr.GetCursorPosition(t.hwnd), 0)

def test_moving_text_line():
    m = Recorder("m", make=wndMgr.RegisterMoveTextLine).place(0, 0, 10, 10)
    wndMgr.SetMovePosition(m.hwnd, 0.0, 10.0)
    wndMgr.MoveStart(m.hwnd)
    uitest.delta(0.25)
    take()
    uitest.frame()
    eq(calls("m", "OnEndMove"), [("m", "OnEndMove")])
    eq(wndMgr.GetWindowLocalPosition(m.hwnd), (0, 10))

def test_number_line():
    n = Recorder("number", make=wndMgr.RegisterNumberLine).place(100, 0, 0, 0)
    wndMgr.SetPath(n.hwnd, "ui/digits/")
    wndMgr.SetNumber(n.hwnd, "1x2")
)py"));
  auto* text = dynamic_cast<UI::CTextLine*>(Find("colour"));
  ASSERT_NE(text, nullptr);
  // The colour was set after SetText had laid the text out, so the instance is updated before its
  // colours are read.
  text->GetTextInstance().Update();
  ASSERT_FALSE(text->GetTextInstance().GetColors().empty());
  // Each part is held to 0 through 1 and then truncated: 1.5 becomes FF, 0.5 gives 127.5 and so
  // 7F, and -1.0 becomes 00. The later call with only two parts must have left this colour in
  // place.
  EXPECT_EQ(text->GetTextInstance().GetColors()[0], 0xFFFF7F00u);

  auto* number = dynamic_cast<UI::CNumberLine*>(Find("number"));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->GetImages().size(), 2u);  // "x" has no picture
  // The percent sign has no file of its own name; it is drawn with the picture called "percent".
  number->SetNumber("12%");
  ASSERT_EQ(number->GetImages().size(), 3u);
  // Kept only to compare addresses: a line that rebuilt its pictures for an unchanged text would
  // be expected to hold a different instance.
  const CGraphicImageInstance* first = number->GetImages()[0];
  number->SetNumber("12%");  // the same text keeps its images
  EXPECT_EQ(number->GetImages()[0], first);
  // Three pictures of 8 pixels each.
  EXPECT_EQ(number->GetTotalWidth(), 24);
  std::string name = number->GetImages()[2]->GetGraphicImagePointer()->GetFileNameString();
  // The resource may report its name with backslashes, so the separators are made uniform before
  // comparing.
  std::replace(name.begin(), name.end(), '\\', '/');
  EXPECT_EQ(name, "ui/digits/percent.sub");
}

// An input method that records where the editor says the caret box stands.
class CCaretRecorder : public CQuietIMEBackend {
 public:
  struct SRect {
    int32_t x, y, width, height;
    // Lets a whole rectangle be compared in one expectation.
    bool operator==(const SRect&) const = default;
  };
  // Every report is kept in order, so the last entry is the newest position and an unchanged size
  // means that nothing was reported.
  std::vector<SRect> rects;
  void SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height) override {
    rects.push_back({x, y, width, height});
  }
};

// The edit line's caret, drawn by the window tree, tells the input method where it stands, so that a
// panel the input method draws itself opens beside the text being typed: after the caret's character,
// spanning the composition while one is typed, and not at all while no edit line shows its caret.
TEST_F(WidgetTest, DrawnCaretTellsTheInputMethodWhereItStands) {
  CIME ime;
  // Declared before the detaching guard, so it is destroyed after it: the editor has let go of
  // this object by the time it goes.
  CCaretRecorder recorder;
  ime.SetBackend(&recorder);
  ime.AttachToWindow(reinterpret_cast<void*>(1));
  // The editor's state is process-wide: the recorder leaves it whatever happens below.
  struct SDetach {
    CIME& ime;
    // Runs on any way out of the test, including a failed ASSERT, which returns at once. The
    // editor leaves the window first, while the recorder is still its input method, and only then
    // is the recorder taken away.
    ~SDetach() {
      ime.DetachFromWindow();
      ime.SetBackend(nullptr);
    }
  } detach{ime};
  ime.EnableCaptureInput();
  ime.SetMax(64);
  ime.SetText("Hello", 5);
  // The caret stands between "He" and "llo". The editor's text is the same as the text line's, so
  // an index in one is the same index in the other.
  ime.SetCursorPosition(2);
  // This must succeed, since the rest of the test works on the window it makes. The text line is
  // drawn once here without its caret.
  ASSERT_TRUE(Run(R"py(
t = Recorder("edit", make=wndMgr.RegisterTextLine).place(40, 30, 0, 0)
wndMgr.SetFontName(t.hwnd, "Arial:12")
wndMgr.SetText(t.hwnd, "Hello")
uitest.render()
)py"));
  EXPECT_TRUE(recorder.rects.empty()) << "no edit line shows its caret yet";

  auto* line = dynamic_cast<UI::CTextLine*>(Find("edit"));
  ASSERT_NE(line, nullptr);
  CGraphicTextInstance& text = line->GetTextInstance();
  int32_t width = 0, height = 0;
  text.GetTextSize(&width, &height);
  ASSERT_GT(height, 5);
  // Gives the x of a character's left edge within the text, cut to whole pixels. It reads the
  // current layout at each call, so a call made after the composition is typed measures the text
  // with the composition in it. The window's own x, 40, has to be added to get a screen position.
  const auto penAt = [&text](int32_t index) {
    float x = 0, lineY = 0;
    text.GetCharacterOffset(index, &x, &lineY);
    return int32_t(x);
  };
  // Were this offset 0, a caret reported at the start of the line would pass for the right one.
  ASSERT_GT(penAt(2), 0);

  text.ShowCursor();
  ASSERT_TRUE(Run("uitest.render()\n"));
  ASSERT_FALSE(recorder.rects.empty());
  // With no composition the box is the bare caret: 2 pixels wide, as tall as the text, at the
  // window's top of 30.
  EXPECT_EQ(recorder.rects.back(), (CCaretRecorder::SRect{40 + penAt(2), 30, 2, height}));

  SIMEComposition typed;
  typed.hasComposition = true;
  typed.composition = u"ab";
  // The two composed letters go in at the caret and take up indexes 2 and 3. The box keeps its
  // left edge at index 2 and widens to index 4, where the composition ends.
  ime.OnComposition(typed);
  ASSERT_TRUE(Run("uitest.render()\n"));
  EXPECT_EQ(recorder.rects.back(), (CCaretRecorder::SRect{40 + penAt(2), 30, penAt(4) - penAt(2), height}))
      << "the box spans the composition";

  text.HideCursor();
  // Reports made so far; a render with the caret hidden must add none.
  const size_t told = recorder.rects.size();
  ASSERT_TRUE(Run("uitest.render()\n"));
  EXPECT_EQ(recorder.rects.size(), told);
}

// The first bar gets a single colour, which is ignored, so it shows the defaults; the second gets
// three and shows that they are stored. The circle calls go out of range on purpose, and one of
// them is aimed at a bar, where it must do nothing.
TEST_F(WidgetTest, ShapesAndColours) {
  EXPECT_TRUE(Run(R"py(
def test_bar3d_and_circle_colours():
    bar = Recorder("bar", make=wndMgr.RegisterBar3D).place(0, 0, 10, 10)
    eq(wndMgr.SetColor(bar.hwnd, 0xFF111111), None)           # one colour: nothing
    wndMgr.SetName(bar.hwnd, "bar")
    bar2 = Recorder("bar2", make=wndMgr.RegisterBar3D).place(0, 0, 10, 10)
    wndMgr.SetColor(bar2.hwnd, 0xFF010101, 0xFF020202, 0xFF030303)
    c = Recorder("circle", make=wndMgr.RegisterCircle).place(0, 0, 100, 60)
    wndMgr.SetColor(c.hwnd, 0xFF00FF00)
    wndMgr.Circle_SetPercentage(c.hwnd, 1.5)
    wndMgr.Circle_SetThickness(c.hwnd, 0.2)
    eq(wndMgr.Circle_SetPercentage(bar.hwnd, 0.5), None)      # not a circle: nothing
)py"));
  auto* bar = dynamic_cast<UI::CBar3D*>(Find("bar"));
  auto* bar2 = dynamic_cast<UI::CBar3D*>(Find("bar2"));
  auto* circle = dynamic_cast<UI::CCircle*>(Find("circle"));
  // A window that is absent or of another class comes back from the cast as null, so this one
  // check covers both before the pointers are used.
  ASSERT_TRUE(bar && bar2 && circle);
  // The default edges are a dark grey of 0.2 and a light grey of 0.7 around a black fill.
  EXPECT_EQ(bar->GetFirstColor(), PackFloatColor({0.2f, 0.2f, 0.2f, 1.0f}));
  EXPECT_EQ(bar->GetSecondColor(), PackFloatColor({0.7f, 0.7f, 0.7f, 1.0f}));
  EXPECT_EQ(bar->GetFillColor(), 0xFF000000u);
  EXPECT_EQ(bar2->GetSecondColor(), 0xFF020202u);
  EXPECT_EQ(bar2->GetFillColor(), 0xFF030303u);
  EXPECT_EQ(circle->GetColor(), 0xFF00FF00u);
  // The script asked for 1.5, more than a full circle.
  EXPECT_EQ(circle->GetPercentage(), 1.0f);
  // The script asked for 0.2; a ring is at least 1 thick.
  EXPECT_EQ(circle->GetThickness(), 1.0f);
  const struct {
    float radius;
    int32_t segments;
  } rings[] = {{20, 64}, {40, 80}, {200, 256}, {0.5f, 64}};
  // The expected counts fit two segments per unit of radius, held between 64 and 256: radius 20
  // would give 40 and is raised to 64, 40 gives 80, and 200 would give 400 and is cut to 256.
  for (const auto& r : rings) EXPECT_EQ(UI::CCircle::SegmentCount(r.radius), r.segments) << r.radius;
}

// Every number a script gives a window, an image or the drawing module, far beyond any range or no
// number at all, is held to what the thing it sets can take: the frame drawn after it has every corner a
// number within twice the world's bound, every window stands within it, the projection and the
// drawing's own matrix are numbers, the screen effect keeps its range and a slider's value lies on its
// track.
TEST_F(WidgetTest, NumbersFarOutAreHeldToWhatTheySet) {
  // The prelude imports both drawing modules, so they have to be initialized before the first
  // script runs.
  ASSERT_NE(initgrp(), nullptr);
  ASSERT_NE(initgrpImage(), nullptr);
  CPythonGraphic graphic;  // the drawing module's own state, as the game has it
  // Put in front of every case's script, so each case starts with the same helpers. The helper
  // glide sets a box moving and runs three updates of a quarter second, enough for a box with a
  // usable speed to show where it ends up.
  const char* prelude = R"py(
import grp, grpImage
nan, inf = float("nan"), float("inf")

def window(make, name="w", size=(30, 20)):
    w = Recorder(name, make=make).place(10, 10, size[0], size[1])
    wndMgr.Show(w.hwnd)
    return w.hwnd

def expanded():
    w = window(wndMgr.RegisterExpandedImageBox)
    wndMgr.LoadImage(w, "ui/a.png")
    return w

def glide(x, y, speed):
    w = window(wndMgr.RegisterMoveImageBox)
    wndMgr.SetMovePosition(w, x, y)
    wndMgr.SetMoveSpeed(w, speed)
    wndMgr.MoveStart(w)
    for _ in range(3):
        uitest.delta(0.25)
        uitest.frame()
    return w
)py";
  // The first member names the case in failure messages; the second is the script that follows the
  // prelude. Several scripts set a good value before one that is no number, and the good one must
  // stay: a 30 x 20 image scaled by 2.0 and 0.5 measures 60 x 10, and a later scale with nan in it
  // leaves it so.
  const struct {
    const char* what;
    const char* script;
  } cases[] = {
      {"an image stretched far", "w = expanded(); wndMgr.SetScale(w, 1e30, -1e30)"},
      {"an image stretched by no number",
       "w = expanded(); wndMgr.SetScale(w, 2.0, 0.5); wndMgr.SetScale(w, nan, 0.5)\n"
       "eq(wndMgr.GetWindowRect(w), (10, 10, 60, 10))"},
      {"an image cropped far", "w = expanded(); wndMgr.SetRenderingRect(w, 1e30, -1e30, nan, 3.4e38)"},
      {"an image turned about no point",
       "w = expanded(); wndMgr.SetRotation(w, 30); wndMgr.SetOrigin(w, nan, 1e30)"},
      {"an image turned by no number",
       "w = expanded(); wndMgr.SetRotation(w, nan)\n"
       "wndMgr.SetScale(w, 3.4e38, 3.4e38); wndMgr.SetRotation(w, 1e30)"},
      {"a script's own image",
       "i = grpImage.GenerateExpanded('ui/a.png')\n"
       "grpImage.SetScale(i, 1e30, nan); grpImage.SetRotation(i, nan)\n"
       "grpImage.SetRenderingRect(i, -1e30, 1e30, 0, 0); grpImage.SetOrigin(i, inf, -inf)\n"
       "grpImage.SetPosition(i, nan, 1e30); grpImage.Render(i); grpImage.Delete(i)"},
      {"a mark stretched far",
       "w = window(wndMgr.RegisterMarkBox); wndMgr.MarkBox_SetImageFilename(w, 'ui/a.png')\n"
       "wndMgr.MarkBox_SetScale(w, -1e30)"},
      {"a circle filled by no number",
       "w = window(wndMgr.RegisterCircle, size=(60, 60))\n"
       "wndMgr.Circle_SetPercentage(w, 0.5); wndMgr.Circle_SetPercentage(w, nan)\n"
       "wndMgr.Circle_SetThickness(w, nan)"},
      {"a box gliding far at no end of speed", "glide(1e30, -1e30, inf)"},
      {"a box gliding at a speed of no number",
       "w = glide(100.0, 0.0, nan)\n"
       "eq(wndMgr.GetWindowLocalPosition(w), (100, 0))"},
      {"an animation far slowed",
       "w = window(wndMgr.RegisterAniImageBox); wndMgr.AppendImage(w, 'ui/a.png')\n"
       "wndMgr.SetDelay(w, 1e30); uitest.delta(0.25); uitest.frame()"},
      {"a slider over no range",
       "w = window(wndMgr.RegisterQuorvanSlider, 's', (100, 20))\n"
       "wndMgr.QuorvanSlider_SetRange(w, nan, 1.0); wndMgr.QuorvanSlider_SetValue(w, nan, 1)"},
      {"a slider over the whole float range",
       "w = window(wndMgr.RegisterQuorvanSlider, 's', (100, 20))\n"
       "wndMgr.QuorvanSlider_SetRange(w, -3.4e38, 3.4e38)\n"
       "wndMgr.QuorvanSlider_SetValue(w, 1e30, 1)"},
      {"a perspective of no size", "grp.SetPerspective(0, 0, 0, 0)"},
      {"a perspective far out", "grp.SetPerspective(1e30, -1e30, -1e30, 1e30)"},
      {"a perspective of no number",
       "grp.SetPerspective(40, 1.5, 10, 1000); grp.SetPerspective(nan, 1, 1, 100)"},
      {"a perspective whose planes meet", "grp.SetPerspective(180, 3.4e38, 1e30, 1e30)"},
      {"flat views of no size", "grp.SetOrtho2d(0, -0.0, 0)"},
      {"a flat view whose planes meet", "grp.SetOrtho3d(1e-30, -1e30, 5, 5)"},
      // The sanitizer build sees the sums of corner and size.
      {"boxes drawn past the 32-bit range",
       "grp.SetDiffuseColor(1, 1, 1, 1)\n"
       "grp.RenderBar(2 ** 31 - 1, 2 ** 31 - 1, 2 ** 31 - 1, 2 ** 31 - 1)\n"
       "grp.RenderLine(-2 ** 31, 0, -2 ** 31, 0); grp.RenderBox(0, -2 ** 31, 10, -2 ** 31)\n"
       "grp.RenderGradationBar(2 ** 31 - 1, 0, 2 ** 31 - 1, 10, 0xffffffff, 0xff000000)"},
      {"the drawing moved far", "grp.Translate(3.4e38, -3.4e38, 1e30); grp.Translate(3.4e38, -3.4e38, nan)"},
      {"the drawing turned about a long axis", "grp.Rotate(30, 3e38, 3e38, 0)"},
      {"a screen effect of no number", "grp.SetGamma(1e30); grp.SetGamma(nan)"},
  };
  // A corner is a position plus a size. With each held to the world's limit on its own, their sum
  // can reach twice that limit.
  constexpr float kBound = 2.0f * float(kWorldCoordinateLimit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The projection, the flat view and the drawing's matrix are static state that the scripts
    // overwrite. Setting them again for each case keeps one case's extreme values from being
    // blamed on the next; the flat view has the size of the recording device, 320 x 240.
    CGraphicBase::SetPerspective(40.0f, 1.5f, 10.0f, 1000.0f);
    CGraphicBase::SetOrtho2d(320.0f, 240.0f, 1000.0f);
    CScreen::Identity();
    // Drops the frames of earlier cases, so the last frame examined below is the one this case
    // drew.
    bgfx::recording::clearFrames();
    // The script ends with a render, which puts whatever the case has set into the draws that are
    // checked below. A script error stops the whole test, as there would be nothing valid to
    // examine.
    ASSERT_TRUE(Run(std::string(prelude) + c.script + "\nuitest.render()\n"));
    for (const UI::CWindow* w : m_manager->GetLayer("UI")->GetChildren()) {
      // Widened to 64 bits first, because the absolute value of the lowest 32-bit number does not
      // fit in 32 bits.
      EXPECT_LE(std::abs(int64_t(w->GetX())), kWorldCoordinateLimit) << w->GetName();
      EXPECT_LE(std::abs(int64_t(w->GetWidth())), kWorldCoordinateLimit) << w->GetName();
      EXPECT_LE(std::abs(int64_t(w->GetHeight())), kWorldCoordinateLimit) << w->GetName();
      // Only the circle case makes one. It set 0.5 and then nan, so the 0.5 must remain, and a
      // thickness of nan must leave 1.
      if (auto* circle = dynamic_cast<const UI::CCircle*>(w)) {
        EXPECT_EQ(circle->GetPercentage(), 0.5f);
        EXPECT_EQ(circle->GetThickness(), 1.0f);
      }
      if (auto* slider = dynamic_cast<const UI::CQuorvanSlider*>(w)) {
        // A comparison with nan is false, so this also fails for a value that is no number.
        EXPECT_LE(std::fabs(slider->GetValue()), float(kWorldCoordinateLimit));
      }
    }
    // Closes the frame so that its draws appear in the recording.
    quorvan::bgfx_ui::EndFrame();
    ASSERT_FALSE(bgfx::recording::frames().empty());
    for (const bgfx::recording::Draw& draw : bgfx::recording::lastFrame().draws) {
      using quorvan::bgfx_ui::UIVertex;
      // Draws with vertices of another size cannot be read as this type and are passed over.
      if (draw.layout.getStride() != sizeof(UIVertex)) continue;
      // The bound is tested on the end of each vertex, so leftover bytes too few for a whole one
      // are not read.
      for (size_t at = 0; at + sizeof(UIVertex) <= draw.vertices.size(); at += sizeof(UIVertex)) {
        UIVertex v;
        // Copied out instead of read through a cast pointer, as the recorded vertices are plain
        // bytes with no promised alignment.
        std::memcpy(&v, draw.vertices.data() + at, sizeof v);
        // Written as "within the bound" and not as "not beyond it", so that a nan coordinate fails
        // too. The failure message shows the corner at fault.
        ASSERT_TRUE(std::fabs(v.x) <= kBound && std::fabs(v.y) <= kBound) << v.x << ", " << v.y;
      }
    }
    // Vertex checks alone would miss these: the matrices are kept apart from the vertices, and a
    // view set from zero sizes or meeting planes could hold an infinity while every corner looks
    // normal.
    for (const Matrix4* matrix : {&CGraphicBase::GetProjectionMatrix(), &CGraphicBase::GetWorldMatrix()})
      for (const auto& row : matrix->m)
        for (float e : row) EXPECT_TRUE(std::isfinite(e));
    // The script sends 1e30 and then nan through SetGamma. Whatever is stored must lie from 0.4 to
    // 1.4, and nan fails both comparisons.
    const float strength = CPostProcess::Instance().GetStrength();
    EXPECT_TRUE(strength >= 0.4f && strength <= 1.4f) << strength;
    // Every window goes before the next case.
    for (UI::CWindow* w : std::vector<UI::CWindow*>(m_manager->GetLayer("UI")->GetChildren()))
      m_manager->QueueWindowDeletion(w);
    // Carries out the queued deletions now, so the next case's loop over the layer sees only its
    // own windows.
    m_manager->DestroyPendingWindows();
    // Opens a frame to replace the one closed above, so the next case has one to draw into.
    quorvan::bgfx_ui::BeginFrame(320, 240, false, 0);
  }
  // The screen effect belongs to a process-wide object, so the strength left by the last case is
  // put back for the tests that follow.
  CPostProcess::Instance().SetStrength(1.0f);
  CScreen::Identity();
}

TEST(StyledColours, LerpAndScale) {
  // Speed 12 at 1/60 s: a fifth of the rest each step, one unit at least, ending on the target.
  uint32_t c = 0xFF000000;
  // The limit of 200 ends the loop if the blend ever stalls short of its target; the colour check
  // after it then fails instead of the test hanging.
  int steps = 0;
  while (c != 0xFF10FF80 && steps < 200) c = UI::LerpColor(c, 0xFF10FF80, 12.0f / 60.0f), ++steps;
  // All channels must land exactly, although they have different distances to go: 0x10, 0xFF and
  // 0x80. The one-unit minimum step is what closes the last gap, where a fifth of the rest would
  // round to nothing.
  EXPECT_EQ(c, 0xFF10FF80u);
  EXPECT_LT(steps, 60);
  const struct {
    uint32_t from, to;
    float t;
    uint32_t want;
  } cases[] = {
      {0xFF000000, 0xFF0000FF, 0.5f, 0xFF000080},   // 127.5 rounds away from zero
      {0xFF000000, 0xFF000002, 0.1f, 0xFF000001},   // at least one step
      {0xFF000005, 0xFF000000, 0.01f, 0xFF000004},  // one step down
      {0xFF000000, 0xFF0000FF, 1.5f, 0xFF0000FF},   // t clamped
      {0xFF000000, 0xFF0000FF, -1.0f, 0xFF000000},
  };
  for (const auto& k : cases) EXPECT_EQ(UI::LerpColor(k.from, k.to, k.t), k.want) << std::hex << k.from;
  // Half of 255 is 127.5 and is cut to 0x7F, unlike the blend above, which rounds the same value
  // up to 0x80. The three colour bytes are untouched.
  EXPECT_EQ(UI::ScaleAlpha(0xFF123456, 0.5f), 0x7F123456u);
  // A factor above 1 counts as 1; doubling 0x80 would give 0x100, which does not fit in the alpha
  // byte.
  EXPECT_EQ(UI::ScaleAlpha(0x80123456, 2.0f), 0x80123456u);
}

// A styled button can be worked by mouse or by key. A mouse press reports its state changes and
// then DownEvent; Space reports the state change alone, and releasing either one gives CallEvent.
// While loading, the button may still report state changes, so the test only insists that
// DownEvent and CallEvent are absent. Disabling it also leaves it unpressed.
TEST_F(WidgetTest, StyledButtonCheckAndRadio) {
  // The check box acts at different moments for the two inputs: the mouse toggles it on the press,
  // but Space only on the release. A state of 5 is held to 2, the mixed state, from which a click
  // leads to checked and the next toggle to 0. The radio button reports OnSelect once for two
  // presses, since the second finds it already selected, and clearing it from a script reports
  // nothing.
  EXPECT_TRUE(Run(R"py(
SPACE, RETURN = 57, 28

def states(name):
    return [e for e in take() if e[0] == name and e[1] != "OnRender"]

def test_button_keys_mouse_and_loading():
    b = Recorder("b", make=wndMgr.RegisterQuorvanButton).place(0, 0, 50, 20)
    take()
    uitest.move(10, 10); uitest.ldown(10, 10)
    eq([e[1:] for e in states("b")], [("OnStateChange", 0, 1, 0, 1), ("ShowToolTip",),
                                      ("OnStateChange", 1, 1, 1, 1), ("OnStateChange", 1, 1, 1, 1),
                                      ("DownEvent",)])
    uitest.lup(10, 10)
    got = [e[1] for e in take() if e[0] == "b"]
    eq(got, ["OnStateChange", "CallEvent"])
    uitest.key(SPACE, 1)                          # focused by the press: Space presses, no DownEvent
    eq([e[1:] for e in take() if e[0] == "b"], [("OnStateChange", 1, 1, 1, 1)])
    uitest.key(SPACE, 0)
    eq([e[1] for e in take() if e[0] == "b"], ["OnStateChange", "CallEvent"])
    uitest.ldown(10, 10); uitest.move(100, 100); uitest.lup(100, 100)   # left while pressed
    assert "CallEvent" not in [e[1] for e in take() if e[0] == "b"]
    wndMgr.QuorvanButton_SetLoading(b.hwnd, 1)
    take()
    uitest.move(10, 10); uitest.ldown(10, 10); uitest.lup(10, 10); uitest.key(RETURN, 1); uitest.key(RETURN, 0)
    got = [e[1] for e in take() if e[0] == "b"]
    assert "DownEvent" not in got and "CallEvent" not in got, got
    eq(wndMgr.QuorvanButton_IsLoading(b.hwnd), 1)
    wndMgr.QuorvanButton_Disable(b.hwnd)
    eq(wndMgr.QuorvanButton_IsDisabled(b.hwnd), 1)
    eq(wndMgr.QuorvanButton_IsPressed(b.hwnd), 0)

def test_check_box():
    c = Recorder("c", make=wndMgr.RegisterQuorvanCheckBox).place(0, 0, 20, 14)
    wndMgr.QuorvanCheckBox_SetState(c.hwnd, 5)
    eq(wndMgr.QuorvanCheckBox_GetState(c.hwnd), 2)
    take()
    uitest.move(5, 5); uitest.ldown(5, 5)         # mixed becomes checked
    eq(wndMgr.QuorvanCheckBox_IsChecked(c.hwnd), 1)
    eq([e[1] for e in take() if e[0] == "c"][-2:], ["OnStateChange", "OnToggleDown"])
    uitest.lup(5, 5)
    uitest.key(SPACE, 1)
    eq(wndMgr.QuorvanCheckBox_IsChecked(c.hwnd), 1)   # the release toggles
    uitest.key(SPACE, 0)
    eq(wndMgr.QuorvanCheckBox_GetState(c.hwnd), 0)
    assert ("c", "OnToggleUp") in take()
    eq(wndMgr.QuorvanCheckBox_LoadCheckMark(c.hwnd, "ui/missing.png"), 0)
    eq(wndMgr.QuorvanCheckBox_LoadCheckMark(c.hwnd, "ui/a.png"), 1)

def test_radio_button():
    r = Recorder("r", make=wndMgr.RegisterQuorvanRadioButton).place(0, 0, 30, 30)
    take()
    uitest.move(5, 5); uitest.ldown(5, 5); uitest.lup(5, 5); uitest.ldown(5, 5)
    eq([e for e in take() if e[1] == "OnSelect"], [("r", "OnSelect")])
    wndMgr.QuorvanRadioButton_SetSelected(r.hwnd, 0)
    eq(wndMgr.QuorvanRadioButton_IsSelected(r.hwnd), 0)
    assert ("r", "OnSelect") not in take()
)py"));
}

// A range given backwards, 10 to 0, still holds a value of 20 to 10. With a step of 0.25, a value
// of 0.3 is 1.2 steps and goes to 0.25, while 0.375 is exactly 1.5 steps and goes up to 0.5. On
// the track of 100 pixels the value runs from x 7 to x 93, leaving 7 pixels at either end. The UP
// key takes the value from 200 to 198, a hundredth of the range, and works only once a press has
// focused the slider.
TEST_F(WidgetTest, SliderPanelChevronAndToolTip) {
  // Removing the tooltip's padding shrinks it by 20 and 14, so the default padding is 10 at each
  // side and 7 above and below. With the mouse at (50, 20) the centred box would cross the left
  // and top edges and is held at 4 on both. At (400, 300) there is room, and its bottom edge lies
  // 14 pixels above the cursor.
  EXPECT_TRUE(Run(R"py(
UP = 200

def changes():
    return [e[2] for e in take() if e[1] == "OnChange"]

def test_slider_values():
    s = Recorder("s", make=wndMgr.RegisterQuorvanSlider).place(0, 0, 100, 20)
    wndMgr.QuorvanSlider_SetRange(s.hwnd, 5.0, 5.0)
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 5.0)
    wndMgr.QuorvanSlider_SetRange(s.hwnd, 10.0, 0.0)
    wndMgr.QuorvanSlider_SetValue(s.hwnd, 20.0)
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 10.0)
    wndMgr.QuorvanSlider_SetRange(s.hwnd, 0.0, 1.0)
    wndMgr.QuorvanSlider_SetStep(s.hwnd, 0.25)
    take()
    wndMgr.QuorvanSlider_SetValue(s.hwnd, 0.3, 1)
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 0.25)
    wndMgr.QuorvanSlider_SetValue(s.hwnd, 0.375, 1)
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 0.5)
    wndMgr.QuorvanSlider_SetValue(s.hwnd, 0.5, 1)    # the same value: no notice
    wndMgr.QuorvanSlider_SetValue(s.hwnd, 0.0)       # two arguments: no notice
    eq(changes(), [0.25, 0.5])

def test_slider_keys_and_mouse():
    s = Recorder("s", make=wndMgr.RegisterQuorvanSlider).place(0, 0, 100, 20)
    wndMgr.QuorvanSlider_SetRange(s.hwnd, 0.0, 200.0)
    wndMgr.QuorvanSlider_SetValue(s.hwnd, 100.0)
    uitest.key(UP, 1); uitest.key(UP, 0)             # not focused: nothing
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 100.0)
    uitest.move(7, 10); uitest.ldown(7, 10)          # focuses, minimum at x 7
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 0.0)
    uitest.move(93, 10)                              # dragged to the maximum
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 200.0)
    uitest.lup(93, 10)
    take()
    uitest.key(UP, 1); uitest.key(UP, 0)
    eq(wndMgr.QuorvanSlider_GetValue(s.hwnd), 198.0)
    eq(changes(), [198.0])
    wndMgr.QuorvanSlider_Disable(s.hwnd)
    eq(wndMgr.QuorvanSlider_IsDisabled(s.hwnd), 1)

def test_chevron_and_tooltip():
    c = Recorder("chevron", make=wndMgr.RegisterQuorvanChevron).place(300, 300, 10, 10)
    wndMgr.QuorvanChevron_SetDirection(c.hwnd, 7)
    wndMgr.SetName(c.hwnd, "chevron")
    eq(uitest.picked(305, 305), "")                   # never picked
    t = Recorder("tip", "TOOLTIP", make=wndMgr.RegisterQuorvanToolTip)
    uitest.move(50, 20)
    wndMgr.QuorvanToolTip_SetFontName(t.hwnd, "Arial:12")
    wndMgr.QuorvanToolTip_SetText(t.hwnd, "A tooltip text")
    x, y, w, h = wndMgr.GetWindowRect(t.hwnd)
    eq((x, y), (4, 4))                               # kept 4 pixels from the left and the top
    wndMgr.QuorvanToolTip_SetPadding(t.hwnd, 0, 0)
    eq(wndMgr.GetWindowRect(t.hwnd)[2:], (w - 20, h - 14))
    uitest.move(400, 300)
    wndMgr.Show(t.hwnd)
    uitest.frame()
    x, y, w2, h2 = wndMgr.GetWindowRect(t.hwnd)
    eq((x, y), (400 - w2 // 2, 300 - 14 - h2))        # centred above the cursor
)py"));
  auto* chevron = dynamic_cast<UI::CQuorvanChevron*>(Find("chevron"));
  ASSERT_NE(chevron, nullptr);
  // The script asked for direction 7, and the widget keeps 3.
  EXPECT_EQ(chevron->GetDirection(), 3);
}

// A widget's own code is still running when its callback asks for its destruction, so each one has
// to get through the rest of the event afterwards. Every case gets the same full sequence of
// hover, press, Space, release and leave, whichever event destroys the widget, so the later inputs
// arrive at a window already given up. After the next frame the count of live windows must be back
// where it was and nothing may be picked at that spot.
TEST_F(WidgetTest, WidgetsDestroyedInsideTheirOwnCallbacks) {
  // The animation has a single picture, so each step is also the end of a round, and the first
  // update is enough to call OnEndFrame. The second update shows that the destroyed box does not
  // report again.
  EXPECT_TRUE(Run(R"py(
def destroying(name, make, event, x, y):
    w = Recorder(name, make=make).place(x, y, 20, 20)
    w.actions[event] = lambda: wndMgr.Destroy(w.hwnd)
    return w

def test_each_widget_survives_its_own_destruction():
    cases = [
        (wndMgr.RegisterButton, "CallEvent"), (wndMgr.RegisterButton, "DownEvent"),
        (wndMgr.RegisterRadioButton, "DownEvent"), (wndMgr.RegisterToggleButton, "OnToggleDown"),
        (wndMgr.RegisterQuorvanButton, "OnStateChange"), (wndMgr.RegisterQuorvanButton, "CallEvent"),
        (wndMgr.RegisterQuorvanCheckBox, "OnToggleDown"), (wndMgr.RegisterQuorvanRadioButton, "OnSelect"),
        (wndMgr.RegisterQuorvanSlider, "OnChange"), (wndMgr.RegisterButton, "ShowToolTip"),
    ]
    for i, (make, event) in enumerate(cases):
        before = uitest.live()
        destroying("w%d" % i, make, event, 300, 300)
        uitest.move(310, 310); uitest.ldown(310, 310); uitest.key(57, 1); uitest.key(57, 0)
        uitest.lup(310, 310); uitest.move(0, 0)
        uitest.frame()
        eq(uitest.live(), before)
        eq(uitest.picked(310, 310), "")

def test_animation_destroyed_at_its_end():
    box = Recorder("ani", make=wndMgr.RegisterAniImageBox).place(0, 0, 30, 20)
    wndMgr.AppendImage(box.hwnd, "ui/a.png")
    box.actions["OnEndFrame"] = lambda: wndMgr.Destroy(box.hwnd)
    uitest.msec(250)
    uitest.frame()
    uitest.frame()
    eq(len(calls("ani", "OnEndFrame")), 1)
)py"));
}

}  // namespace

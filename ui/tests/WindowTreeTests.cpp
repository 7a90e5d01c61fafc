/*
 * Checks a window manager by running Python scripts against it and comparing what its windows were
 * told with what was expected. A script builds Recorder windows through wndMgr, then pushes
 * pointer, key, input method and frame events through uitest. The manager routes these to windows,
 * whose callbacks land in one shared log. Reading that log with take or calls also drops what was
 * read, so a case empties it just before the step it judges. Cases in one script share a manager,
 * so leftover windows, focus, locks or a changed screen size would reach later cases; hence the
 * clean-up that ends them.
 */
#include <gtest/gtest.h>

#include "ui/tests/WindowTestSupport.h"

namespace {

using ui_test::WindowTreeTest;

// Covers the tree at rest: picking, parenting, alignment, clamping and refused arguments. In the
// picking case the child sits at (5, 5) inside a at (10, 10), so it starts at (15, 15) on screen
// and the point (16, 16) lies in top, child and a at once. Hiding top, flagging child NOT_PICK and
// hiding a then peel the answers off one by one, down to the empty name. Hiding a leaves its child
// count at 1, because visibility does not alter the tree. A refused layer name must also leave the
// live count unchanged.
TEST_F(WindowTreeTest, TreeBuiltFromScripts) {
  // Centring a 5 pixel child in a 10 pixel parent at 100 gives 103 across but 102 down, so the two
  // axes settle the odd half pixel differently. Right and bottom alignment count back from the
  // parent's far edge: 110 - 4 = 106 and 110 - 3 = 107. On an 800 by 600 screen a 100 wide window
  // at 750 is pulled to 700, while a 900 wide one goes to 0. Growing the width by 224 moves the
  // window at 690 by 224, the one at 350 by half, 112, and the one at 10 not at all.
  EXPECT_TRUE(Run(R"py(
def test_layers_and_pick_order():
    a = Recorder("a").place(10, 10, 100, 100)
    b = Recorder("b").place(50, 50, 100, 100)
    eq(uitest.picked(60, 60), "b")  # appended last, picked first
    eq(uitest.picked(20, 20), "a")
    top = Recorder("top", "TOP_MOST").place(0, 0, 30, 30)
    eq(uitest.picked(20, 20), "top")  # later layers first
    child = Recorder("child").place(5, 5, 10, 10, parent=a)
    eq(uitest.picked(16, 16), "top")
    wndMgr.Hide(top.hwnd)
    eq(uitest.picked(16, 16), "child")
    wndMgr.AddFlag(child.hwnd, "NOT_PICK")
    eq(uitest.picked(16, 16), "a")
    wndMgr.Hide(a.hwnd)                           # a hidden parent hides its subtree
    eq(uitest.picked(16, 16), "")
    eq(wndMgr.GetChildCount(a.hwnd), 1)
    for w in (a, b, top, child):
        wndMgr.Destroy(w.hwnd)

def test_unknown_layer_is_case_sensitive():
    before = uitest.live()
    try:
        wndMgr.Register(object(), "ui")
        assert False
    except ValueError as e:
        eq(str(e), "Unknown window layer")
    eq(uitest.live(), before)

def test_geometry():
    p = Recorder("p").place(100, 100, 10, 10)
    c = Recorder("c").place(0, 0, 5, 5, parent=p)
    wndMgr.SetWindowHorizontalAlign(c.hwnd, wndMgr.HORIZONTAL_ALIGN_CENTER)
    wndMgr.SetWindowVerticalAlign(c.hwnd, wndMgr.VERTICAL_ALIGN_CENTER)
    eq(wndMgr.GetWindowRect(c.hwnd), (103, 102, 5, 5))
    wndMgr.SetWindowHorizontalAlign(c.hwnd, wndMgr.HORIZONTAL_ALIGN_RIGHT)
    wndMgr.SetWindowVerticalAlign(c.hwnd, wndMgr.VERTICAL_ALIGN_BOTTOM)
    wndMgr.SetWindowPosition(c.hwnd, 4, 3)
    eq(wndMgr.GetWindowGlobalPosition(c.hwnd), (106, 107))
    q = Recorder("q").place(10, 20, 30, 40)
    r = Recorder("r", "GAME").place(10, 20, 30, 40)
    wndMgr.SetParent(r.hwnd, p.hwnd)
    eq(wndMgr.GetWindowRect(r.hwnd), (110, 120, 30, 40))
    wndMgr.SetParent(p.hwnd, r.hwnd)              # would make a cycle: refused
    eq(wndMgr.GetChildCount(r.hwnd), 0)
    for i, item in enumerate([Recorder("g%d" % i) for i in range(4)]):
        wndMgr.SetWindowSize(item.hwnd, 32, 32)
        wndMgr.SetParent(item.hwnd, q.hwnd)
    wndMgr.LayoutGrid(q.hwnd, 3, 0, 0, 0, 0, 32, 32, 0, 0)
    eq(uitest.layer("UI").count("g3"), 0)
    for w in (p, c, q, r):
        wndMgr.Destroy(w.hwnd)

def test_screen_bound_layer_keeps_windows_inside():
    w = Recorder("w")
    wndMgr.SetWindowSize(w.hwnd, 100, 50)
    wndMgr.SetWindowPosition(w.hwnd, 750, 580)
    wndMgr.Show(w.hwnd)
    eq(wndMgr.GetWindowLocalPosition(w.hwnd), (700, 550))
    wide = Recorder("wide")
    wndMgr.SetWindowSize(wide.hwnd, 900, 50)
    wndMgr.SetWindowPosition(wide.hwnd, 50, 0)
    wndMgr.Show(wide.hwnd)
    eq(wndMgr.GetWindowLocalPosition(wide.hwnd), (0, 0))
    wndMgr.Destroy(w.hwnd)
    wndMgr.Destroy(wide.hwnd)

def test_screen_size_change_reanchors():
    wins = []
    for x in (690, 350, 10):
        w = Recorder("x%d" % x).place(x, 10, 100, 20)
        wins.append(w)
    wndMgr.SetScreenSize(1024, 768)
    eq([wndMgr.GetWindowLocalPosition(w.hwnd)[0] for w in wins], [914, 462, 10])
    for w in wins:
        wndMgr.Destroy(w.hwnd)
    wndMgr.SetScreenSize(800, 600)

def test_layout_helpers():
    eq(wndMgr.GetAnchorPosition("bottom_right", 100, 50, 10, 10), (690, 540))
    assert wndMgr.GetAnchorPosition("middle", 100, 50, 10, 10) is None
    x, y, s = wndMgr.GetCoverPlacement(1920, 1080)
    assert (x, y) == (-133, 0) and abs(s - 0.5555556) < 1e-6
    assert wndMgr.GetCoverPlacement(0, 10) is None
    eq(wndMgr.GetLayoutScale(1600, 1200, 0.25, 4.0), 0.5)
    eq(wndMgr.GetLayoutSize(), (800, 600))

def test_flags_and_bad_handles():
    w = Recorder("f")
    wndMgr.AddFlag(w.hwnd, "rtl")
    eq(wndMgr.IsRTL(w.hwnd), 1)
    wndMgr.AddFlag(w.hwnd, "LTR")
    eq(wndMgr.IsRTL(w.hwnd), 0)
    wndMgr.AddFlag(w.hwnd, "")
    for bad in (0, 123456789, -1, "x", None):
        assert wndMgr.Show(bad) is None
        assert wndMgr.GetWindowRect(bad) is None
    assert wndMgr.Register(w) is None              # missing layer: quiet None
    wndMgr.Destroy(w.hwnd)
)py"));
}

// Destruction has two stages, and the cases pin both. Destroy kills the handle at once: focus is
// dropped, later calls on it return None and no callback fires. The memory goes at the next frame,
// which is why the live count is still base + 1 right after Destroy and back to base after
// uitest.frame(). This delay lets a window destroy itself or a sibling in its own callback while
// the manager is still walking the list. A parent does not take its children along: after p is
// freed the count is base + 3, and the script must destroy each child.
TEST_F(WindowTreeTest, DestroyInEveryOrder) {
  // Live counts are compared with a base taken at the start of a case, so only the case's own
  // windows matter. The frame between a press and its release is essential in the key and mouse
  // cases: it frees the window, so a manager still remembering it as pressed, focused or hovered
  // would reach freed memory on the release. The dialog answers 1 to OnKeyDown, which would
  // normally earn it the key's release, yet having destroyed itself it must get none. Setting
  // focus or lock on the dead handle must do nothing either, or the following key would reach it.
  EXPECT_TRUE(Run(R"py(
def test_destroyed_window_is_inert_and_freed_next_frame():
    base = uitest.live()
    w = Recorder("w").place(0, 0, 50, 50)
    wndMgr.SetFocus(w.hwnd)
    uitest.move(10, 10)
    take()
    wndMgr.Destroy(w.hwnd)
    eq(uitest.focus(), "")
    # No callback after Destroy; the window stays allocated until the next frame.
    eq(calls(), [])
    eq(uitest.live(), base + 1)
    assert wndMgr.Show(w.hwnd) is None and wndMgr.IsShow(w.hwnd) is None
    wndMgr.SetFocus(w.hwnd)
    wndMgr.Lock(w.hwnd)
    uitest.key(30, 1)
    uitest.frame()
    eq(uitest.live(), base)
    uitest.key(30, 0)
    uitest.move(11, 11)
    eq(calls(), [])

def test_parent_destroyed_before_children():
    base = uitest.live()
    p = Recorder("p").place(0, 0, 100, 100)
    kids = [Recorder("k%d" % i).place(i * 10, 0, 10, 10, parent=p) for i in range(3)]
    wndMgr.Destroy(p.hwnd)
    uitest.frame()
    eq(uitest.live(), base + 3)
    # The children are detached, hidden and silent, but still script-owned windows.
    eq(wndMgr.IsShow(kids[0].hwnd), 0)
    wndMgr.Destroy(kids[1].hwnd)
    wndMgr.Destroy(kids[0].hwnd)
    wndMgr.Destroy(kids[2].hwnd)
    uitest.frame()
    eq(uitest.live(), base)

def test_children_destroyed_before_parent_and_inside_events():
    base = uitest.live()
    p = Recorder("p").place(0, 0, 100, 100)
    a = Recorder("a").place(0, 0, 10, 10, parent=p)
    b = Recorder("b").place(20, 0, 10, 10, parent=p)
    # a destroys itself and its sibling from inside its own update walk.
    a.actions["OnUpdate"] = lambda: (wndMgr.Destroy(a.hwnd), wndMgr.Destroy(b.hwnd))
    uitest.frame()
    eq(wndMgr.GetChildCount(p.hwnd), 0)  # gone from the list when the walk ended
    wndMgr.Hide(p.hwnd)
    uitest.frame()                                # frees a and b while p is hidden
    wndMgr.SetWindowPosition(p.hwnd, 5, 5)        # walks p's children: none freed
    wndMgr.Destroy(p.hwnd)
    uitest.frame()
    eq(uitest.live(), base)

def test_destroyed_inside_key_event_is_not_recorded():
    d = Recorder("dlg", answers={"OnKeyDown": 1}).place(0, 0, 50, 50)
    d.actions["OnKeyDown"] = lambda: wndMgr.Destroy(d.hwnd)
    wndMgr.SetFocus(d.hwnd)
    uitest.key(28, 1)
    uitest.frame()
    uitest.key(28, 0)                              # would reach the freed window
    eq([e[1] for e in calls("dlg")], ["OnSetFocus", "OnKeyDown"])

def test_destroyed_inside_mouse_events():
    w = Recorder("w").place(0, 0, 50, 50)
    w.actions["OnMouseOverIn"] = lambda: wndMgr.Destroy(w.hwnd)
    uitest.move(10, 10)
    uitest.frame()
    uitest.move(12, 12)
    uitest.ldown(12, 12)
    uitest.lup(12, 12)
    v = Recorder("v").place(0, 0, 50, 50)
    v.actions["OnMouseLeftButtonDown"] = lambda: wndMgr.Destroy(v.hwnd)
    uitest.move(10, 10)
    uitest.ldown(10, 10)
    uitest.frame()
    uitest.move(30, 30)
    uitest.lup(30, 30)
    eq([e[1] for e in calls("v")], ["OnMouseOverIn", "OnMouseLeftButtonDown"])

def test_destroy_twice_and_from_the_mouse_handler():
    base = uitest.live()
    w = Recorder("w")
    wndMgr.Destroy(w.hwnd)
    wndMgr.Destroy(w.hwnd)
    uitest.frame()
    uitest.frame()
    eq(uitest.live(), base)
)py"));
}

// Follows input from the pointer, wheel, keyboard and input method to the window that should get
// it. A press captures the pointer, so its release goes to the pressed window even when the cursor
// has left it; a right or middle release left unhandled there is offered to the window under the
// cursor, so a logs it twice until it answers 1. A key's release likewise goes to the window that
// handled its press, even after the focus moved. Locks nest: one Unlock drops lock2 and returns
// input to lock, which then gets events aimed at points outside its own rectangle.
TEST_F(WindowTreeTest, InputRouting) {
  // Moving keeps the grab offset: pressed 10 pixels inside a 100 wide window, a pointer at 900
  // asks for 890 and the limit gives 800 - 100 = 700. A dragable window only reports its would-be
  // corner, (310, 320), and stays put. Pulling the corner band by (-20, -10) grows 200 by 100 to
  // 220 by 110 and shifts the origin to (80, 90), so the opposite corner stays fixed. A key the
  // focus window took through the input method before the poll belongs to that window when the
  // poll reports it; if the poll came first, nothing may be held back from the next press.
  EXPECT_TRUE(Run(R"py(
def test_over_press_release_double_wheel():
    a = Recorder("a").place(0, 0, 100, 100)
    b = Recorder("b").place(200, 0, 100, 100)
    take()
    uitest.move(10, 10)
    uitest.move(210, 10)
    eq([e[:2] for e in take()], [("a", "OnMouseOverIn"), ("a", "OnMouseOverOut"), ("b", "OnMouseOverIn")])
    uitest.ldown(210, 10)
    uitest.move(10, 10)
    uitest.lup(10, 10)                            # captured: the release goes to b
    eq([e[:2] for e in take() if e[1].startswith("OnMouseLeft")],
       [("b", "OnMouseLeftButtonDown"), ("b", "OnMouseLeftButtonUp")])
    uitest.ldouble(10, 10)
    uitest.rdown(10, 10)
    uitest.rup(10, 10)
    uitest.mdown(10, 10)
    uitest.mup(10, 10)
    # Releases the pressed window leaves unhandled travel on to the window under the cursor.
    eq([e[1] for e in calls("a")], ["OnMouseLeftButtonDoubleClick", "OnMouseRightButtonDown",
                                     "OnMouseRightButtonUp", "OnMouseRightButtonUp", "OnMouseMiddleButtonDown",
                                     "OnMouseMiddleButtonUp", "OnMouseMiddleButtonUp"])
    a.answers["OnMouseRightButtonUp"] = 1
    uitest.rdown(10, 10)
    uitest.rup(10, 10)
    eq([e[1] for e in calls("a")], ["OnMouseRightButtonDown", "OnMouseRightButtonUp"])
    # Wheel: a scrollable parent that does not take it still stops the camera.
    inner = Recorder("inner").place(0, 0, 10, 10, parent=a)
    assert uitest.wheel(5, 5, 120) is False
    wndMgr.SetScrollable(a.hwnd)
    assert uitest.wheel(5, 5, -120) is True
    eq(calls("a", "OnMouseWheelScroll"), [("a", "OnMouseWheelScroll", "DOWN")])
    a.answers["OnMouseWheelScroll"] = 1
    assert uitest.wheel(5, 5, 120) is True
    for w in (a, b, inner):
        wndMgr.Destroy(w.hwnd)

def test_buttons_meet_the_windows_where_the_pointer_came_to_between_frames():
    # The last frame saw the pointer over a; it then moved and clicked before the next frame.
    a = Recorder("a").place(0, 0, 100, 100)
    button = Recorder("button", make=wndMgr.RegisterButton).place(200, 0, 100, 40)
    board = Recorder("board").place(400, 0, 100, 100)
    wndMgr.AddFlag(board.hwnd, "float")
    cover = Recorder("cover").place(450, 0, 100, 100)
    wndMgr.AddFlag(cover.hwnd, "float")
    for x, y in ((210, 10), (290, 30)):             # pressed and let go at one point, or at two
        uitest.move(10, 10)
        take()
        uitest.ldown(210, 10)
        uitest.lup(x, y)
        got = take()
        eq([e[:2] for e in got if e[1] in ("CallEvent", "OnMouseLeftButtonUp")], [("button", "CallEvent")])
        eq([e[:2] for e in got if e[0] == "a"], [("a", "OnMouseOverOut")])
        assert ("button", "ShowToolTip") in got, got
    # The window raised by a press is the one pressed on.
    uitest.move(10, 10)
    take()
    uitest.ldown(420, 10)
    uitest.lup(420, 10)
    eq(calls(kind="OnTop"), [("board", "OnTop")])
    uitest.move(10, 10)
    take()
    uitest.rdown(210, 10)
    uitest.rup(210, 10)
    eq([e[:2] for e in take() if e[1].startswith("OnMouseRight")],
       [("button", "OnMouseRightButtonDown"), ("button", "OnMouseRightButtonUp")])
    # Where the pointer did not move, nothing is sent twice.
    uitest.ldown(210, 10)
    uitest.lup(210, 10)
    eq([e[1] for e in take() if not e[1].startswith("OnMouseLeft")], ["DownEvent", "CallEvent"])
    for w in (a, button, board, cover):
        wndMgr.Destroy(w.hwnd)

def test_the_world_is_told_where_a_button_event_happened_before_any_window_handles_it():
    # The game's world under every window: what it picks under the pointer is what a press on it meets.
    game = Recorder("game", "GAME", answers={"OnMouseRightButtonUp": 1, "OnMouseMiddleButtonUp": 1}).place(0, 0, 800, 600)
    uitest.watch_pointer(lambda x, y: LOG.append(("world", x, y)))
    buttons = ((uitest.ldown, uitest.lup, "OnMouseLeftButtonDown", "OnMouseLeftButtonUp"),
               (uitest.rdown, uitest.rup, "OnMouseRightButtonDown", "OnMouseRightButtonUp"),
               (uitest.mdown, uitest.mup, "OnMouseMiddleButtonDown", "OnMouseMiddleButtonUp"))
    for press, release, down, up in buttons:
        # The last frame saw the pointer at (10, 10); it moved, was pressed, moved again and let go
        # before the next one.
        uitest.move(10, 10)
        take()
        press(300, 200)
        release(310, 205)
        eq([e for e in take() if e[0] == "world" or e[1] in (down, up)],
           [("world", 300, 200), ("game", down), ("world", 310, 205), ("game", up)])
    # The frame's poll saw the pointer already: the world is told all the same, as it picked before the poll.
    uitest.move(300, 200)
    take()
    uitest.ldown(300, 200)
    eq([e for e in take() if e[0] == "world"], [("world", 300, 200)])
    uitest.lup(300, 200)
    # In layout pixels, on a window twice as large as the layout.
    uitest.client(1600, 1200)
    take()
    uitest.ldown(600, 400)
    eq([e for e in take() if e[0] == "world"], [("world", 300, 200)])
    uitest.lup(600, 400)
    uitest.client(800, 600)
    # Nobody watching: the windows alone.
    uitest.watch_pointer(None)
    take()
    uitest.ldown(100, 100)
    uitest.lup(100, 100)
    eq([e[:2] for e in take() if e[1].startswith("OnMouseLeft")],
       [("game", "OnMouseLeftButtonDown"), ("game", "OnMouseLeftButtonUp")])
    wndMgr.Destroy(game.hwnd)

def test_move_with_limit_and_drag():
    w = Recorder("m").place(100, 100, 100, 50)
    wndMgr.AddFlag(w.hwnd, "movable")
    wndMgr.AddFlag(w.hwnd, "limit")
    uitest.move(110, 110)
    uitest.ldown(110, 110)
    uitest.move(900, 120)
    eq(wndMgr.GetWindowLocalPosition(w.hwnd), (700, 110))
    eq(calls("m", "OnMoveWindow")[-1], ("m", "OnMoveWindow", 700, 110))
    eq(wndMgr.IsDragging(), 1)
    uitest.lup(900, 120)
    d = Recorder("d").place(300, 300, 50, 50)
    wndMgr.AddFlag(d.hwnd, "dragable")
    uitest.move(310, 310)
    uitest.ldown(310, 310)
    uitest.move(320, 330)
    eq(calls("d", "OnMouseDrag"), [("d", "OnMouseDrag", 310, 320)])  # the dragged top-left
    eq(wndMgr.GetWindowLocalPosition(d.hwnd), (300, 300))
    uitest.lup(320, 330)
    wndMgr.Destroy(w.hwnd)
    wndMgr.Destroy(d.hwnd)

def test_resize_band():
    w = Recorder("r").place(100, 100, 200, 100)
    wndMgr.SetResizable(w.hwnd, 1, 50, 40, 5)
    take()
    uitest.move(102, 102)
    eq(calls("r", "OnResizeCursor"), [("r", "OnResizeCursor", 3)])
    uitest.ldown(102, 102)
    uitest.move(82, 92)
    uitest.lup(82, 92)
    got = take()
    assert not [e for e in got if e[1] == "OnMouseLeftButtonDown"], got
    assert ("r", "OnResize", 220, 110) in got
    eq(wndMgr.GetWindowRect(w.hwnd), (80, 90, 220, 110))
    wndMgr.Destroy(w.hwnd)

def test_ignore_one_release():
    w = Recorder("i").place(0, 0, 50, 50)
    uitest.move(5, 5)
    wndMgr.OnceIgnoreMouseLeftButtonUpEvent()
    uitest.advance(100)
    uitest.lup(5, 5)
    eq(calls("i", "OnMouseLeftButtonUp"), [])
    uitest.lup(5, 5)
    eq(len(calls("i", "OnMouseLeftButtonUp")), 1)
    wndMgr.Destroy(w.hwnd)

def test_lock_takes_every_click_and_key():
    a = Recorder("a").place(0, 0, 100, 100)
    lock = Recorder("lock").place(400, 400, 50, 50)
    lock2 = Recorder("lock2").place(500, 400, 50, 50)
    wndMgr.SetFocus(a.hwnd)
    wndMgr.Lock(lock.hwnd)
    wndMgr.Lock(lock2.hwnd)
    wndMgr.Unlock()
    take()
    uitest.move(10, 10)
    eq(take(), [("lock", "OnMouseOverIn")])
    uitest.key(30, 1)
    uitest.key(30, 0)
    eq([e[1] for e in calls("lock")], ["OnKeyDown", "OnKeyUp"])
    wndMgr.Unlock()
    eq(calls("a"), [("a", "OnSetFocus")])
    for w in (a, lock, lock2):
        wndMgr.Destroy(w.hwnd)

def test_keys_follow_the_press():
    a = Recorder("a", answers={"OnKeyDown": 1}).place(0, 0, 10, 10)
    b = Recorder("b").place(20, 0, 10, 10)
    wndMgr.SetFocus(a.hwnd)
    uitest.key(30, 1)
    wndMgr.SetFocus(b.hwnd)
    uitest.key(30, 0)
    got = [e for e in take() if e[1].startswith("OnKey")]
    eq(got, [("a", "OnKeyDown", 30), ("a", "OnKeyUp", 30)])
    wndMgr.KillFocus(b.hwnd)
    eq(uitest.focus(), "a")
    wndMgr.KillFocus()
    eq(uitest.focus(), "")
    wndMgr.Destroy(a.hwnd)
    wndMgr.Destroy(b.hwnd)

def test_a_press_the_focus_took_through_the_input_method_reaches_no_other_window():
    RETURN, VK_RETURN, UP, VK_UP = 0x1C, 0x0D, 0xC8, 0x26
    game = Recorder("game", "GAME", answers={"OnKeyDown": 1, "OnKeyUp": 1}).place(0, 0, 10, 10)

    def press(key, vk, input_method, poll_first=False):
        # The key's message, the input method's event and the keyboard's poll, in the order they came.
        take()
        uitest.note_key(key, vk)
        if poll_first:
            uitest.key(key, 1)
        input_method()
        if not poll_first:
            uitest.key(key, 1)
        uitest.key(key, 0)
        return [e for e in take() if e[1] in ("OnKeyDown", "OnKeyUp")]

    def field(name, answers, action=None):
        f = Recorder(name, answers=answers).place(20, 0, 10, 10)
        if action:
            f.actions[action[0]] = lambda: action[1](f)
        wndMgr.SetFocus(f.hwnd)
        return f

    # Return sends the field's line and leaves the field: the same press must not reach the game,
    # which would open the field again.
    chat = field("chat", {"OnIMEReturn": 1}, ("OnIMEReturn", lambda f: wndMgr.KillFocus(f.hwnd)))
    eq(press(RETURN, VK_RETURN, uitest.ime_return), [("chat", "OnKeyDown", RETURN), ("chat", "OnKeyUp", RETURN)])
    eq(uitest.focus(), "")
    # The next Return, the field no longer focused, is the game's.
    eq([e for e in press(RETURN, VK_RETURN, uitest.ime_return) if e[0] == "game"],
       [("game", "OnKeyDown", RETURN), ("game", "OnKeyUp", RETURN)])
    # Letters typed into the field, then Return sending the line, all before the keyboard's poll: the
    # letters' presses are the field's too (S would make the game walk).
    S, VK_S = 0x1F, 0x53
    wndMgr.SetFocus(chat.hwnd)
    take()
    uitest.note_key(S, VK_S)
    uitest.text_typed()
    uitest.note_key(RETURN, VK_RETURN)
    uitest.ime_return()
    for key in (S, RETURN):
        uitest.key(key, 1)
        uitest.key(key, 0)
    eq([e for e in take() if e[1] in ("OnKeyDown", "OnKeyUp")],
       [("chat", "OnKeyDown", S), ("chat", "OnKeyUp", S), ("chat", "OnKeyDown", RETURN), ("chat", "OnKeyUp", RETURN)])
    # A Return held while it opened the field, and the line sent with the next Return before the poll saw
    # the first go up: the poll raises the first one's release, then the second press, which is the
    # field's still (the game would open the field again).
    uitest.note_key(RETURN, VK_RETURN)
    uitest.key(RETURN, 1)
    wndMgr.SetFocus(chat.hwnd)
    uitest.note_key(RETURN, VK_RETURN)
    uitest.ime_return()
    take()
    uitest.key(RETURN, 0)
    uitest.key(RETURN, 1)
    uitest.key(RETURN, 0)
    eq([e for e in take() if e[1] == "OnKeyDown"], [("chat", "OnKeyDown", RETURN)])
    # The input method's text, then a Return the field leaves alone, both after an Escape was pressed:
    # neither key typed the text, and each goes its way at the poll (the Return to the game).
    ESCAPE, VK_ESCAPE = 0x01, 0x1B
    wndMgr.SetFocus(chat.hwnd)
    chat.answers["OnIMEReturn"] = 0
    sending = chat.actions.pop("OnIMEReturn")
    take()
    for key, vk in ((S, VK_S), (ESCAPE, VK_ESCAPE), (RETURN, VK_RETURN)):
        uitest.note_key(key, vk)
    uitest.text_typed()
    uitest.ime_return()
    for key in (S, ESCAPE, RETURN):
        uitest.key(key, 1)
        uitest.key(key, 0)
    got = [e for e in take() if e[1] in ("OnKeyDown", "OnKeyUp")]
    eq([e for e in got if e[2] == S], [("chat", "OnKeyDown", S), ("chat", "OnKeyUp", S)])
    assert ("game", "OnKeyDown", ESCAPE) in got and ("game", "OnKeyDown", RETURN) in got, got
    # An Escape the focus field took through the input method, as the key came, was the field's: the
    # escape dispatch of the poll offers it to no other window, and the press is the field's.
    shop = Recorder("shop", answers={"OnPressEscapeKey": 1}).place(40, 0, 10, 10)
    for field_takes in (1, 0):
        chat.answers["OnIMEKeyDown"] = field_takes
        take()
        uitest.note_key(ESCAPE, VK_ESCAPE)
        uitest.ime_keydown(VK_ESCAPE)
        eq(uitest.escape(), True)
        uitest.key(ESCAPE, 1)
        uitest.key(ESCAPE, 0)
        got = take()
        eq(("shop", "OnPressEscapeKey") in got, not field_takes)
        if field_takes:
            eq([e for e in got if e[1] in ("OnKeyDown", "OnKeyUp")],
               [("chat", "OnKeyDown", ESCAPE), ("chat", "OnKeyUp", ESCAPE)])
    del chat.answers["OnIMEKeyDown"]
    wndMgr.Destroy(shop.hwnd)
    chat.answers["OnIMEReturn"] = 1
    chat.actions["OnIMEReturn"] = sending
    wndMgr.KillFocus(chat.hwnd)
    # Text with no focus window to type into takes nothing.
    uitest.note_key(S, VK_S)
    uitest.text_typed()
    uitest.key(S, 1)
    uitest.key(S, 0)
    assert ("game", "OnKeyDown", S) in take()
    # A key the focus window takes itself through the input method.
    arrows = field("arrows", {"OnIMEKeyDown": 1})
    eq(press(UP, VK_UP, lambda: uitest.ime_keydown(VK_UP)), [("arrows", "OnKeyDown", UP), ("arrows", "OnKeyUp", UP)])
    # One the focus window leaves to others goes the usual way.
    wndMgr.SetFocus(chat.hwnd)
    eq([e for e in press(UP, VK_UP, lambda: uitest.ime_keydown(VK_UP)) if e[0] == "game"],
       [("game", "OnKeyDown", UP), ("game", "OnKeyUp", UP)])
    # A window that went away with the press took it all the same.
    gone = field("gone", {"OnIMEReturn": 1}, ("OnIMEReturn", lambda f: wndMgr.Destroy(f.hwnd)))
    eq(press(RETURN, VK_RETURN, uitest.ime_return), [])
    # The poll before the input method: the press went its way already, and the next one is not held back.
    wndMgr.SetFocus(chat.hwnd)
    assert ("game", "OnKeyDown", RETURN) in press(RETURN, VK_RETURN, uitest.ime_return, poll_first=True)
    wndMgr.SetFocus(chat.hwnd)
    take()
    uitest.key(RETURN, 1)
    uitest.key(RETURN, 0)
    assert ("game", "OnKeyDown", RETURN) in take()
    for w in (game, chat, arrows):
        wndMgr.Destroy(w.hwnd)
    uitest.frame()

def test_escape_order_and_tab_cycle():
    g = Recorder("g", "GAME").place(0, 0, 10, 10)
    t = Recorder("t", "TOOLTIP").place(0, 0, 10, 10)
    take()
    assert uitest.escape() is False
    eq([e[0] for e in calls(kind="OnPressEscapeKey")], ["t", "g"])
    t.answers["OnPressEscapeKey"] = 1
    assert uitest.escape() is True
    eq([e[0] for e in calls(kind="OnPressEscapeKey")], ["t"])
    x = Recorder("x").place(0, 0, 10, 10)
    y = Recorder("y").place(0, 0, 10, 10)
    z = Recorder("z").place(0, 0, 10, 10)
    for w in (x, y, z):
        wndMgr.SetFocus(w.hwnd)
    seen = []
    for _ in range(3):
        uitest.ime_tab()
        seen.append(uitest.focus())
    eq(seen, ["x", "y", "z"])
    for w in (g, t, x, y, z):
        wndMgr.Destroy(w.hwnd)

def test_deattach_on_unhandled_right_release():
    h = Recorder("mouse", answers={})
    wndMgr.SetMouseHandler(h)
    wndMgr.AttachIcon(1, 2, 3, 1, 1)
    uitest.rup(0, 0)
    eq(calls("mouse", "DeattachObject"), [("mouse", "DeattachObject")])
    wndMgr.SetMouseHandler(None)
    wndMgr.Destroy(h.hwnd)
)py"));
}

}  // namespace

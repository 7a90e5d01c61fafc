// Every function of the interface's script modules, with every number it may take far beyond any range.
// The calls come from the modules' own method tables, so a function added later is driven too. Between
// functions the windows go through whole frames: updates, drawing, picking under the pointer, a click, a
// drag, a wheel turn. The sanitizer build stops at the first sum, product or conversion that overflows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/PythonUtils.h"
#include "core/SafeNumbers.h"
#include "platform/bgfx/recording.h"
#include "render/UIRenderer.h"
#include "ui/PythonGraphic.h"
#include "ui/PythonImageModule.h"
#include "ui/PythonTextModule.h"
#include "ui/tests/WidgetTestSupport.h"

namespace {

// "present": ends the interface's frame and opens the next, as the game's render step does; true when
// every corner the frame drew lies within twice the interface's bound. The frame is forgotten then.
PyObject* Present(PyObject*, PyObject*) {
  // The open frame has to be closed before the recording is read, since the checks below look at
  // the last finished frame. A call therefore expects an open frame on entry and leaves a new one
  // open on return.
  quorvan::bgfx_ui::EndFrame();
  // No recorded frame counts as a failure, so a render step that produced nothing cannot pass for
  // one whose corners were all in range.
  bool inside = !bgfx::recording::frames().empty();
  // The bound applies to both signs: with a limit L, a corner at -2L still passes and one beyond
  // it fails.
  constexpr float kBound = 2.0f * float(kWorldCoordinateLimit);
  // The condition keeps lastFrame() from being called when nothing was recorded. Its result is a
  // vector held by value, which the range loop keeps alive until it ends, so the draw references
  // stay valid.
  for (const bgfx::recording::Draw& draw :
       inside ? bgfx::recording::lastFrame().draws : std::vector<bgfx::recording::Draw>{}) {
    using quorvan::bgfx_ui::UIVertex;
    // Draws with another vertex size are skipped, because stepping through them in UIVertex
    // strides would read unrelated bytes as x and y.
    if (draw.layout.getStride() != sizeof(UIVertex)) continue;
    // Adding on the left, rather than subtracting from the size, keeps the unsigned arithmetic
    // from wrapping on an empty buffer. A buffer of two and a half vertices gives two reads, and
    // the rest is left alone.
    for (size_t at = 0; at + sizeof(UIVertex) <= draw.vertices.size(); at += sizeof(UIVertex)) {
      UIVertex v;
      // The vertices are copied out of the buffer because its bytes need not be aligned for a
      // UIVertex.
      std::memcpy(&v, draw.vertices.data() + at, sizeof v);
      // Written as "within the bound" so that NaN fails too: a comparison with NaN is false,
      // whereas a test for "beyond the bound" would let it through. Once false, the result stays
      // false for the remaining draws.
      inside = inside && std::fabs(v.x) <= kBound && std::fabs(v.y) <= kBound;
    }
  }
  // Without this, frames would pile up over the long run of calls, and an old frame could stand in
  // for a later one that recorded nothing.
  bgfx::recording::clearFrames();
  quorvan::bgfx_ui::BeginFrame(320, 240, false, 0);
  // The verdict goes back as a Python bool and raises nothing, so the script has to assert it.
  return PyBool_FromLong(inside);
}
// The array is static because Python keeps pointers into the method table for as long as the
// module lives; the null row marks its end.
PyMethodDef g_present[] = {{"present", Present, METH_VARARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
// The name given here is the one the script imports. A state size of -1 tells Python that the
// module keeps its state in globals.
PyModuleDef g_presentModule = {
    PyModuleDef_HEAD_INIT, "frames", nullptr, -1, g_present, nullptr, nullptr, nullptr, nullptr};

}  // namespace

namespace ui_test {

// Adds nothing to the fixture; it gives the test a suite name of its own.
class ScriptNumbers : public WidgetTest {};

// Each function is paired with the possible leading arguments, and each pair runs through the
// whole row table before one full frame. For one far number and a length n there are n + 2 rows,
// so lengths 0 to 9 give 65, and the six far numbers give 390 calls per pair. With n = 3 and the
// far number in place 1, the row is (3, far, 3).
TEST_F(ScriptNumbers, EveryFunctionOfTheInterfaceModulesTakesNumbersFarOutOfRange) {
  // The modules must be registered before the script imports them. ASSERT ends the test here on
  // failure, where the script would only report a failed import.
  ASSERT_NE(initgrp(), nullptr);
  ASSERT_NE(initgrpImage(), nullptr);
  ASSERT_NE(initgrpText(), nullptr);
  ASSERT_NE(PyRegisterEngineModule(&g_presentModule), nullptr);
  // Declared before Run and alive until the test returns, so it outlasts the script's drawing
  // calls.
  CPythonGraphic graphic;  // the drawing module's own state, as the game has it
  // Refusing a number with one of the four caught exceptions is fine; another exception, or a
  // corner out of bounds, fails the script. The pool is refilled before each frame because a
  // function may have destroyed, hidden or reparented windows. After each wndMgr function the
  // screen size, lock and attached icon are reset, so one function's far numbers do not decide
  // what the next one meets. The final count keeps the test from passing when the module listings
  // come back nearly empty.
  EXPECT_TRUE(Run(R"py(
import grp, grpImage, grpText, frames

# 32-bit ends, one past them, the 64-bit ends and a number no machine word holds.
FAR = (2 ** 31 - 1, -2 ** 31, 2 ** 31, 2 ** 63, -2 ** 63, 2 ** 100)
ORDINARY = 3   # a count, an index or a size any function takes
MOST = 9       # more numbers than any function takes after what names its object

def functions(module):
    return [(name, getattr(module, name)) for name in sorted(dir(module))
            if callable(getattr(module, name)) and not name.startswith("_")]

def argument_rows():
    # Each row: numbers only, the far number everywhere, with alternating signs, or in one place among
    # ordinary numbers (where a count or an index must be ordinary for the rest to be used).
    for far in FAR:
        for n in range(MOST + 1):
            yield (far,) * n
            yield tuple(far if i % 2 == 0 else -far for i in range(n))
            for at in range(n):
                yield tuple(far if i == at else ORDINARY for i in range(n))

ROWS = list(argument_rows())

# The windows: a chain of plain windows nested deep, every kind of window the module registers under its
# deepest one, and every kind again at the top of a layer that keeps its windows on the screen.
REGISTER = [f for name, f in functions(wndMgr) if name.startswith("Register")]

class Pool:
    def __init__(self):
        self.chain = []
        self.windows = {}
    def fill(self):
        # A window a function destroyed is made again, so each function finds every kind alive.
        if not self.chain or any(wndMgr.GetWindowWidth(w.hwnd) is None for w in self.chain):
            self.chain = [Recorder("root").place(0, 0, 800, 600)]
            for depth in range(12):
                self.chain.append(Recorder("chain%d" % depth).place(10, 10, 700, 500, parent=self.chain[-1]))
        for i, make in enumerate(REGISTER):
            for where in ("nested", "top"):
                key = (i, where)
                w = self.windows.get(key)
                if w is None or wndMgr.GetWindowWidth(w.hwnd) is None:
                    w = Recorder("%s-%d" % (where, i), make=make).place(20, 20, 60, 40)
                    self.windows[key] = w
                if where == "nested":
                    wndMgr.SetParent(w.hwnd, self.chain[-1].hwnd)
                wndMgr.Show(w.hwnd)
        for w in self.chain:
            wndMgr.Show(w.hwnd)
    def handles(self):
        return [w.hwnd for w in self.chain] + [w.hwnd for w in self.windows.values()]

pool = Pool()
pool.fill()
image = grpImage.GenerateExpanded("ui/a.png")
text = grpText.Generate()
grpText.SetText(text, "text")
bar = grp.CreateTextBar(64, 32)

def heads(module):
    # What may stand before the numbers: nothing, or what names the object a function works on.
    yield ()
    if module is wndMgr:
        hs = pool.handles()
        for h in hs:
            yield (h,)
        yield (hs[-1], hs[-2])
        yield (hs[-2], hs[-1])
        yield (hs,)
        for anchor in ("top_left", "top_center", "top_right", "center_left", "center", "center_right",
                       "bottom_left", "bottom_center", "bottom_right"):
            yield (anchor,)
    elif module is grp:
        yield (bar,)
        yield ("text",)
    elif module is grpImage:
        yield (image,)
    elif module is grpText:
        yield (text,)
        yield ("a longer line of text",)

def frame():
    pool.fill()
    uitest.frame()
    uitest.render()
    assert frames.present()
    for x, y in ((0, 0), (400, 300), (799, 599), (-5, 700)):
        uitest.move(x, y)
        uitest.picked(x, y)
    uitest.move(50, 50)
    uitest.ldown(50, 50)
    uitest.move(70, 90)
    uitest.frame()
    uitest.lup(70, 90)
    uitest.rdown(50, 50)
    uitest.rup(50, 50)
    uitest.wheel(50, 50, 120)
    uitest.frame()
    uitest.render()
    assert frames.present()

# What a function ends or leaves behind that is not a number: run, but their objects stay.
KEEP = {(grp, "DestroyTextBar"), (grpImage, "Delete"), (grpText, "Destroy")}
# Functions that write files by a name: they take no number that places anything.
FILES = {(grp, "SaveScreenShot"), (grp, "SaveScreenShotToPath"), (grp, "SaveScreenShotPNG")}

driven = 0
for module in (wndMgr, grp, grpImage, grpText):
    for name, function in functions(module):
        if (module, name) in KEEP or (module, name) in FILES:
            continue
        for head in heads(module):
            for row in ROWS:
                try:
                    function(*(head + row))
                except (TypeError, ValueError, RuntimeError, OverflowError):
                    pass
            driven += 1
            frame()
        if module is wndMgr:
            wndMgr.SetScreenSize(800, 600)
            wndMgr.Unlock()
            wndMgr.DeattachIcon()
assert driven > 1000, driven
)py"));
}

}  // namespace ui_test
